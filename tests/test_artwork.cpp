// The painted artwork: sizes, content, transparency and the rendered name.
// Set TSUKIKAGE_ARTWORK_DIR to also save every picture there as PNG.
#include "screens/Artwork.h"

#include <QDir>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

using namespace tsukikage;

namespace {

// Converts to 32-bit ARGB so every picture is read the same way by pixel(), whatever format its
// pixmap holds. The fixed colour and alpha thresholds in the tests rely on this.
QImage Argb(const QPixmap& pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

// Integer luma with weights summing to 1000, giving 0 to 255: white is 255, pure blue is 255 * 114
// / 1000 = 29, pure green is 149.
int Luminance(QRgb pixel)
{
    return (qRed(pixel) * 299 + qGreen(pixel) * 587 + qBlue(pixel) * 114) / 1000;
}

// Turns a rectangle given in fractions of the picture into pixels. toAlignedRect rounds outward,
// and the result is clipped to the image so the loops never read past its edges. Example: (0.15,
// 0.25, 0.58, 0.24) of 680 x 460 spans 102 to 496.4 across and 115 to 225.4 down, which becomes x
// 102, y 115, 395 x 111.
QRect Scaled(const QRectF& fraction, const QSize& size)
{
    return QRectF(fraction.x() * size.width(), fraction.y() * size.height(), fraction.width() * size.width(),
        fraction.height() * size.height())
        .toAlignedRect()
        .intersected(QRect(QPoint(0, 0), size));
}

// Counts every pixel's exact colour, alpha included, so a flat or blank picture gives a small
// count.
int DistinctColours(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

// Pixels that stand out from the area's typical pixel: far brighter or
// darker, or opaque where the area is mostly clear.
struct Ink {
    // Share of the area's pixels that are ink, from 0 to 1.
    double fraction = 0;
    double span = 0; // part of the area's width between the leftmost and rightmost ink
};

// Makes two passes over the area, which must hold at least one pixel. The first pass finds the
// median luminance and the median alpha. The second counts ink pixels and tracks the leftmost and
// rightmost columns that hold ink.
Ink InkIn(const QImage& image, const QRect& area)
{
    QList<int> lums;
    QList<int> alphas;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            lums.append(Luminance(image.pixel(x, y)));
            alphas.append(qAlpha(image.pixel(x, y)));
        }
    // nth_element puts the median at index size / 2 without a full sort. With an even count this
    // is the upper of the two middle values.
    std::nth_element(lums.begin(), lums.begin() + lums.size() / 2, lums.end());
    std::nth_element(alphas.begin(), alphas.begin() + alphas.size() / 2, alphas.end());
    const int lum = lums[lums.size() / 2];
    const int alpha = alphas[alphas.size() / 2];

    int inked = 0;
    // Both bounds start crossed, so the first ink pixel sets them. If no pixel is ink they stay
    // crossed, and the span is then forced to 0.
    int left = area.right() + 1;
    int right = area.left() - 1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // A mostly clear area, like the splash, counts any pixel above alpha 200 as ink. An
            // opaque area counts pixels whose luminance is more than 90 from the median: with a
            // median of 40, a pixel of 200 is ink and one of 100 is not.
            const bool ink = alpha < 128 ? qAlpha(pixel) > 200 : std::abs(Luminance(pixel) - lum) > 90;
            if (ink) {
                ++inked;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    Ink result;
    result.fraction = double(inked) / (area.width() * area.height());
    // Example: in an area 395 pixels wide with ink from x 110 to x 440, the span is 331 / 395,
    // about 0.84.
    result.span = inked ? double(right - left + 1) / area.width() : 0;
    return result;
}

// How sharply neighbouring pixels differ, summed over the image as squares:
// an edge spread over more pixels by blurring counts for less.
double Sharpness(const QImage& image)
{
    // Each pixel is compared with its right and lower neighbours, so the last row and column only
    // serve as neighbours. A step of 200 in one channel adds 40000, but the same change split into
    // two steps of 100 adds only 20000. This is why blurring lowers the sum.
    double sum = 0;
    for (int y = 0; y + 1 < image.height(); ++y)
        for (int x = 0; x + 1 < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            for (const QRgb q : { image.pixel(x + 1, y), image.pixel(x, y + 1) })
                for (const int d :
                    { qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q), qAlpha(p) - qAlpha(q) })
                    sum += double(d) * d;
        }
    return sum;
}

// The mean difference of two images of one size, per channel.
double MeanDifference(const QImage& a, const QImage& b)
{
    // Mean absolute difference per channel, from 0 to 255. b is read at a's coordinates, so it
    // must be at least as large as a.
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q))
                + std::abs(qBlue(p) - qBlue(q)) + std::abs(qAlpha(p) - qAlpha(q));
        }
    return sum / (4.0 * a.width() * a.height());
}

} // namespace

