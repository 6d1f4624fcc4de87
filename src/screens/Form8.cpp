#include "screens/Form8.h"

#include "screens/Widgets.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>

namespace tsukikage {

Form8::Form8()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("Form8"));
    setWindowTitle(QStringLiteral("ネット競技結果"));
    setFixedSize(Px(8055), Px(7575));
    SetBackground(this, kLightYellow);

    Label1 = Named(new QLabel(QStringLiteral("ネット競技結果"), this), "Label1");
    Label1->setFont(DesignFont(QString::fromUtf8(kGothic), 18, true));
    Label1->setAlignment(Qt::AlignCenter);
    PlaceTwips(Label1, 2160, 420, 3735, 600);

    Command1 = Named(new QPushButton(QStringLiteral("閉じる"), this), "Command1");
    Command1->setFont(DesignFont(QString::fromUtf8(kGothic), 10.5));
    PlaceTwips(Command1, 240, 240, 1095, 435);

    List2 = Named(new QListWidget(this), "List2");
    List2->setFont(DesignFont(QString::fromUtf8(kGothic), 15.75));
    List2->setSortingEnabled(true);
    List2->setSelectionMode(QAbstractItemView::SingleSelection);
    PlaceTwips(List2, 1260, 1350, 5265, 5730);

    // Screen readers announce the close button and the rows under these names.
    Command1->setAccessibleName(Command1->text());
    List2->setAccessibleName(Label1->text());

    Text1 = Named(new QLineEdit(this), "Text1");
    Text1->setReadOnly(true);
    Text1->setFrame(false);
    Text1->setFocusPolicy(Qt::NoFocus);
    Text1->setStyleSheet(QStringLiteral("QLineEdit { background: white; border: none; }"));
    PlaceTwips(Text1, 1260 + 30, 1350 + 60, 555, 5730 - 60 - 75);
    Text1->raise();

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
}

} // namespace tsukikage
