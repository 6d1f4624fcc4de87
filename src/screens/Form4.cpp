/*
 * Builds a small fixed-size dialog that holds only the logo picture and a "戻る" button, and turns
 * down every close request made through the window frame.
 */
#include "screens/Form4.h"

#include "screens/Artwork.h"
#include "screens/InfoScreens.h"
#include "screens/Widgets.h"

#include <QCloseEvent>
#include <QPushButton>

namespace tsukikage {

Form4::Form4()
    : QWidget(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("dividodo"));
    setFixedSize(Px(4080), Px(540));

    Picture1 = Named(new PictureBox(this), "Picture1");
    // The logo box is placed in pixels (200 by 30 at 0,3), unlike the button, which is placed in
    // twips.
    Picture1->setGeometry(0, 3, 200, 30);
    Picture1->SetPicture(Logo());

    Command1 = Named(new QPushButton(QStringLiteral("戻る"), this), "Command1");
    PlaceTwips(Command1, 3075, 45, 960, 450);
    Command1->setFont(DesignFont(QString::fromUtf8(kMincho), 12, true));
    Command1->setAccessibleName(Command1->text());
}

void Form4::closeEvent(QCloseEvent* event)
{
    // Only "戻る" may take the window away: it brings the main screen back.
    event->ignore();
}

} // namespace tsukikage