class TestArtwork : public QObject {
    Q_OBJECT

private slots:
    void pictures_data();
    void pictures();
    void appIcon_data();
    void appIcon();
    void faultMark_data();
    void faultMark();
    void effectPicture_data();
    void effectPicture();
    void windowBarIcon();
    void paintedAtDevicePixelRatio_data();
    void paintedAtDevicePixelRatio();
    void fonts_data();
    void fonts();
};

// Every picture with a name on it, and what it must look like.
void TestArtwork::pictures_data()
{
    QTest::addColumn<QPixmap>("picture");
    QTest::addColumn<QSize>("expected");
    // Splash pictures are checked for clear corners; every other picture must be opaque inside.
    QTest::addColumn<bool>("clearCorners"); // the splash floats over the desktop
    // A null rectangle means the picture has no name to look for, so the ink check is skipped.
    QTest::addColumn<QRectF>("nameArea"); // fractions of the picture

    // The three title rows keep the 680:460 proportion, so the same fractions find the name at
    // double and at half size.
    const QRectF titleName(0.15, 0.25, 0.58, 0.24);
    const QSize screen(680, 460);
    QTest::newRow("title 680x460") << TitlePicture(screen) << screen << false << titleName;
    QTest::newRow("title 1360x920") << TitlePicture(QSize(1360, 920)) << QSize(1360, 920) << false
                                    << titleName;
    QTest::newRow("title 340x230") << TitlePicture(QSize(340, 230)) << QSize(340, 230) << false << titleName;
    // Other proportions keep the layout in a fitted, centred frame.
    QTest::newRow("title wide 1000x300")
        << TitlePicture(QSize(1000, 300)) << QSize(1000, 300) << false << QRectF(0.33, 0.33, 0.27, 0.15);
    QTest::newRow("title tall 400x600")
        << TitlePicture(QSize(400, 600)) << QSize(400, 600) << false << QRectF(0.15, 0.54, 0.58, 0.13);
    QTest::newRow("splash name") << SplashName() << QSize(520, 130) << true << QRectF(0.05, 0.1, 0.9, 0.8);
    // The moon carries no name, so a null name area skips the ink check.
    QTest::newRow("splash moon") << SplashMoon() << QSize(360, 360) << true << QRectF();
    QTest::newRow("logo") << Logo() << QSize(200, 30) << false << QRectF(0.16, 0.1, 0.42, 0.8);
}

void TestArtwork::pictures()
{
    QFETCH(QPixmap, picture);
    QFETCH(QSize, expected);
    QFETCH(bool, clearCorners);
    QFETCH(QRectF, nameArea);

    // Saving comes before any check, so a picture that fails is still written out to be looked at.
    const QString directory = qEnvironmentVariable("TSUKIKAGE_ARTWORK_DIR");
    if (!directory.isEmpty()) {
        QDir().mkpath(directory);
        // The file is named after the row's data tag with spaces replaced: "title 680x460" becomes
        // title_680x460.png.
        QString file = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_') + ".png";
        QVERIFY(picture.save(QDir(directory).filePath(file)));
    }

    QCOMPARE(picture.size(), expected);
    const QImage image = Argb(picture);
    QVERIFY2(DistinctColours(image) > 40, "the picture is (nearly) blank");

    const QPoint corners[] = { { 0, 0 }, { image.width() - 1, 0 }, { 0, image.height() - 1 },
        { image.width() - 1, image.height() - 1 } };
    // A floating splash must have fully transparent corners and at least one fully opaque pixel in
    // its middle 40 % square, so it is shaped but not faded.
    if (clearCorners) {
        for (const QPoint& corner : corners)
            QCOMPARE(qAlpha(image.pixel(corner)), 0);
        const QRect middle = Scaled(QRectF(0.3, 0.3, 0.4, 0.4), image.size());
        int mostOpaque = 0;
        for (int y = middle.top(); y <= middle.bottom(); ++y)
            for (int x = middle.left(); x <= middle.right(); ++x)
                mostOpaque = std::max(mostOpaque, qAlpha(image.pixel(x, y)));
        QCOMPARE(mostOpaque, 255);
    } else {
        // Opaque pictures sit on screens of other colours: no holes inside.
        const QPoint centre(image.width() / 2, image.height() / 2);
        QCOMPARE(qAlpha(image.pixel(centre)), 255);
        QCOMPARE(qAlpha(image.pixel(image.width() / 4, image.height() / 2)), 255);
    }

    if (!nameArea.isNull()) {
        // The name area must hold between 6 % and 70 % ink, spread across more than 60 % of its
        // width. Too little means no name; too much means a filled block rather than letters.
        const Ink ink = InkIn(image, Scaled(nameArea, image.size()));
        QVERIFY2(ink.fraction > 0.06, qPrintable(QString("too little ink: %1").arg(ink.fraction)));
        QVERIFY2(ink.fraction < 0.7, qPrintable(QString("a block, not letters: %1").arg(ink.fraction)));
        QVERIFY2(ink.span > 0.6, qPrintable(QString("the name is too narrow: %1").arg(ink.span)));
    }
}

