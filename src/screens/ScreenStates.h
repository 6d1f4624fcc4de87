#pragma once

#include <cstdint>
#include <span>

namespace tsukikage {

class Client;

// One control's visibility in a state of the main screen. Controls are named
// as their members (their objectName); "BoardSlots" stands for the card images BoardSlots[1..44]
// and "SlotLetters" for their letter labels SlotLetters[1..44].
struct ControlVisibility {
    const char* control;
    bool visible;
};

// What a state does with the group's notice: opens it (the notice text and
// its close label show, and the client knows the notice is open), closes it,
// or leaves it as it is.
enum class NoticeShown : std::int8_t { Unchanged, Open, Closed };

struct ScreenState {
    std::span<const ControlVisibility> controls;
    NoticeShown notice = NoticeShown::Unchanged;
};

// Opens or closes the notice as the state says and gives the named controls
// their visibility; the others stay as they are.
void ApplyScreenState(Client& c, const ScreenState& state);

// The states of the main screen, each the table of the controls it sets.

// Idle, as the start-up leaves it. The registration prompt RegistrationPrompt is not in
// it: the start-up shows it only when no nickname is registered.
extern const ScreenState kIdleScreen;
// The initial screen again, with the group's notice ("初期画面へ", time over).
extern const ScreenState kInitialScreen;
// The board laid out for a match: the title and the messages give way.
extern const ScreenState kBoardInPlay;
// The main screen after the results were closed.
extern const ScreenState kAfterResults;
// The server's restart signal: the title without the notice, the board gone.
extern const ScreenState kAfterRestart;
// No nickname yet: the registration prompt and input; no join.
extern const ScreenState kNicknameInput;
// Another client is registering: the input and "登録" go until the
// registration is offered again; the prompt and the panel stay.
extern const ScreenState kRegistrationBusy;
// A registered player waits for the start: the registration controls go.
extern const ScreenState kNicknameRegistered;
// "かるたの意味": all 44 cards on the board; the title, the notice and the
// messages give way.
extern const ScreenState kCardMeaningsShown;
// The main screen is the active window again: the overlay picture goes and,
// once the load is done, the registration panel.
extern const ScreenState kMainScreenReturned;
extern const ScreenState kMainScreenReturnedAfterLoad;
// The 44 card slots removed from the board (images and letter labels).
extern const ScreenState kBoardRemoved;

// The match. A join begins: the wait banner and the board go.
extern const ScreenState kEntryBegun;
// The state file holds no usable member number: the registration prompt
// and panel come back.
extern const ScreenState kRegistrationOffered;
// The player is admitted: the name shows in the gap cell; the join and the
// start time's caption go.
extern const ScreenState kPlayerAdmitted;
// Back on the idle screen after a join that did not play: the record opens again.
extern const ScreenState kRecordOffered;
// A claim's result shows below the name; after the last card with "お待ちください。".
extern const ScreenState kTakeResultShown;
extern const ScreenState kLastTakeResultShown;
extern const ScreenState kTakeResultGone;
// The special card's effect over the taken slot, and the fault mark over a
// wrongly pressed one, for a moment.
extern const ScreenState kSpecialCardEffectShown;
extern const ScreenState kSpecialCardEffectGone;
extern const ScreenState kFaultMarkShown;
extern const ScreenState kFaultMarkGone;
// A match ended before its results (time over, a silent server): the claim
// result and the name go, the title artwork comes back; in the claim wait
// the start time goes as well.
extern const ScreenState kMatchEndedEarly;
extern const ScreenState kMatchEndedInClaimWait;
// The line under the board goes.
extern const ScreenState kStatusLineGone;

// The start-up. The load is over and the splash goes: no join, no status
// line, no start time caption yet.
extern const ScreenState kMainScreenLoaded;
// No nickname in the state file: the registration prompt shows.
extern const ScreenState kRegistrationPrompted;
// The title artwork of the idle screen.
extern const ScreenState kTitleArtworkShown;

// The schedule. A shared image announced meanwhile shows when the screen
// comes back.
extern const ScreenState kSharedPictureShown;
// The line under the board with the start's message; the start time.
extern const ScreenState kStatusLineShown;
extern const ScreenState kStartTimeShown;
// The banner of the wait for the start: gone outside the wait; shown (the
// join hidden) in the minutes before the start.
extern const ScreenState kWaitBannerGone;
extern const ScreenState kWaitBannerShown;

// A shared image shows in its area, over the line under the board.
extern const ScreenState kSharedImageUp;

// The player's record cannot be opened (a join begins).
extern const ScreenState kRecordPutAway;

// Every state table with its name, for tests that check each control name.
struct NamedScreenState {
    const char* name;
    ScreenState state;
};
std::span<const NamedScreenState> AllScreenStates();

} // namespace tsukikage
