#pragma once

#include <QWidget>

namespace tsukikage {

class PictureBox;

// The splash screen: two pictures on a colour-keyed (transparent)
// background, topmost, without a frame.
class Form3 : public QWidget {
    Q_OBJECT
public:
    Form3();

    PictureBox* Image1 = nullptr; // the moon
    PictureBox* Image2 = nullptr; // the name

signals:
    // The splash went away (and with it the focus): the main screen comes up.
    void Hidden();

protected:
    void hideEvent(QHideEvent* event) override;
};

} // namespace tsukikage
