/*
 * A fixed-size, dialog-style window that holds the logo picture and a "戻る" button, and passes each
 * click on that button out as BackPressed. Close requests from the frame are ignored, so the
 * window stays up until other code hides it.
 */
#include "screens/CompactWindow.h"

#include "screens/Artwork.h"
#include "screens/InfoScreens.h"
#include "screens/Widgets.h"

#include <QCloseEvent>
#include <QPushButton>

namespace tsukikage {

CompactWindow::CompactWindow()
    : QWidget(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("CompactWindow"));
    setWindowTitle(QStringLiteral("dividodo"));
    setFixedSize(Px(4080), Px(540));

    // Placed in plain pixels at the logo's logical 200 x 30 and painted at the window's device
    // pixel ratio.
    LogoPicture = Named(new PictureBox(this), "LogoPicture");
    LogoPicture->setGeometry(0, 3, 200, 30);
    LogoPicture->SetPicture(Logo(devicePixelRatioF()));

    BackButton = Named(new QPushButton(QStringLiteral("戻る"), this), "BackButton");
    PlaceTwips(BackButton, 3075, 45, 960, 450);
    BackButton->setFont(DesignFont(QString::fromUtf8(kMincho), 12, true));
    BackButton->setAccessibleName(BackButton->text());
    connect(BackButton, &QPushButton::clicked, this, &CompactWindow::BackPressed);
}

// A close() call from code also comes through here and is refused; hide() does not.
void CompactWindow::closeEvent(QCloseEvent* event)
{
    // Only "戻る" may take the window away: it brings the main screen back.
    event->ignore();
}

} // namespace tsukikage
