// The client's pictures, painted with QPainter so nothing is copied from
// elsewhere. Shapes are laid out in a reference frame and scaled, so each
// picture looks the same at whatever size a screen asks for.
#include "screens/Artwork.h"

#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace tsukikage {

namespace {

// FittedFont measures these exact strings, so a longer name or subtitle gets a smaller font rather
// than overflowing its box.
const QString kName = QStringLiteral("ツキカゲ");
const QString kSubtitle = QStringLiteral("オンラインかるた");
// Families are asked for by name. Where one is missing, Qt substitutes another, and FittedFont
// measures whatever was substituted.
const QString kMincho = QStringLiteral("IPAMincho");
const QString kPMincho = QStringLiteral("IPAPMincho");
const QString kGothic = QStringLiteral("IPAPGothic");

// The night palette shared by every picture.
const QColor kSkyTop(8, 12, 40);
const QColor kSkyMiddle(26, 34, 92);
const QColor kSkyLow(62, 58, 128);
const QColor kMoonLight(255, 251, 232);
const QColor kMoonGold(244, 214, 130);
const QColor kMoonEdge(222, 180, 92);
const QColor kCardCream(252, 245, 224);
const QColor kCardBorder(96, 60, 36);
const QColor kCardRed(190, 36, 40);
const QColor kInk(20, 20, 40);

// A small generator of its own, so the stars fall in the same place every time.
class Scatter {
public:
    // The seed alone fixes the whole sequence, so two Scatters with the same seed give the same
    // numbers in the same order.
    explicit Scatter(quint32 seed)
        : state(seed)
    {
    }
    qreal Next()
    {
        // Unsigned arithmetic wraps modulo 2^32, so this step cannot overflow.
        state = state * 1664525u + 1013904223u;
        // The top 24 bits over 2^24 give a value in [0, 1): at most 16777215 / 16777216, never 1.
        return (state >> 8) / 16777216.0;
    }
    // Each call uses up one step, so the order of calls decides which number lands where.
    qreal Between(qreal low, qreal high) { return low + (high - low) * Next(); }

private:
    quint32 state;
};

// A picture of the given size in logical pixels, with ratio device pixels to
// each: a painter on it draws in logical pixels and every device pixel gets
// its own detail, so the picture stays crisp on a screen scaled to 200 %.
QImage Canvas(const QSize& size, qreal ratio, const QColor& fill = Qt::transparent)
{
    // A zero or negative ratio falls back to 1.
    const qreal r = ratio > 0 ? ratio : 1;
    // The logical size is raised to at least 1 x 1, and so is the scaled, rounded size, so even an
    // empty request yields an image to paint on. For example, 200 x 30 at ratio 1.5 gives 300 x 45
    // device pixels.
    QImage image((QSizeF(size.expandedTo(QSize(1, 1))) * r).toSize().expandedTo(QSize(1, 1)),
        QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, painters work in logical pixels, and deviceIndependentSize gives back
    // the size that callers lay out in.
    image.setDevicePixelRatio(r);
    image.fill(fill);
    return image;
}

// Every picture here calls this except WindowBarIcon, which keeps hard pixel edges.
void Prepare(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
}

// Replaces the alpha rather than scaling it; callers work out any fraction of the old alpha
// themselves.
QColor WithAlpha(QColor colour, int alpha)
{
    colour.setAlpha(alpha);
    return colour;
}

QFont ArtFont(const QString& family, qreal pixelSize)
{
    QFont font(family);
    // Rounded and kept at 1 or more, so a tiny or zero request still sets a usable pixel size.
    font.setPixelSize(std::max(1, qRound(pixelSize)));
    font.setStyleStrategy(QFont::PreferAntialias);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// The largest font of the family, up to maxPixels, whose text fits maxWidth.
QFont FittedFont(const QString& family, const QString& text, qreal maxWidth, qreal maxPixels)
{
    // Measures the text at 100 px and scales in proportion. For example, an advance of 400 with
    // maxWidth 430 gives 107.5 px, which a maxPixels of 104 then caps.
    QFont font = ArtFont(family, 100);
    const qreal advance = QFontMetricsF(font).horizontalAdvance(text);
    // With no advance (empty text), maxPixels is used directly, which avoids dividing by zero.
    const qreal pixels = advance > 0 ? std::min(maxPixels, 100 * maxWidth / advance) : maxPixels;
    return ArtFont(family, pixels);
}

// The outline of the text, its ink centred on the point: glyph boxes are
// uneven, so centring on the drawn shape looks right.
QPainterPath CentredText(const QFont& font, const QString& text, const QPointF& centre)
{
    QPainterPath path;
    // addText puts the baseline at y 0, so the ink lies mostly above 0 and its box has to be
    // measured.
    path.addText(0, 0, font, text);
    // Moves the centre of the ink box onto the point, whatever the font's ascent and side
    // bearings.
    return path.translated(centre - path.boundingRect().center());
}

QPainterPath Disc(const QPointF& centre, qreal radius)
{
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

QPainterPath Crescent(const QPointF& centre, qreal radius)
{
    // The bite is a disc of 0.86 r moved 0.5 r right and 0.28 r up, which leaves the lit sliver on
    // the left and lower side.
    return Disc(centre, radius)
        .subtracted(Disc(centre + QPointF(radius * 0.5, -radius * 0.28), radius * 0.86));
}

// A crescent with a faint halo that hugs its shape.
void GlowingCrescent(QPainter& painter, const QPointF& centre, qreal radius)
{
    const QPainterPath crescent = Crescent(centre, radius);
    painter.setBrush(Qt::NoBrush);
    // Six strokes run from 0.6 r down to 0.1 r wide, each at alpha 16. The narrower ones overlap
    // the wider, so the halo stacks up to six layers at the edge and thins outwards.
    for (int pass = 6; pass >= 1; --pass) {
        painter.setPen(
            QPen(QColor(255, 232, 160, 16), radius * 0.1 * pass, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(crescent);
    }
    // The light is centred 0.4 r left of and 0.4 r below the moon's centre, inside the sliver, so
    // the crescent's body is its brightest part.
    QRadialGradient light(centre - QPointF(radius, -radius) * 0.4, radius * 1.4);
    light.setColorAt(0, kMoonLight);
    light.setColorAt(1, kMoonGold);
    painter.setPen(Qt::NoPen);
    // Filling after the halo hides the inner half of each halo stroke, so only the outer glow
    // shows.
    painter.setBrush(light);
    painter.drawPath(crescent);
}

void Glow(QPainter& painter, const QPointF& centre, qreal inner, qreal outer, const QColor& colour)
{
    QRadialGradient gradient(centre, outer);
    gradient.setColorAt(0, colour);
    // Falls off fast, then lingers: closer to how light spreads in haze.
    const qreal start = std::clamp(inner / outer, 0.0, 1.0);
    // The colour stays solid out to inner. For example, with inner 40 and outer 170, start is
    // about 0.235, the later stops fall near 0.50 and 0.77, and an alpha of 46 becomes integer
    // alphas 20 and 5.
    gradient.setColorAt(start, colour);
    gradient.setColorAt(start + (1 - start) * 0.35, WithAlpha(colour, colour.alpha() * 45 / 100));
    gradient.setColorAt(start + (1 - start) * 0.7, WithAlpha(colour, colour.alpha() * 12 / 100));
    gradient.setColorAt(1, WithAlpha(colour, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    // The disc has the full outer radius; the gradient is clear at its rim, so no edge shows.
    painter.drawEllipse(centre, outer, outer);
}

// A full moon lit from the upper left, with a few soft seas.
void FullMoon(QPainter& painter, const QPointF& centre, qreal radius)
{
    // The light sits 0.35 r up and left of the centre and reaches 1.45 r, so the edge colour only
    // shows at the lower right rim.
    QRadialGradient body(centre - QPointF(radius, radius) * 0.35, radius * 1.45);
    body.setColorAt(0, kMoonLight);
    body.setColorAt(0.55, kMoonGold.lighter(108));
    body.setColorAt(1, kMoonEdge);
    painter.setPen(Qt::NoPen);
    painter.setBrush(body);
    painter.drawEllipse(centre, radius, radius);

    struct Sea {
        qreal x, y, rx, ry;
    };
    // Each sea is an ellipse given in fractions of the radius: its offset (x, y) and its half-axes
    // (rx, ry).
    const Sea seas[]
        = { { -0.28, -0.26, 0.34, 0.26 }, { 0.08, -0.30, 0.20, 0.17 }, { 0.22, 0.02, 0.24, 0.30 },
              { 0.56, -0.12, 0.13, 0.15 }, { -0.30, 0.30, 0.24, 0.18 }, { -0.02, 0.50, 0.16, 0.10 } };
    for (const Sea& sea : seas) {
        const QPointF at = centre + QPointF(sea.x, sea.y) * radius;
        // The shade's radius is the longer half-axis, so along the shorter axis the ellipse ends
        // before the shade has fully faded.
        QRadialGradient shade(at, std::max(sea.rx, sea.ry) * radius);
        shade.setColorAt(0, QColor(196, 150, 78, 70));
        shade.setColorAt(0.6, QColor(196, 150, 78, 45));
        shade.setColorAt(1, QColor(196, 150, 78, 0));
        painter.setBrush(shade);
        painter.drawEllipse(at, sea.rx * radius, sea.ry * radius);
    }
}

void Stars(QPainter& painter, const QRectF& area, int count, qreal scale, quint32 seed)
{
    // Each caller passes a fixed seed, so the same stars appear on every paint.
    Scatter scatter(seed);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        // Each star takes four draws, in the order x, y, radius, alpha. Changing the order or the
        // count moves every later star.
        const QPointF at(
            scatter.Between(area.left(), area.right()), scatter.Between(area.top(), area.bottom()));
        const qreal radius = scale * scatter.Between(0.5, 1.5);
        const int alpha = int(scatter.Between(90, 230));
        painter.setBrush(QColor(255, 250, 230, alpha));
        painter.drawEllipse(at, radius, radius);
        // True for stars 0, 9, 18 and so on: one in nine.
        if (i % 9 == 0) {
            // A few brighter stars twinkle with a cross.
            painter.setPen(QPen(QColor(255, 250, 230, alpha / 2), radius * 0.6, Qt::SolidLine, Qt::RoundCap));
            // The arms reach three radii each way, at half the star's alpha.
            painter.drawLine(at - QPointF(radius * 3, 0), at + QPointF(radius * 3, 0));
            painter.drawLine(at - QPointF(0, radius * 3), at + QPointF(0, radius * 3));
            // The pen is reset so the next star's disc has no outline.
            painter.setPen(Qt::NoPen);
        }
    }
}

// A four-pointed sparkle.
QPainterPath Sparkle(const QPointF& centre, qreal radius)
{
    // Control points at 0.22 r pull each side inwards, so the four points stay sharp.
    const qreal waist = radius * 0.22;
    QPainterPath path;
    path.moveTo(centre + QPointF(0, -radius));
    path.quadTo(centre + QPointF(waist, -waist), centre + QPointF(radius, 0));
    path.quadTo(centre + QPointF(waist, waist), centre + QPointF(0, radius));
    path.quadTo(centre + QPointF(-waist, waist), centre + QPointF(-radius, 0));
    path.quadTo(centre + QPointF(-waist, -waist), centre + QPointF(0, -radius));
    path.closeSubpath();
    return path;
}

// A picture card of the set: cream, thin border, its hiragana in a red ring
// at the top left and a small moonlit scene below, as on a real e-fuda.
void Card(QPainter& painter, const QPointF& centre, qreal width, qreal angle, const QString& glyph,
    const QColor& motif, qreal ringShare = 0.19)
{
    // For example, a width of 74 gives a height of about 100.6.
    const qreal height = width * 1.36;
    // Centred on the origin, so the rotation turns the card about its own middle. The outer
    // save/restore keeps the translate and rotate away from the caller.
    const QRectF rect(-width / 2, -height / 2, width, height);
    const qreal corner = width * 0.05;
    painter.save();
    painter.translate(centre);
    painter.rotate(angle);

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 12, 90));
    // The shadow is the card's shape moved down-right by 5 % and 7 % of the width. It is drawn
    // first so the card covers most of it.
    painter.drawRoundedRect(rect.translated(width * 0.05, width * 0.07), corner, corner);

    QLinearGradient paper(rect.topLeft(), rect.bottomRight());
    paper.setColorAt(0, kCardCream);
    paper.setColorAt(1, QColor(238, 226, 196));
    painter.setBrush(paper);
    // Line widths have floors of 1, 0.6 and 0.8, so the small cards on the icons keep visible
    // lines.
    painter.setPen(QPen(kCardBorder, std::max(1.0, width * 0.018)));
    painter.drawRoundedRect(rect, corner, corner);

    // Inset 7 % of the width on every side; the scene and the ring are placed relative to this
    // frame.
    const QRectF frame = rect.adjusted(width * 0.07, width * 0.07, -width * 0.07, -width * 0.07);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(WithAlpha(kCardRed, 150), std::max(0.6, width * 0.01)));
    painter.drawRect(frame);

    // The scene: a moon over two hills.
    painter.save();
    // The clip keeps the moon and the hills inside the frame. The inner restore removes the clip
    // again before the ring is drawn.
    painter.setClipRect(frame);
    // The scene is the lower 58 % of the frame, which leaves the upper part for the ring.
    const QRectF scene = frame.adjusted(0, frame.height() * 0.42, 0, 0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(WithAlpha(motif, 120));
    painter.drawEllipse(QPointF(scene.center().x() + width * 0.12, scene.top() + scene.height() * 0.3),
        width * 0.13, width * 0.13);
    QPainterPath hills;
    // Starts at the bottom left, rises to 62 % of the scene's height, waves through two curves to
    // the right edge and closes along the bottom.
    hills.moveTo(scene.left(), scene.bottom());
    hills.lineTo(scene.left(), scene.top() + scene.height() * 0.62);
    hills.quadTo(scene.left() + scene.width() * 0.3, scene.top() + scene.height() * 0.35,
        scene.left() + scene.width() * 0.6, scene.top() + scene.height() * 0.7);
    hills.quadTo(scene.left() + scene.width() * 0.8, scene.top() + scene.height() * 0.55, scene.right(),
        scene.top() + scene.height() * 0.64);
    hills.lineTo(scene.right(), scene.bottom());
    hills.closeSubpath();
    // A darker shade of the motif, so each card's scene stays in one hue.
    painter.setBrush(WithAlpha(motif.darker(160), 150));
    painter.drawPath(hills);
    painter.restore();

    // For example, ringShare 0.19 at width 74 gives a ring of about 14 px and a glyph of about 19
    // px (1.35 times the ring).
    const qreal ring = width * ringShare;
    // The centre sits 1.15 radii in from the frame's corner each way, so the ring clears the
    // frame's lines.
    const QPointF ringCentre = frame.topLeft() + QPointF(ring * 1.15, ring * 1.15);
    painter.setPen(QPen(kCardRed, std::max(0.8, width * 0.025)));
    painter.setBrush(QColor(255, 252, 242));
    painter.drawEllipse(ringCentre, ring, ring);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kInk);
    painter.drawPath(CentredText(ArtFont(kMincho, ring * 1.35), glyph, ringCentre));

    painter.restore();
}

// The name: a soft shadow, a dark outline and a moonlit fill, so it reads
// on a dark sky and on any desktop alike.
void Name(QPainter& painter, const QPainterPath& text, qreal pixels, bool rim)
{
    // The outline is 7 % of the pixel size, or 5.5 % when a rim is added, and never under 1.
    const qreal outline = std::max(1.0, pixels * (rim ? 0.055 : 0.07));
    painter.setBrush(Qt::NoBrush);
    const QPainterPath dropped = text.translated(pixels * 0.035, pixels * 0.045);
    // Three strokes of 2.1, 1.6 and 1.1 outlines at alpha 45 stack up, so the shadow is darkest
    // next to the letters.
    for (int pass = 3; pass >= 1; --pass) {
        painter.setPen(QPen(
            QColor(0, 0, 10, 45), outline * (0.6 + 0.5 * pass), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(dropped);
    }
    if (rim) {
        // A pale rim outside the dark outline keeps the name clear on dark desktops.
        painter.setPen(QPen(QColor(255, 236, 170), outline * 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The rim is twice the dark outline's width and lies under it, so a band half an outline
        // wide shows beyond the dark line.
        painter.drawPath(text);
    }
    // The fill later covers this stroke's inner half, so the letters keep the weight of their
    // shapes.
    painter.setPen(QPen(QColor(10, 14, 44), outline, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(text);

    const QRectF box = text.boundingRect();
    // The gradient spans the text's own box, so the gold deepens towards the letters' feet at any
    // size.
    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    fill.setColorAt(0, QColor(255, 253, 240));
    fill.setColorAt(0.55, QColor(252, 236, 180));
    fill.setColorAt(1, QColor(232, 190, 96));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(text);
}

QPixmap IconPicture(int side)
{
    // Painted at ratio 1, because each icon size is its own pixmap.
    QImage image = Canvas(QSize(side, side), 1);
    QPainter painter(&image);
    Prepare(painter);
    const qreal s = side;
    // Of the sizes AppIcon asks for, only 16 is tiny.
    const bool tiny = side < 32;

    // The tiny tile fills the whole square; larger tiles keep a 3 % margin.
    const QRectF tile = tiny ? QRectF(0, 0, s, s) : QRectF(s * 0.03, s * 0.03, s * 0.94, s * 0.94);
    QLinearGradient sky(tile.topLeft(), tile.bottomLeft());
    sky.setColorAt(0, kSkyTop);
    sky.setColorAt(1, kSkyLow);
    painter.setPen(Qt::NoPen);
    painter.setBrush(sky);
    painter.drawRoundedRect(tile, s * 0.2, s * 0.2);

    const QPointF moon(s * 0.66, s * 0.33);
    // At 16 px the moon is larger and is drawn as a plain crescent, without the halo.
    const qreal moonRadius = s * (tiny ? 0.3 : 0.24);
    if (tiny) {
        painter.setBrush(kMoonGold.lighter(110));
        painter.drawPath(Crescent(moon, moonRadius));
    } else {
        GlowingCrescent(painter, moon, moonRadius);
    }

    if (tiny) {
        // Whole pixels keep the card crisp at 16 pixels.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(kCardBorder);
        painter.setBrush(kCardCream);
        // Fixed pixel coordinates for the 16 px tile: a cream card at the left, with a red square
        // where the ring would be.
        painter.drawRect(QRect(2, 6, 6, 8));
        painter.setPen(Qt::NoPen);
        painter.setBrush(kCardRed);
        painter.drawRect(QRect(4, 8, 2, 2));
    } else {
        Card(painter, QPointF(s * 0.37, s * 0.6), s * 0.4, -10, QStringLiteral("つ"), QColor(90, 110, 200),
            side < 64 ? 0.19 : 0.26);
    }
    return QPixmap::fromImage(image);
}

// The title picture's elements. All but the sky, its stars and the border
// are drawn in the picture's 680 x 460 frame.

void TitleSky(QPainter& painter, const QRectF& whole)
{
    // The sky covers the whole picture rather than the frame, so it fills any shape.
    QLinearGradient sky(whole.topLeft(), whole.bottomLeft());
    sky.setColorAt(0, kSkyTop);
    sky.setColorAt(0.6, kSkyMiddle);
    sky.setColorAt(1, kSkyLow);
    painter.fillRect(whole, sky);
}

void TitleMoon(QPainter& painter)
{
    const QPointF moon(560, 100);
    // A wide, faint glow out to 170 and a brighter one from the rim (56) to 84, with the moon
    // drawn over both.
    Glow(painter, moon, 40, 170, QColor(255, 236, 170, 46));
    Glow(painter, moon, 56, 84, QColor(255, 240, 190, 90));
    FullMoon(painter, moon, 56);
}

// Thin clouds drifting across the moon, fading at both ends.
void TitleClouds(QPainter& painter)
{
    struct Cloud {
        qreal x, y, width, height;
    };
    // The first two clouds lie across the moon at (560, 100); the third sits far to the upper
    // left.
    const Cloud clouds[] = { { 462, 116, 170, 9 }, { 516, 133, 140, 7 }, { 60, 60, 120, 6 } };
    painter.setPen(Qt::NoPen);
    for (const Cloud& cloud : clouds) {
        // A wide faint layer under a narrow one blurs the cloud's edges.
        for (const qreal spread : { 4.0, 0.0 }) {
            // The first pass draws a band 8 units taller at alpha 30; the cloud's own band at
            // alpha 80 goes on top.
            const int alpha = spread > 0 ? 30 : 80;
            // Clear at both ends and full from 30 % to 70 % of the width.
            QLinearGradient haze(cloud.x, 0, cloud.x + cloud.width, 0);
            haze.setColorAt(0, QColor(130, 140, 200, 0));
            haze.setColorAt(0.3, QColor(130, 140, 200, alpha));
            haze.setColorAt(0.7, QColor(130, 140, 200, alpha));
            haze.setColorAt(1, QColor(130, 140, 200, 0));
            painter.setBrush(haze);
            const QRectF band(cloud.x, cloud.y - spread, cloud.width, cloud.height + 2 * spread);
            painter.drawRoundedRect(band, band.height() / 2, band.height() / 2);
        }
    }
}

// Hills under the moon, reaching the picture's edges whatever its shape:
// left, right and bottom are those edges in the frame.
void TitleHills(QPainter& painter, qreal left, qreal right, qreal bottom)
{
    painter.setPen(Qt::NoPen);
    // Runs from the picture's bottom left, flat to the frame's left edge, along curves across x 0
    // to 680, then flat to the picture's right edge. This way it spans pictures wider than the
    // frame.
    QPainterPath far;
    far.moveTo(left, bottom);
    far.lineTo(left, 356);
    far.lineTo(0, 356);
    far.cubicTo(100, 336, 200, 370, 330, 352);
    far.cubicTo(460, 334, 560, 366, 680, 350);
    far.lineTo(right, 350);
    far.lineTo(right, bottom);
    far.closeSubpath();
    painter.setBrush(QColor(30, 34, 86));
    painter.drawPath(far);
    // The nearer, darker ridge lies lower and is drawn second, so it covers the foot of the far
    // one.
    QPainterPath near;
    near.moveTo(left, bottom);
    near.lineTo(left, 394);
    near.lineTo(0, 394);
    near.cubicTo(120, 384, 230, 410, 360, 400);
    near.cubicTo(490, 390, 600, 406, 680, 396);
    near.lineTo(right, 396);
    near.lineTo(right, bottom);
    near.closeSubpath();
    painter.setBrush(QColor(16, 20, 56));
    painter.drawPath(near);
}

// A hand of four cards spelling the name.
void TitleHand(QPainter& painter)
{
    struct Hand {
        qreal x, y, angle;
        QString glyph;
        QColor motif;
    };
    // Symmetric about x 352. The outer cards tilt ±14 degrees and sit 14 units lower than the
    // inner ±5 ones, which makes a fan.
    const Hand hand[] = { { 232, 388, -14, QStringLiteral("つ"), QColor(80, 110, 200) },
        { 312, 374, -5, QStringLiteral("き"), QColor(210, 120, 60) },
        { 392, 374, 5, QStringLiteral("か"), QColor(70, 150, 110) },
        { 472, 388, 14, QStringLiteral("げ"), QColor(160, 80, 170) } };
    for (const Hand& card : hand)
        Card(painter, QPointF(card.x, card.y), 74, card.angle, card.glyph, card.motif);
}

// The name in its glow, the subtitle between two short dashes below it.
void TitleName(QPainter& painter)
{
    // Fitted to 430 units, at most 104 px, and centred on the same point as its glow.
    const QFont title = FittedFont(kMincho, kName, 430, 104);
    const QPainterPath name = CentredText(title, kName, QPointF(300, 168));
    Glow(painter, QPointF(300, 168), 0, 250, QColor(120, 130, 230, 40));
    Name(painter, name, title.pixelSize(), false);

    // The 118 % letter spacing is applied after fitting, so the subtitle can run wider than the
    // 260 it was fitted to.
    QFont small = FittedFont(kGothic, kSubtitle, 260, 26);
    small.setLetterSpacing(QFont::PercentageSpacing, 118);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(208, 216, 255));
    painter.drawPath(CentredText(small, kSubtitle, QPointF(300, 246)));
    painter.setPen(QPen(QColor(208, 216, 255, 120), 1.2));
    // Dashes 20 units long, placed symmetrically about the subtitle's centre at x 300.
    painter.drawLine(QPointF(150, 246), QPointF(170, 246));
    painter.drawLine(QPointF(430, 246), QPointF(450, 246));
}

// A thin gold line just inside the picture's edge; k is the frame's scale.
void TitleBorder(QPainter& painter, const QRectF& whole, qreal k)
{
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(232, 200, 120, 150), std::max(1.0, 2 * k)));
    painter.drawRect(whole.adjusted(4 * k, 4 * k, -4 * k, -4 * k));
}

} // namespace

QPixmap TitlePicture(const QSize& size, qreal ratio)
{
    QImage image = Canvas(size, ratio, kSkyTop);
    QPainter painter(&image);
    Prepare(painter);
    // The canvas's logical size, which Canvas keeps at 1 x 1 or more.
    const QRectF whole(QPointF(0, 0), image.deviceIndependentSize());
    TitleSky(painter, whole);

    // Everything else is laid out on a 680 x 460 frame fitted in the middle.
    const qreal scale = std::min(whole.width() / 680, whole.height() / 460);
    // For example, at 1360 x 1200 the scale is min(2, 2.61) = 2, so the frame becomes 1360 x 920
    // and fills the width.
    const qreal k = scale > 0 ? scale : 1;
    // A tall picture gets its spare room as sky above the scene.
    const QPointF origin((whole.width() - 680 * k) / 2, (whole.height() - 460 * k) * 0.8);
    // The stars cover the whole picture before the transform: one per 2600 frame units squared,
    // plus 8. In the example that is 156 + 8 = 164 stars, with their size following k but not
    // going below 0.6.
    Stars(painter, whole, int(whole.width() * whole.height() / (2600 * k * k)) + 8, std::max(0.6, k),
        20240611u);

    // From here on, drawing is in frame units, and each element paints over the ones before it.
    painter.translate(origin);
    painter.scale(k, k);
    TitleMoon(painter);
    TitleClouds(painter);
    // The picture's edges converted to frame units and pushed 2 units outwards, so no sky shows at
    // the sides or the bottom. In the example, bottom = (1200 − 224) / 2 + 2 = 490.
    TitleHills(painter, -origin.x() / k - 2, (whole.width() - origin.x()) / k + 2,
        (whole.height() - origin.y()) / k + 2);
    TitleHand(painter);
    TitleName(painter);

    // Back in picture coordinates, so the border follows the picture's edge rather than the
    // frame's.
    painter.resetTransform();
    TitleBorder(painter, whole, k);
    return QPixmap::fromImage(image);
}

QPixmap SplashMoon(qreal ratio)
{
    QImage image = Canvas(QSize(360, 360), ratio);
    QPainter painter(&image);
    Prepare(painter);
    const QPointF centre(180, 172);

    // Both glows start just inside the moon's radius of 120, so once the moon is drawn only the
    // part beyond its rim shows.
    Glow(painter, centre, 112, 176, QColor(255, 232, 160, 150));
    Glow(painter, centre, 116, 134, QColor(255, 244, 200, 120));
    FullMoon(painter, centre, 120);

    // The card's shadow against the moon: the moment a card is taken.
    painter.save();
    // The card sits lower right of the moon, turned −14 degrees; save/restore keeps that transform
    // to the card.
    painter.translate(236, 236);
    painter.rotate(-14);
    const QRectF card(-52, -70, 104, 140);
    QLinearGradient shade(card.topLeft(), card.bottomRight());
    shade.setColorAt(0, QColor(40, 46, 104));
    shade.setColorAt(1, QColor(10, 12, 40));
    painter.setPen(QPen(QColor(255, 246, 210, 190), 2.5));
    painter.setBrush(shade);
    painter.drawRoundedRect(card, 6, 6);
    painter.setPen(QPen(QColor(255, 244, 200, 60), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(card.adjusted(8, 8, -8, -8));
    // A ring at the top left, as on Card, holding a faint "つ".
    painter.drawEllipse(QPointF(-26, -44), 15, 15);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 244, 200, 80));
    painter.drawPath(CentredText(ArtFont(kMincho, 20), QStringLiteral("つ"), QPointF(-26, -44)));
    painter.restore();

    return QPixmap::fromImage(image);
}

QPixmap SplashName(qreal ratio)
{
    QImage image = Canvas(QSize(520, 130), ratio);
    QPainter painter(&image);
    Prepare(painter);
    // Fitted to 470 of the 520 width, up to 108 px, and drawn with the pale rim.
    const QFont font = FittedFont(kMincho, kName, 470, 108);
    Name(painter, CentredText(font, kName, QPointF(258, 63)), font.pixelSize(), true);
    return QPixmap::fromImage(image);
}

QPixmap Logo(qreal ratio)
{
    QImage image = Canvas(QSize(200, 30), ratio);
    QPainter painter(&image);
    Prepare(painter);
    const QRectF bar(0, 0, 200, 30);
    QLinearGradient sky(bar.topLeft(), bar.topRight());
    sky.setColorAt(0, kSkyTop);
    sky.setColorAt(1, kSkyMiddle);
    painter.setPen(Qt::NoPen);
    painter.setBrush(sky);
    painter.drawRoundedRect(bar, 5, 5);
    // The stars fill a thin strip at the top right, and the fixed seed keeps them in place.
    Stars(painter, QRectF(112, 2, 84, 7), 6, 0.7, 7u);

    const QPointF moon(16, 15);
    GlowingCrescent(painter, moon, 9);

    // GlowingCrescent left the pen at NoPen, so the name and the subtitle are filled without an
    // outline.
    const QFont font = ArtFont(kMincho, 21);
    QPainterPath name;
    name.addText(0, 0, font, kName);
    const QRectF box = name.boundingRect();
    // The name's ink starts at x 32, right of the crescent, and is centred on y 15, the middle of
    // the bar.
    name.translate(32 - box.left(), 15 - box.center().y());
    painter.setBrush(QColor(255, 246, 220));
    painter.drawPath(name);

    QFont small = ArtFont(kGothic, 10);
    QPainterPath subtitle;
    subtitle.addText(0, 0, small, kSubtitle);
    // The subtitle's ink ends at x 196, and its baseline sits at y 21.
    subtitle.translate(196 - subtitle.boundingRect().right(), 21);
    painter.setBrush(QColor(190, 200, 245));
    painter.drawPath(subtitle);
    return QPixmap::fromImage(image);
}

QPixmap WindowBarIcon(qreal ratio)
{
    // Drawn pixel by pixel without antialiasing so the lines stay sharp.
    QImage image = Canvas(QSize(31, 20), ratio);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, 31, 20), QColor(52, 60, 110));
    painter.fillRect(QRect(1, 1, 29, 4), QColor(70, 110, 200));
    painter.fillRect(QRect(1, 5, 29, 1), QColor(52, 60, 110));
    painter.fillRect(QRect(1, 6, 29, 13), QColor(250, 248, 240));
    painter.fillRect(QRect(26, 2, 3, 2), QColor(255, 255, 255));
    painter.fillRect(QRect(22, 2, 3, 2), QColor(190, 210, 250));
    painter.fillRect(QRect(3, 2, 8, 2), QColor(190, 210, 250));
    painter.fillRect(QRect(4, 9, 14, 1), QColor(170, 175, 195));
    painter.fillRect(QRect(4, 12, 20, 1), QColor(170, 175, 195));
    painter.fillRect(QRect(4, 15, 11, 1), QColor(170, 175, 195));
    return QPixmap::fromImage(image);
}

QIcon AppIcon()
{
    QIcon icon;
    for (int side : { 16, 32, 48, 64, 128, 256 })
        icon.addPixmap(IconPicture(side));
    return icon;
}

QPixmap FaultMark(const QSize& size, qreal ratio)
{
    // The whole slot is tinted a translucent red behind the cross.
    QImage image = Canvas(size, ratio, QColor(120, 0, 0, 60));
    QPainter painter(&image);
    Prepare(painter);
    const QRectF whole(QPointF(0, 0), image.deviceIndependentSize());
    const qreal side = std::min(whole.width(), whole.height());
    // The cross spans 72 % of the shorter side. For example, a 100 x 140 slot gives arms of 36, a
    // red stroke 14 wide, a white edge 20.3 wide and a shadow 21 wide.
    const qreal arm = side * 0.36;
    const QPointF c = whole.center();
    const QLineF strokes[] = { QLineF(c + QPointF(-arm, -arm), c + QPointF(arm, arm)),
        QLineF(c + QPointF(arm, -arm), c + QPointF(-arm, arm)) };
    const qreal width = side * 0.14;

    // Each layer is drawn for both strokes before the next layer starts, so at the crossing the
    // white of one stroke never covers the red of the other.
    for (const QLineF& line : strokes) {
        painter.setPen(QPen(QColor(0, 0, 0, 90), width * 1.5, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(line.translated(side * 0.015, side * 0.025));
    }
    for (const QLineF& line : strokes) {
        painter.setPen(QPen(QColor(255, 255, 255, 235), width * 1.45, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(line);
    }
    for (const QLineF& line : strokes) {
        QLinearGradient red(line.p1(), line.p2());
        red.setColorAt(0, QColor(236, 30, 36));
        red.setColorAt(1, QColor(196, 10, 20));
        painter.setPen(QPen(QBrush(red), width, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(line);
    }
    return QPixmap::fromImage(image);
}

QPixmap EffectPicture(const QSize& size, qreal ratio)
{
    QImage image = Canvas(size, ratio);
    QPainter painter(&image);
    Prepare(painter);
    const QRectF whole(QPointF(0, 0), image.deviceIndependentSize());
    const QPointF c = whole.center();
    // 0.49 of the shorter side keeps the burst inside the picture.
    const qreal reach = std::min(whole.width(), whole.height()) * 0.49;

    Glow(painter, c, 0, reach, QColor(255, 196, 40, 170));

    // Rays, alternately long and short, fading outwards.
    QRadialGradient rayFill(c, reach);
    rayFill.setColorAt(0, QColor(255, 240, 170, 245));
    rayFill.setColorAt(0.55, QColor(255, 188, 30, 210));
    rayFill.setColorAt(1, QColor(240, 140, 10, 0));
    painter.setBrush(rayFill);
    painter.setPen(Qt::NoPen);
    // A ray every 22.5 degrees. Even rays are full length with a half-angle of 0.09 radians; odd
    // rays are 0.72 as long and 0.07 wide.
    const int rays = 16;
    for (int i = 0; i < rays; ++i) {
        const qreal angle = 2 * M_PI * i / rays;
        const qreal length = reach * (i % 2 ? 0.72 : 1.0);
        const qreal spread = i % 2 ? 0.07 : 0.09;
        QPainterPath ray;
        ray.moveTo(c);
        ray.lineTo(c + QPointF(std::cos(angle - spread), std::sin(angle - spread)) * length);
        ray.lineTo(c + QPointF(std::cos(angle + spread), std::sin(angle + spread)) * length);
        ray.closeSubpath();
        painter.drawPath(ray);
    }

    Glow(painter, c, reach * 0.12, reach * 0.4, QColor(255, 248, 210, 220));
    painter.setBrush(QColor(255, 255, 245));
    painter.setPen(QPen(QColor(236, 160, 20), std::max(1.0, reach * 0.02)));
    painter.drawPath(Sparkle(c, reach * 0.34));

    // Sparkles and confetti in a ring around the burst.
    Scatter scatter(44u);
    // Each item gets its own fourteenth of the circle, placed 10 % to 90 % of the way through it,
    // so no two items share an angle.
    for (int i = 0; i < 14; ++i) {
        const qreal angle = 2 * M_PI * (i + scatter.Between(0.1, 0.9)) / 14;
        const qreal distance = reach * scatter.Between(0.45, 0.88);
        const QPointF at = c + QPointF(std::cos(angle), std::sin(angle)) * distance;
        const qreal radius = reach * scatter.Between(0.05, 0.11);
        // Items 2, 5, 8 and 11 become dots and the rest become sparkles; the colour alternates
        // between odd and even indexes.
        if (i % 3 == 2) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(i % 2 ? QColor(255, 150, 60, 230) : QColor(255, 236, 140, 230));
            painter.drawEllipse(at, radius * 0.35, radius * 0.35);
        } else {
            painter.setPen(QPen(QColor(210, 130, 10, 220), std::max(0.8, reach * 0.012)));
            painter.setBrush(i % 2 ? QColor(255, 255, 240) : QColor(255, 224, 110));
            painter.drawPath(Sparkle(at, radius));
        }
    }
    return QPixmap::fromImage(image);
}

} // namespace tsukikage