void TestArtwork::appIcon_data()
{
    QTest::addColumn<int>("side");
    for (int side : { 16, 32, 48, 64, 128, 256 })
        QTest::addRow("%d", side) << side;
}

void TestArtwork::appIcon()
{
    QFETCH(int, side);
    const QIcon icon = AppIcon();
    // The icon must list each size among its own sizes, not merely produce one by scaling.
    QVERIFY(icon.availableSizes().contains(QSize(side, side)));
    const QPixmap pixmap = icon.pixmap(QSize(side, side));
    QCOMPARE(pixmap.size(), QSize(side, side));

    const QString directory = qEnvironmentVariable("TSUKIKAGE_ARTWORK_DIR");
    if (!directory.isEmpty())
        QVERIFY(pixmap.save(QDir(directory).filePath(QString("icon_%1.png").arg(side))));

    const QImage image = Argb(pixmap);
    // A lower threshold for small icons, since a 16 x 16 icon has only 256 pixels to hold colours.
    QVERIFY(DistinctColours(image) > (side < 32 ? 5 : 30));
    // Night sky in the upper left, the moon's gold in the upper right.
    const QRgb sky = image.pixel(side / 4, side / 6);
    QCOMPARE(qAlpha(sky), 255);
    QVERIFY(Luminance(sky) < 80);
    bool gold = false;
    // Searches the upper-right region, x from side / 2 to 7/8 of the side and y from 1/8 of the
    // side to side / 2 (at 64: x 32 to 55, y 8 to 31). A single gold pixel is enough.
    for (int y = side / 8; y < side / 2; ++y)
        for (int x = side / 2; x < side * 7 / 8; ++x) {
            const QRgb p = image.pixel(x, y);
            gold = gold || (qRed(p) > 200 && qGreen(p) > 160 && qBlue(p) < 170);
        }
    QVERIFY2(gold, "no moon");
    // The cream card in the lower left.
    bool cream = false;
    // The same search mirrored into the lower-left region, looking for one near-white pixel.
    for (int y = side / 2; y < side * 7 / 8; ++y)
        for (int x = side / 8; x < side / 2; ++x) {
            const QRgb p = image.pixel(x, y);
            cream = cream || (qRed(p) > 230 && qGreen(p) > 220 && qBlue(p) > 180);
        }
    QVERIFY2(cream, "no card");
}

void TestArtwork::faultMark_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("card slot") << QSize(175, 196);
    QTest::newRow("small slot") << QSize(58, 65);
    // A wide size checks that the mark is sized by the shorter side.
    QTest::newRow("wide") << QSize(300, 120);
}

