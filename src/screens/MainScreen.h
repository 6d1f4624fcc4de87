#pragma once

#include <QSize>

#include <span>

namespace tsukikage {

class Client;
class Form7;

// The primary screen's size in pixels (1920 x 1080 when there is none).
QSize ScreenSize();

// The main screen comes up full screen and topmost (only once its load has
// finished): the splash went away, or a compact or results window gave way.
void ShowMainScreen(Client& c);

// The main screen became the active window: the overlay picture and, once
// the load is done, the registration panel go; the card's local reading is
// released; the splash is hidden.
void MainScreenActivated(Client& c);

// One control's visibility in a state of the main screen. Controls are named
// by their design names; "Board" stands for every card image Image1(i) and
// every letter label Label10(i).
struct ControlVisibility {
    const char* control;
    bool visible;
};
using ScreenState = std::span<const ControlVisibility>;

// Gives the named controls their visibility; the others stay as they are.
void ApplyScreenState(Form7& main, ScreenState state);

// The states of the main screen, each a table of the controls it sets.

// Idle: what the start-up leaves. The registration prompt Label7 is not in
// it: the start-up shows it only when no nickname is registered.
extern const ScreenState kIdleScreen;
void ShowIdleScreen(Form7& main);

// Every state table, for tests that check each name resolves to a control.
std::span<const ScreenState> AllScreenStates();

} // namespace tsukikage
