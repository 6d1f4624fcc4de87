#pragma once

#include <QWidget>

namespace tsukikage {

class Client;
class PictureBox;

// The splash screen: two pictures on a colour-keyed (transparent)
// background, topmost, without a frame.
class Form3 : public QWidget {
    Q_OBJECT
public:
    explicit Form3(Client& c);

    PictureBox* Image1 = nullptr; // the moon
    PictureBox* Image2 = nullptr; // the name

protected:
    void hideEvent(QHideEvent* event) override;

private:
    Client& c_;
};

} // namespace tsukikage