void TestArtwork::faultMark()
{
    QFETCH(QSize, size);
    const QPixmap mark = FaultMark(size);
    const QString directory = qEnvironmentVariable("TSUKIKAGE_ARTWORK_DIR");
    if (!directory.isEmpty())
        QVERIFY(mark.save(
            QDir(directory).filePath(QString("fault_%1x%2.png").arg(size.width()).arg(size.height()))));
    QCOMPARE(mark.size(), size);

    const QImage image = Argb(mark);
    // Fully opaque and strongly red, with little green or blue.
    const auto isRed
        = [](QRgb p) { return qAlpha(p) == 255 && qRed(p) > 180 && qGreen(p) < 60 && qBlue(p) < 60; };
    const QPoint c(size.width() / 2, size.height() / 2);
    // 30 % of the shorter side: for 175 x 196 the arm is 52, the centre (87, 98), and the diagonal
    // points include (139, 150).
    const int arm = std::min(size.width(), size.height()) * 30 / 100;
    // The crossing and all four arms are red; between the arms the card shows through.
    const QPoint red[]
        = { c, c + QPoint(arm, arm), c + QPoint(-arm, arm), c + QPoint(arm, -arm), c + QPoint(-arm, -arm) };
    for (const QPoint& at : red)
        QVERIFY2(isRed(image.pixel(at)), qPrintable(QString("not red at %1,%2").arg(at.x()).arg(at.y())));
    // Points at the same distance straight up, down, left and right must be mostly transparent, as
    // must the top-left corner. This shows the mark is a diagonal cross, not a plus or a filled
    // block.
    const QPoint clear[]
        = { c + QPoint(0, arm), c + QPoint(0, -arm), c + QPoint(arm, 0), c + QPoint(-arm, 0), QPoint(0, 0) };
    for (const QPoint& at : clear)
        QVERIFY2(
            qAlpha(image.pixel(at)) < 128, qPrintable(QString("covered at %1,%2").arg(at.x()).arg(at.y())));
}

void TestArtwork::effectPicture_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("card slot") << QSize(175, 196);
    QTest::newRow("small slot") << QSize(58, 65);
    QTest::newRow("large") << QSize(400, 400);
}

void TestArtwork::effectPicture()
{
    QFETCH(QSize, size);
    const QPixmap effect = EffectPicture(size);
    const QString directory = qEnvironmentVariable("TSUKIKAGE_ARTWORK_DIR");
    if (!directory.isEmpty())
        QVERIFY(effect.save(
            QDir(directory).filePath(QString("effect_%1x%2.png").arg(size.width()).arg(size.height()))));
    QCOMPARE(effect.size(), size);

    const QImage image = Argb(effect);
    // The same checks as for the splash: not blank, and clear at all four corners.
    QVERIFY(DistinctColours(image) > 40);
    const QPoint corners[] = { { 0, 0 }, { size.width() - 1, 0 }, { 0, size.height() - 1 },
        { size.width() - 1, size.height() - 1 } };
    for (const QPoint& corner : corners)
        QCOMPARE(qAlpha(image.pixel(corner)), 0);

    // A bright centre and golden rays reaching out to the right and downwards.
    const QPoint c(size.width() / 2, size.height() / 2);
    const QRgb centre = image.pixel(c);
    QVERIFY(qAlpha(centre) > 200 && Luminance(centre) > 220);
    // 35 % of the shorter side: for 58 x 65 the reach is 20, the centre (29, 32), and the ray
    // points are (49, 32) and (29, 52).
    const int reach = std::min(size.width(), size.height()) * 35 / 100;
    for (const QPoint& at : { c + QPoint(reach, 0), c + QPoint(0, reach) }) {
        const QRgb p = image.pixel(at);
        // Golden here means visibly opaque, strong red, fairly strong green and less blue than
        // green.
        QVERIFY2(qAlpha(p) > 100 && qRed(p) > 200 && qGreen(p) > 140 && qBlue(p) < qGreen(p),
            qPrintable(QString("no golden ray at %1,%2").arg(at.x()).arg(at.y())));
    }
}

void TestArtwork::windowBarIcon()
{
    const QPixmap icon = WindowBarIcon();
    const QString directory = qEnvironmentVariable("TSUKIKAGE_ARTWORK_DIR");
    if (!directory.isEmpty())
        QVERIFY(icon.save(QDir(directory).filePath("window_bar.png")));
    // The bar icon has a fixed size and takes no size argument.
    QCOMPARE(icon.size(), QSize(31, 20));

    const QImage image = Argb(icon);
    // A crisp outline: every edge pixel the same opaque colour.
    const QRgb outline = image.pixel(0, 0);
    QCOMPARE(qAlpha(outline), 255);
    for (int x = 0; x < 31; ++x) {
        QCOMPARE(image.pixel(x, 0), outline);
        QCOMPARE(image.pixel(x, 19), outline);
    }
    for (int y = 0; y < 20; ++y) {
        QCOMPARE(image.pixel(0, y), outline);
        QCOMPARE(image.pixel(30, y), outline);
    }
    // A coloured bar above a light body, each distinct from the outline.
    const QRgb bar = image.pixel(15, 3);
    const QRgb body = image.pixel(27, 17);
    QVERIFY(bar != outline && body != outline);
    QVERIFY(qBlue(bar) > qRed(bar) + 60);
    QVERIFY(Luminance(body) > 220);
    QVERIFY(Luminance(bar) < Luminance(body) - 60);
}

