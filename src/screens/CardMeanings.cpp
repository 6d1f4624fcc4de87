#include "screens/CardMeanings.h"

#include "core/Client.h"
#include "core/Protocol.h"
#include "screens/MainWindow.h"
#include "screens/ScreenStates.h"

namespace tsukikage {

QString ImageFolder(const Client& c)
{
    return c.session.AppFolder + QStringLiteral("/イメージ/");
}

void ShowCardMeanings(Client& c)
{
    c.match.MatchPhase = Phase::Initial;
    MainWindow& main = c.window<MainWindow>();
    ApplyScreenState(c, kCardMeaningsShown);
    main.FrameCardSlots();
    // A picture that is missing or unreadable is skipped: its slot stays
    // empty and the other cards still show.
    const QString folder = ImageFolder(c);
    for (int k = 1; k <= kCardCount; ++k)
        main.ShowCardFace(k, folder + QString::number(k) + QStringLiteral("e.jpg"));
    main.ParkFocus();
}

} // namespace tsukikage
