#pragma once

#include <QString>

namespace tsukikage {

inline constexpr int kExitNormal = 0;
inline constexpr int kExitRefused = 1;

// Modal messages and the end of the program. Separate from the screens so
// that tests can see both without a person pressing OK.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A modal message box with one OK button, titled with the client's name.
    virtual void ShowMessage(const QString& text) = 0;

    // Asks where to save a file: the chosen path, empty when the player
    // cancelled. `suggested` is the path offered first; `filter` as Qt's
    // file dialogs take it ("CSV (*.csv)").
    virtual QString AskSaveFile(const QString& title, const QString& suggested, const QString& filter) = 0;

    // Ends the program at once, without clean-up, with the given exit status
    // (kExitNormal, or kExitRefused after a fatal start-up check). A test
    // double records the call and returns; callers therefore return right
    // after it.
    virtual void EndProgram(int exitStatus) = 0;
};

} // namespace tsukikage
