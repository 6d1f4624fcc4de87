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

    QLabel* MessageLabel = nullptr; // the message line
    QPushButton* OkButton = nullptr; // "Ok"

signals:
    // "Ok" was pressed.
    void OkPressed();

private:
    void Centre();
};

// "Ok": hides the window unless the server says it is at rest.
void MessageWindowOk(Client& c);

// Asks the server whether it is at rest (the leading number of "/rest.txt"
// is 1). If so, says so in the message window for two seconds and ends the
// program; true then, and the caller returns at once.
bool EndIfServerAtRest(Client& c);
inline constexpr const char* kServerAtRest = "現在の時間、サーバーが無効です。";

} // namespace tsukikage
