#pragma once

#include <QWidget>

class QPushButton;

namespace tsukikage {

class PictureBox;

// The compact picture window "dividodo": the logo and "戻る", shown in the
// screen's top right corner while the main screen is hidden.
class CompactWindow : public QWidget {
    Q_OBJECT
public:
    CompactWindow();

signals:
    // "戻る" was pressed.
    void BackPressed();

protected:
    // Closing from the frame (close box, system menu, keyboard) is refused.
    void closeEvent(QCloseEvent* event) override;

private:
    PictureBox* LogoPicture = nullptr; // the logo
    QPushButton* BackButton = nullptr; // "戻る"
};

} // namespace tsukikage
