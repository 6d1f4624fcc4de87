#include "screens/ExplanationWindow.h"

#include "screens/InfoScreens.h"
#include "screens/Widgets.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>

namespace tsukikage {

ExplanationWindow::ExplanationWindow()
    : QWidget(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("ExplanationWindow"));
    // The title the explanation window has always shown players.
    setWindowTitle(QStringLiteral("Form9"));
    setFixedSize(Px(11235), Px(6915));
    SetBackground(this, kLightYellow);

    HeadingLabel = Named(new QLabel(QStringLiteral("ことわざの説明"), this), "HeadingLabel");
    PlaceTwips(HeadingLabel, 840, 480, 3600, 375);
    HeadingLabel->setFont(DesignFont(QString::fromUtf8(kGothic), 12));

    // Right edge in line with the text box below it.
    BackButton = Named(new QPushButton(QStringLiteral("戻る"), this), "BackButton");
    PlaceTwips(BackButton, 9330, 420, 975, 495);

    ExplanationText = Named(new QTextEdit(this), "ExplanationText");
    PlaceTwips(ExplanationText, 840, 1170, 9465, 5025);
    ExplanationText->setFont(DesignFont(QString::fromUtf8(kTextbook), 20.25, true));
    ExplanationText->setReadOnly(true);
    ExplanationText->setAcceptRichText(false);
    ExplanationText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ExplanationText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette palette = ExplanationText->palette();
    palette.setColor(QPalette::Base, kLightYellow);
    ExplanationText->setPalette(palette);
    BackButton->setAccessibleName(BackButton->text());
    connect(BackButton, &QPushButton::clicked, this, &ExplanationWindow::BackPressed);
    ExplanationText->setAccessibleName(HeadingLabel->text());
    // Replaced before every showing.
    ExplanationText->setPlainText(QStringLiteral("Text1")); // the box's text before a card is explained

    // Centred once, when loaded; afterwards it keeps its place.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
}

void ExplanationWindow::ShowExplanation(const QString& text)
{
    ExplanationText->setPlainText(text);
}

} // namespace tsukikage
