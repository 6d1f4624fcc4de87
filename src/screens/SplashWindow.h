#pragma once

#include <QWidget>

namespace tsukikage {

class PictureBox;

// The splash screen: two pictures on a colour-keyed (transparent)
// background, topmost, without a frame.
class SplashWindow : public QWidget {
    Q_OBJECT
public:
    SplashWindow();

signals:
    // The splash went away (and with it the focus): the main screen comes up.
    void Hidden();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    PictureBox* MoonPicture = nullptr; // the moon
    PictureBox* NamePicture = nullptr; // the name
};

} // namespace tsukikage
