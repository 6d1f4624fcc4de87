#include "screens/ScreenStates.h"

#include "screens/Form7.h"

namespace tsukikage {

namespace {

constexpr ControlVisibility kIdle[] = {
    { "Image1", false },
    { "Label10", false },
    { "Text11", true },
    { "Label4", true },
    { "Picture1", true },
    { "Text8", false },
    { "Label6", false },
    { "Label5", false },
    { "Text2", false },
    { "Picture2", false },
    { "Command1", false },
    { "Label1", false },
    { "Text9", false },
    { "Label3", false },
    { "Text5", false },
    { "Image5", false },
    { "Image3", false },
};

constexpr ControlVisibility kInitial[] = {
    { "Label8", false },
    { "Picture1", true },
    { "Label9", true },
    { "Shape1", true },
    { "Picture2", true },
    { "Text11", true },
    { "Label4", true },
    { "Image1", false },
    { "Label10", false },
    { "Label3", false },
};

constexpr ControlVisibility kBoard[] = {
    { "Text9", false },
    { "Image5", false },
    { "Picture1", false },
    { "Label1", false },
    { "Label2", false },
    { "Label9", false },
    { "Shape1", false },
    { "Image1", true },
    { "Label10", false },
};

constexpr ControlVisibility kResultsClosed[] = {
    { "Text5", false },
    { "Label8", false },
    { "Label3", false },
    { "Picture1", true },
    { "Label9", true },
    { "Shape1", true },
    { "Picture2", true },
    { "Text11", true },
    { "Label4", true },
    { "Image1", false },
    { "Label10", false },
};

constexpr ControlVisibility kRestart[] = {
    { "Label8", false },
    { "Picture1", true },
    { "Label9", true },
    { "Shape1", true },
    { "Picture2", true },
    { "Text9", false },
    { "Image1", false },
    { "Label10", false },
    { "Label3", false },
    { "Text11", false },
    { "Label4", false },
};

constexpr ControlVisibility kInput[] = {
    { "Label7", true },
    { "Label6", true },
    { "Label5", true },
    { "Text2", true },
    { "Command1", false },
    { "Label1", false },
};

constexpr ControlVisibility kRegistered[] = {
    { "Picture2", false },
    { "Label7", false },
    { "Label6", false },
    { "Label5", false },
    { "Text2", false },
};

} // namespace

const ScreenState kIdleScreen { kIdle };
const ScreenState kInitialScreen { kInitial };
const ScreenState kBoardInPlay { kBoard };
const ScreenState kAfterResults { kResultsClosed };
const ScreenState kAfterRestart { kRestart };
const ScreenState kNicknameInput { kInput };
const ScreenState kNicknameRegistered { kRegistered };

void ApplyScreenState(Form7& main, ScreenState state)
{
    for (const ControlVisibility& entry : state) {
        if (qstrcmp(entry.control, "Image1") == 0) {
            for (int i = 1; i <= 44; ++i)
                main.Image1[i]->setVisible(entry.visible);
        } else if (qstrcmp(entry.control, "Label10") == 0) {
            for (int i = 1; i <= 44; ++i)
                main.Label10[i]->setVisible(entry.visible);
        } else if (QWidget* control = main.Control(QLatin1String(entry.control))) {
            control->setVisible(entry.visible);
        }
    }
}

std::span<const NamedScreenState> AllScreenStates()
{
    static const NamedScreenState states[] = {
        { "idle", kIdleScreen },
        { "initial", kInitialScreen },
        { "board in play", kBoardInPlay },
        { "after results", kAfterResults },
        { "after restart", kAfterRestart },
        { "nickname input", kNicknameInput },
        { "nickname registered", kNicknameRegistered },
    };
    return states;
}

} // namespace tsukikage
