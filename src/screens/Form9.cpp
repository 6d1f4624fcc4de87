/*
 * Builds the proverb explanation dialog: a fixed-size, always-on-top window with a heading, a "戻る"
 * button and a read-only plain-text box in a large bold font. The three controls are public
 * members, through which callers fill the text and react to the button. The window centres itself
 * on the primary screen once, in the constructor.
 */
#include "screens/Form9.h"

#include "screens/InfoScreens.h"
#include "screens/Widgets.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>

namespace tsukikage {

Form9::Form9()
    : QWidget(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("Form9"));
    setWindowTitle(QStringLiteral("Form9"));
    setFixedSize(Px(11235), Px(6915));
    SetBackground(this, kLightYellow);

    // The heading is placed in twips, in the same left column (840) as the text box below it.
    Label2 = Named(new QLabel(QStringLiteral("ことわざの説明"), this), "Label2");
    PlaceTwips(Label2, 840, 480, 3600, 375);
    Label2->setFont(DesignFont(QString::fromUtf8(kGothic), 12));

    // Right edge in line with the text box below it.
    Command1 = Named(new QPushButton(QStringLiteral("戻る"), this), "Command1");
    PlaceTwips(Command1, 9330, 420, 975, 495);

    Text1 = Named(new QTextEdit(this), "Text1");
    PlaceTwips(Text1, 840, 1170, 9465, 5025);
    Text1->setFont(DesignFont(QString::fromUtf8(kTextbook), 20.25, true));
    Text1->setReadOnly(true);
    Text1->setAcceptRichText(false);
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The box's base colour is set to the window's light yellow, so the text area matches the
    // background.
    QPalette palette = Text1->palette();
    palette.setColor(QPalette::Base, kLightYellow);
    Text1->setPalette(palette);
    Command1->setAccessibleName(Command1->text());
    // The box is announced under the heading's text.
    Text1->setAccessibleName(Label2->text());
    // Replaced before every showing.
    Text1->setPlainText(QStringLiteral("Text1"));

    // Centred once, when loaded; afterwards it keeps its place.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centres on the whole screen geometry, panels included. Without a primary screen, the
        // window stays wherever Qt puts it.
        const QRect area = screen->geometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
}

} // namespace tsukikage
