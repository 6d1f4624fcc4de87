/*
 * Keeps the stored start time and the main screen's display of it in step, and brings the player
 * back to the initial screen.
 */
#include "match/InitialScreen.h"

#include "core/Client.h"
#include "core/Protocol.h"
#include "net/Fetch.h"
#include "screens/MainScreen.h"
#include "screens/MainWindow.h"
#include "screens/ScreenStates.h"

namespace tsukikage {

void SetStartTime(Client& c, const QString& asRead)
{
    c.schedule.StartTime = asRead;
    c.schedule.NotInService = asRead.contains(QLatin1String(words::kNotInService));
    c.window<MainWindow>().ShowStartTime(asRead);
}

void ReturnToInitialScreen(Client& c)
{
    c.match.MatchPhase = Phase::Initial;
    // A failed fetch stores and shows an empty start time rather than keeping the one read before.
    SetStartTime(c, FetchSchedule(c).value_or(QString()));
    ApplyScreenState(c, kInitialScreen);
    ShowMainScreen(c);
}

} // namespace tsukikage
