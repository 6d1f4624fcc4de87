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

// Every state table with its name, for tests that check each control name.
struct NamedScreenState {
    const char* name;
    ScreenState state;
};
std::span<const NamedScreenState> AllScreenStates();

} // namespace tsukikage