// On a screen scaled to 150 % or 200 % every picture painted in code has a
// device pixel of its own for each device pixel of the screen: the same
// picture as at 100 % (scaled down, it matches), with sharper detail than
// the 100 % picture scaled up.
void TestArtwork::paintedAtDevicePixelRatio_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("ratio");
    // Seven pictures at two ratios give fourteen rows.
    for (const char* name :
        { "title", "fault mark", "effect", "splash moon", "splash name", "logo", "window bar" })
        for (const double ratio : { 1.5, 2.0 })
            QTest::addRow("%s at %g", name, ratio) << QString::fromLatin1(name) << ratio;
}

void TestArtwork::paintedAtDevicePixelRatio()
{
    QFETCH(QString, name);
    QFETCH(double, ratio);
    // Shared by the fault mark and effect painters, which capture it by reference. The map is
    // built and used within this call, so the captures stay valid.
    const QSize slot(175, 196);
    const std::map<QString, std::function<QPixmap(qreal)>> painters {
        { "title", [](qreal r) { return TitlePicture(QSize(680, 463), r); } },
        { "fault mark", [&](qreal r) { return FaultMark(slot, r); } },
        { "effect", [&](qreal r) { return EffectPicture(slot, r); } },
        { "splash moon", [](qreal r) { return SplashMoon(r); } },
        { "splash name", [](qreal r) { return SplashName(r); } },
        { "logo", [](qreal r) { return Logo(r); } },
        { "window bar", [](qreal r) { return WindowBarIcon(r); } },
    };
    // The same painter is called at ratio 1 and at the row's ratio.
    const QPixmap plain = painters.at(name)(1);
    const QPixmap fine = painters.at(name)(ratio);
    QCOMPARE(plain.devicePixelRatio(), 1.0);
    QCOMPARE(fine.devicePixelRatio(), ratio);
    // The logical size must match the plain picture, and the pixel size must be that size times
    // the ratio, rounded. For example, 175 x 196 at 1.5 gives 262.5 x 294, which rounds to 263 x
    // 294.
    QCOMPARE(fine.deviceIndependentSize().toSize(), plain.size());
    QCOMPARE(fine.size(), (QSizeF(plain.size()) * ratio).toSize());

    const QImage plainImage = Argb(plain);
    const QImage fineImage = Argb(fine);
    // Scaled down smoothly, the fine picture must stay within 8 of 255 per channel, on average, of
    // the plain one, so both show the same picture.
    const QImage down = fineImage.scaled(plain.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QVERIFY2(
        MeanDifference(down, plainImage) < 8, qPrintable(QString::number(MeanDifference(down, plainImage))));
    // Painting at ratio 1 and enlarging would give about the same sharpness as this upscaled
    // image. Only painting at full device resolution passes the 1.3 factor.
    const QImage up = plainImage.scaled(fine.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QVERIFY2(Sharpness(fineImage) > 1.3 * Sharpness(up),
        qPrintable(QStringLiteral("%1 against %2").arg(Sharpness(fineImage)).arg(Sharpness(up))));
}

// Without these fonts the name would come out as empty boxes.
void TestArtwork::fonts_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("text");
    QTest::newRow("mincho name") << "IPAMincho"
                                 << "ツキカゲ";
    QTest::newRow("mincho cards") << "IPAMincho"
                                  << "つきかげ";
    QTest::newRow("gothic subtitle") << "IPAPGothic"
                                     << "オンラインかるた";
}

void TestArtwork::fonts()
{
    QFETCH(QString, family);
    QFETCH(QString, text);
    // The family must be installed and hold a glyph for every character of the text, not just
    // exist.
    QVERIFY2(QFontDatabase::families().contains(family), qPrintable(family + " is not installed"));
    const QFontMetrics metrics { QFont(family) };
    for (const QChar ch : text)
        QVERIFY2(metrics.inFont(ch), qPrintable(QString("%1 lacks %2").arg(family, ch)));
}

// QTEST_MAIN is used here rather than the GUI-less main, because painting pixmaps and using fonts
// needs a GUI application.
QTEST_MAIN(TestArtwork)
#include "test_artwork.moc"
