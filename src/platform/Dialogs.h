#pragma once

#include <QString>

namespace tsukikage {

// Modal messages and the end of the program. Separate from the screens so
// that tests can see both without a person pressing OK.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A modal message box with one OK button, titled with the client's name.
    virtual void ShowMessage(const QString& text) = 0;

    // Ends the program at once, without clean-up. A test double records the
    // call and returns; callers therefore return right after it.
    virtual void EndProgram() = 0;
};

} // namespace tsukikage
