#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace tsukikage {

class Client;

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

    QLabel* Label4 = nullptr; // the message line
    QPushButton* Command1 = nullptr; // "Ok"

private:
    void Centre();
};

// "Ok": hides the window unless the server says it is at rest.
void MessageWindowOk(Client& c);

} // namespace tsukikage
