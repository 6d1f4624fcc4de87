#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace tsukikage {

// The small always-on-top notice window: one message line and "Ok". Showing
// it never blocks; the caller goes on with its work.
class MessageWindow : public QWidget {
    Q_OBJECT
public:
    MessageWindow();

    void SetMessage(const QString& text);
    void SetOkVisible(bool visible);
    void ShowWindow();
    void HideWindow();

signals:
    // "Ok" was pressed.
    void OkPressed();

private:
    void Centre();

    QLabel* MessageLabel = nullptr; // the message line
    QPushButton* OkButton = nullptr; // "Ok"
};

} // namespace tsukikage
