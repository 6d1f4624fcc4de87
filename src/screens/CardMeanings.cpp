#include "screens/CardMeanings.h"

#include "core/Client.h"
#include "core/Protocol.h"
#include "screens/MainWindow.h"
#include "screens/Notices.h"

#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace tsukikage {

QString ImageFolder(const Client& c)
{
    return c.session.AppFolder + QStringLiteral("/イメージ/");
}

void ShowCardMeanings(Client& c)
{
    c.match.MatchPhase = Phase::Initial;
    MainWindow& main = c.window<MainWindow>();
    main.SharedPicture->hide();
    SetNoticeOpen(c, false);
    main.StatusLine->hide();
    main.TitleArtwork->hide();
    main.JoinButton->hide();
    main.StartTimeCaption->hide();
    main.TitleLabel->hide();
    main.TitleFrame->hide();
    main.RegistrationPanel->hide();
    for (int k = 1; k <= kCardCount; ++k) {
        main.BoardSlots[k]->SetThinBorder(true);
        main.BoardSlots[k]->show();
    }
    // A picture that is missing or unreadable is skipped: its slot stays
    // empty and the other cards still show.
    const QString folder = ImageFolder(c);
    for (int k = 1; k <= kCardCount; ++k)
        main.BoardSlots[k]->LoadPicture(folder + QString::number(k) + QStringLiteral("e.jpg"));
    main.FocusHolder->setFocus();
}

} // namespace tsukikage
