#include "screens/MessageWindow.h"

#include "screens/Widgets.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace tsukikage {

MessageWindow::MessageWindow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("MessageWindow"));
    // Not seen (no frame), but named for the window list and screen readers.
    setWindowTitle(QStringLiteral("ツキカゲ"));
    setFixedSize(Px(7560), Px(2565));
    SetBackground(this, kLightYellow);

    MessageLabel = Named(new QLabel(this), "MessageLabel");
    PlaceTwips(MessageLabel, 120, 120, 7290, 435);
    MessageLabel->setFont(DesignFont(QString::fromUtf8(kGothic), 15.75));

    OkButton = Named(new QPushButton(QStringLiteral("Ok"), this), "OkButton");
    PlaceTwips(OkButton, 4920, 840, 975, 375);

    // The message line is announced by its text; the window by the program's name.
    setAccessibleName(QStringLiteral("ツキカゲ"));
    MessageLabel->setAccessibleDescription(QStringLiteral("メッセージ"));
    OkButton->setAccessibleName(OkButton->text());
    connect(OkButton, &QPushButton::clicked, this, &MessageWindow::OkPressed);

    Centre();
}

void MessageWindow::SetMessage(const QString& text)
{
    MessageLabel->setText(text);
}

void MessageWindow::SetOkVisible(bool visible)
{
    OkButton->setVisible(visible);
}

void MessageWindow::ShowWindow()
{
    // A visible window stays where it is; only its text changes.
    if (!isVisible())
        Centre();
    show();
    BringToFront(this);
}

void MessageWindow::HideWindow()
{
    hide();
}

void MessageWindow::Centre()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const QSize outer = frameGeometry().size();
    move(area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2);
}

} // namespace tsukikage
