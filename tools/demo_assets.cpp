// tsukikage-demo-assets: draws the pictures of a demo installation from the
// card file, nothing copied from elsewhere:
//   OUT/イメージ/N.jpg    card face N: the proverb's first kana large, the
//                         proverb beneath (face set 0)
//   OUT/イメージ/Ne.jpg   the same face with the explanation: face set 1 and
//                         the picture of "かるたの意味"
//   OUT/freeOne/fldemo.jpg  a shared picture the server can push
// The recordings are made by scripts/make-assets.

#include "server/base/Cards.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextOption>

#include <iostream>

using namespace tsukikage::server;

namespace {

// Every card picture is this size in pixels, and all the rectangle and circle positions below are
// measured in this space.
constexpr int kWidth = 360;
constexpr int kHeight = 480;
const QColor kPaper(250, 244, 226);
const QColor kInk(40, 32, 28);
const QColor kFrame(150, 40, 40);

// The size is set in pixels, not points, so the glyphs come out the same size in the fixed-size
// image whatever the screen's dpi.
QFont Font(const QString& family, int pixels, bool bold = false)
{
    QFont font(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

// The card's frame and the kana in a circle at the top, as on a picture
// card of an iroha set.
void DrawFace(QPainter& painter, const Card& card, int kanaSize)
{
    painter.fillRect(0, 0, kWidth, kHeight, kPaper);
    painter.setPen(QPen(kFrame, 10));
    // A 10-pixel pen is centred on the rectangle's edge, so an inset of 5 makes the thick frame
    // run from the image border to 10 pixels in. The thin frame at 16 sits just inside it.
    painter.drawRect(QRectF(5, 5, kWidth - 10, kHeight - 10));
    painter.setPen(QPen(kFrame, 2));
    painter.drawRect(QRectF(16, 16, kWidth - 32, kHeight - 32));

    // Takes the first UTF-16 unit of the reading. An empty reading gives an empty string, so the
    // circle is drawn with nothing in it.
    const QString kana = QString::fromStdString(card.reading).left(1);
    // Centred horizontally, with its top at y=28. For a kanaSize of 220, the circle spans x 70 to
    // 290 and y 28 to 248.
    const QRectF circle((kWidth - kanaSize) / 2.0, 28, kanaSize, kanaSize);
    painter.setPen(QPen(kFrame, 6));
    painter.setBrush(Qt::white);
    painter.drawEllipse(circle);
    painter.setPen(kFrame);
    // The glyph is 70% of the circle's size: 154 px on a face and 91 px on an explanation picture.
    painter.setFont(Font(QStringLiteral("IPAMincho"), kanaSize * 7 / 10, true));
    painter.drawText(circle, Qt::AlignCenter, kana);
}

void DrawWrapped(QPainter& painter, const QRectF& box, const QString& text, const QFont& font)
{
    painter.setFont(font);
    painter.setPen(kInk);
    QTextOption option(Qt::AlignHCenter | Qt::AlignVCenter);
    option.setWrapMode(QTextOption::WrapAnywhere); // Japanese has no spaces to break at
    painter.drawText(box, text, option);
}

QImage CardFace(const Card& card)
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The large circle ends at y=248. The proverb box from 270 to 450 stays inside the thin frame,
    // which ends at 464.
    DrawFace(painter, card, 220);
    DrawWrapped(painter, QRectF(30, 270, kWidth - 60, 180), QString::fromStdString(card.proverb),
        Font(QStringLiteral("IPAMincho"), 40, true));
    return image;
}

QImage ExplanationPicture(const Card& card)
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // A smaller circle (ending at y=158) leaves room for three bands: the proverb from 170 to 260,
    // a rule at 268, and the explanation from 276 to 452.
    DrawFace(painter, card, 130);
    DrawWrapped(painter, QRectF(30, 170, kWidth - 60, 90), QString::fromStdString(card.proverb),
        Font(QStringLiteral("IPAMincho"), 30, true));
    painter.setPen(QPen(kFrame, 1));
    painter.drawLine(QPointF(50, 268), QPointF(kWidth - 50, 268));
    DrawWrapped(painter, QRectF(34, 276, kWidth - 68, 176), QString::fromStdString(card.explanation),
        Font(QStringLiteral("IPAPGothic"), 19));
    return image;
}

// A picture to push to every player: the set's 44 kana in a grid.
QImage SharedPicture(const std::vector<Card>& cards)
{
    // The grid has 11 columns at a 98-pixel pitch and rows at a 140-pixel pitch. The last column
    // spans x 1040 to 1124. With 44 cards there are four rows, and the last row spans y 610 to
    // 730, within the 780-pixel height.
    QImage image(1200, 780, QImage::Format_RGB32);
    image.fill(QColor(24, 40, 72));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(QColor(250, 230, 170));
    painter.setFont(Font(QStringLiteral("IPAMincho"), 72, true));
    painter.drawText(QRectF(0, 30, 1200, 110), Qt::AlignCenter, QStringLiteral("ツキカゲ かるた会"));
    painter.setFont(Font(QStringLiteral("IPAMincho"), 44, true));
    for (size_t i = 0; i < cards.size(); ++i) {
        const int column = static_cast<int>(i % 11);
        const int row = static_cast<int>(i / 11);
        const QRectF cell(60 + column * 98, 190 + row * 140, 84, 120);
        painter.setPen(QPen(kFrame, 4));
        painter.setBrush(kPaper);
        painter.drawRoundedRect(cell, 8, 8);
        painter.setPen(kFrame);
        painter.drawText(cell, Qt::AlignCenter, QString::fromStdString(cards[i].reading).left(1));
    }
    return image;
}

bool Save(const QImage& image, const QString& path)
{
    // Saves as JPEG at quality 90. The format is named explicitly, so the file suffix does not
    // decide it.
    if (image.save(path, "JPEG", 90))
        return true;
    std::cerr << "tsukikage-demo-assets: cannot write " << path.toStdString() << "\n";
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QString cardsPath;
    QString out;
    const QStringList arguments = app.arguments();
    // Reads options in name/value pairs from index 1. A trailing name with no value is not read,
    // and names that are not recognised are skipped here.
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QLatin1String("--cards"))
            cardsPath = arguments[i + 1];
        else if (arguments[i] == QLatin1String("--out"))
            out = arguments[i + 1];
    }
    // Exactly five arguments are required: the program name and two pairs. Giving one option twice
    // leaves the other option empty, so that case is refused too.
    if (cardsPath.isEmpty() || out.isEmpty() || arguments.size() != 5) {
        std::cerr << "usage: tsukikage-demo-assets --cards server/content/cards.txt --out DIR\n";
        return 2;
    }
    std::string error;
    const auto cards = LoadCards(cardsPath.toStdString(), error);
    if (!cards) {
        std::cerr << "tsukikage-demo-assets: " << error << "\n";
        return 1;
    }
    // A missing font only causes a warning. Qt then draws with a substitute font, and the pictures
    // are still written.
    if (!QFontDatabase::families().contains(QStringLiteral("IPAMincho")))
        std::cerr << "tsukikage-demo-assets: IPA fonts missing (fonts-ipafont-mincho); kana may not show\n";

    const QDir root(out);
    const QString images = root.filePath(QStringLiteral("イメージ"));
    const QString shared = root.filePath(QStringLiteral("freeOne"));
    // The readings folder is created empty so the tree has all three folders. mkpath also succeeds
    // when a folder already exists.
    if (!QDir().mkpath(images) || !QDir().mkpath(shared)
        || !QDir().mkpath(root.filePath(QStringLiteral("音声")))) {
        std::cerr << "tsukikage-demo-assets: cannot create the folders in " << out.toStdString() << "\n";
        return 1;
    }
    for (const Card& card : *cards) {
        const QString number = QString::number(card.number);
        // Each card gives N.jpg and Ne.jpg, named by its number. The loop stops at the first
        // failed write, and files already written are left in place.
        if (!Save(CardFace(card), images + QLatin1Char('/') + number + QStringLiteral(".jpg"))
            || !Save(ExplanationPicture(card), images + QLatin1Char('/') + number + QStringLiteral("e.jpg")))
            return 1;
    }
    // The shared picture is written only after every card picture has been saved.
    if (!Save(SharedPicture(*cards), shared + QStringLiteral("/fldemo.jpg")))
        return 1;
    std::cout << "tsukikage-demo-assets: 88 card pictures and freeOne/fldemo.jpg in " << out.toStdString()
              << "\n";
    return 0;
}
