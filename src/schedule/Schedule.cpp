#include "schedule/Schedule.h"

#include "core/Client.h"
#include "core/StateFile.h"
#include "match/Entry.h"
#include "match/InitialScreen.h"
#include "net/Fetch.h"
#include "net/ServerTextCodec.h"
#include "record/Record.h"
#include "schedule/StartStatus.h"
#include "screens/MainScreen.h"
#include "screens/MainWindow.h"
#include "screens/Notices.h"
#include "screens/ScreenStates.h"
#include "screens/Widgets.h"
#include "sharedimage/SharedImage.h"
#include "util/Wait.h"

namespace tsukikage {

namespace {

// The state file decides: a file that cannot be read counts as no nickname.
bool Registered(Client& c)
{
    const StateResult<bool> registered = IsNicknameRegistered(c);
    return registered.ok() && registered.value;
}

// A registered player waits with the timers running and joins.
void StartJoin(Client& c)
{
    PutRecordAway(c);
    WaitHundredths(c, 50);
    ShowSharedImage(c);
    SetMainTimers(c.window<MainWindow>(), true);
    JoinMatch(c);
}

void ShowPendingImage(Client& c)
{
    if (c.sharedImage.ImageKey != kNoImage)
        ApplyScreenState(c, kSharedPictureShown);
}

} // namespace

void RestartSession(Client& c)
{
    c.match.MatchPhase = Phase::Initial;
    SetStartTime(c, FetchSchedule(c).value_or(QString()));
    ApplyScreenState(c, kAfterRestart);
    ShowMainScreen(c);
    ShowPendingImage(c);
    if (Registered(c)) {
        ApplyScreenState(c, kNicknameRegistered);
        StartJoin(c);
    } else {
        ApplyScreenState(c, kNicknameInput);
        ApplyScreenState(c, kStatusLineGone);
    }
}

void LoadNotice(Client& c)
{
    c.window<MainWindow>().SetNoticeText(ForTextBox(DecodeServerText(FetchNotice(c))));
}

void OpenNotice(Client& c)
{
    LoadNotice(c);
    SetNoticeOpen(c, true);
}

void CloseNotice(Client& c)
{
    SetStartTime(c, FetchSchedule(c).value_or(QString()));
    // The same file under its other path; a failure keeps the first answer.
    if (const auto again = FetchScheduleAtRoot(c))
        SetStartTime(c, *again);
    ShowStartStatus(c);
    ApplyScreenState(c, kStatusLineShown);
    SetNoticeOpen(c, false);
    ShowPendingImage(c);
    if (Registered(c)) {
        ApplyScreenState(c, kNicknameRegistered);
        ApplyScreenState(c, kStartTimeShown);
        StartJoin(c);
    } else {
        ApplyScreenState(c, kNicknameInput);
    }
}

void StartWaitTick(Client& c)
{
    MainWindow& main = c.window<MainWindow>();
    main.HoldStartWait();
    ApplyScreenState(c, kWaitBannerGone);
    if (FetchRestartSignal(c).value_or(QString()).contains(QLatin1Char('1'))) {
        // A join already under way takes the player into the match: a reset
        // under it would put the screen back to the initial one (and the
        // phase to 0, so presses on the board would no longer claim cards).
        if (c.match.EntryRunning) {
            main.BeginStartWait();
            return;
        }
        RestartSession(c);
        return;
    }
    SetStartTime(c, FetchScheduleAtRoot(c).value_or(QString()));
    ShowStartStatus(c);
    main.BeginStartWait();
}

} // namespace tsukikage
