#pragma once

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QRect>
#include <QSize>
#include <QWidget>

namespace tsukikage {

// Screen geometry is designed in twips: 1/1440 inch, 15 twips a pixel at
// 96 dots per inch.
inline constexpr double kTwipsPerPixel = 15.0;

// A layout drawn for a smaller screen keeps its design in twips and shrinks
// as one: scale is the factor by which every position and size shrinks.
inline int Px(double twips, double scale = 1.0)
{
    return static_cast<int>(twips * scale / kTwipsPerPixel + 0.5);
}
inline QRect TwipRect(double left, double top, double width, double height, double scale = 1.0)
{
    return QRect(Px(left, scale), Px(top, scale), Px(width, scale), Px(height, scale));
}
inline void PlaceTwips(QWidget* widget, double left, double top, double width, double height)
{
    widget->setGeometry(TwipRect(left, top, width, height));
}

// The screen the fixed layouts are drawn for, in logical pixels (after the
// desktop's scale factor).
inline constexpr QSize kDesignedScreen { 1920, 1080 };

// The factor that fits a layout drawn for kDesignedScreen on a screen of
// this size: 1 on that screen and on larger ones, below 1 on smaller ones.
double FitScale(const QSize& screen);

// Text stays readable: a font shrunk with its layout stops at 9 points (a
// font designed smaller keeps its designed size).
inline constexpr double kSmallestPoints = 9.0;
double ScaledPoints(double designedPoints, double scale);

// Light yellow of the screens' backgrounds (red 255, green 255, blue 192).
inline const QColor kLightYellow { 255, 255, 192 };

// Maps the designed Windows font names to installed Japanese fonts, once.
void InstallFontSubstitutions();

// A font of the design: family as designed, size in points.
QFont DesignFont(const QString& family, double points, bool bold = false);
inline const char* const kGothic = "ＭＳ Ｐゴシック";
inline const char* const kMincho = "ＭＳ 明朝";
inline const char* const kTextbook = "HGP教科書体";

// Raises a window and gives it the focus (where the platform has windows to
// stack: the headless test platform has not).
void BringToFront(QWidget* window);

// Server texts end their lines with CR LF; text boxes want LF alone.
QString ForTextBox(QString text);

// Gives a widget a plain background colour.
void SetBackground(QWidget* widget, const QColor& colour);

// A label (or picture) that reports a mouse press of any button.
class PressLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void pressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// A label that acts on a left click, as a desktop control does: the left
// button pressed on it and released over it. Other buttons do nothing.
class ClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool leftPressed_ = false;
};

// A picture control: shows a picture stretched to its size, or nothing.
class PictureBox : public PressLabel {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);

    // Loads a picture file; false (and an empty box) when it cannot be read.
    bool LoadPicture(const QString& path);
    void SetPicture(const QPixmap& picture);
    void ClearPicture();
    bool HasPicture() const;

    // A thin single border around the picture.
    void SetThinBorder(bool on);
};

// A picture that acts on a left click, as ClickLabel does: shown stretched
// to its size.
class ClickPicture : public ClickLabel {
    Q_OBJECT
public:
    explicit ClickPicture(QWidget* parent = nullptr);

    void SetPicture(const QPixmap& picture);
    bool HasPicture() const;
};

// A command button whose caption wraps onto several lines when the button is
// narrower than the caption (text() stays the caption as designed).
class WrapButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Names a control for tests and for the style sheet.
template <typename W> W* Named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace tsukikage
