#include "screens/ScreenStates.h"

#include "core/Client.h"
#include "core/Protocol.h"
#include "screens/MainWindow.h"
#include "screens/Notices.h"

namespace tsukikage {

namespace {

constexpr ControlVisibility kIdle[] = {
    { "BoardSlots", false },
    { "SlotLetters", false },
    { "TitleArtwork", true },
    { "RecordButton", true },
    { "StartTimeBox", false },
    { "NicknameLimitLabel", false },
    { "RegisterLabel", false },
    { "NicknameInput", false },
    { "RegistrationPanel", false },
    { "JoinButton", false },
    { "StartTimeCaption", false },
    { "StatusLine", false },
    { "PlayerNameLabel", false },
    { "TakeResultText", false },
    { "SharedPicture", false },
    { "ReturnHiddenPicture", false },
};

constexpr ControlVisibility kInitial[] = {
    { "PleaseWaitLabel", false },
    { "TitleArtwork", true },
    { "TitleLabel", true },
    { "TitleFrame", true },
    { "RegistrationPanel", true },
    { "RecordButton", true },
    { "BoardSlots", false },
    { "SlotLetters", false },
    { "PlayerNameLabel", false },
};

constexpr ControlVisibility kBoard[] = {
    { "StatusLine", false },
    { "SharedPicture", false },
    { "TitleArtwork", false },
    { "StartTimeCaption", false },
    { "WaitBanner", false },
    { "TitleLabel", false },
    { "TitleFrame", false },
    { "RecordButton", false },
    { "BoardSlots", true },
    { "SlotLetters", false },
};

constexpr ControlVisibility kResultsClosed[] = {
    { "TakeResultText", false },
    { "PleaseWaitLabel", false },
    { "PlayerNameLabel", false },
    { "TitleArtwork", true },
    { "TitleLabel", true },
    { "TitleFrame", true },
    { "RegistrationPanel", true },
    { "RecordButton", true },
    { "BoardSlots", false },
    { "SlotLetters", false },
};

constexpr ControlVisibility kRestart[] = {
    { "PleaseWaitLabel", false },
    { "TitleArtwork", true },
    { "TitleLabel", true },
    { "TitleFrame", true },
    { "RegistrationPanel", true },
    { "RecordButton", true },
    { "StatusLine", false },
    { "BoardSlots", false },
    { "SlotLetters", false },
    { "PlayerNameLabel", false },
};

constexpr ControlVisibility kInput[] = {
    { "RegistrationPrompt", true },
    { "NicknameLimitLabel", true },
    { "RegisterLabel", true },
    { "NicknameInput", true },
    { "JoinButton", false },
    { "StartTimeCaption", false },
};

constexpr ControlVisibility kBusy[] = {
    { "NicknameInput", false },
    { "RegisterLabel", false },
    { "NicknameLimitLabel", false },
};

constexpr ControlVisibility kRegistered[] = {
    { "RegistrationPanel", false },
    { "RegistrationPrompt", false },
    { "NicknameLimitLabel", false },
    { "RegisterLabel", false },
    { "NicknameInput", false },
};

} // namespace

const ScreenState kIdleScreen { kIdle, NoticeShown::Open };
const ScreenState kInitialScreen { kInitial, NoticeShown::Open };
const ScreenState kBoardInPlay { kBoard };
const ScreenState kAfterResults { kResultsClosed, NoticeShown::Open };
const ScreenState kAfterRestart { kRestart, NoticeShown::Closed };
const ScreenState kNicknameInput { kInput };
const ScreenState kRegistrationBusy { kBusy };
const ScreenState kNicknameRegistered { kRegistered };

void ApplyScreenState(Client& c, const ScreenState& state)
{
    if (state.notice != NoticeShown::Unchanged)
        SetNoticeOpen(c, state.notice == NoticeShown::Open);
    MainWindow& main = c.window<MainWindow>();
    for (const ControlVisibility& entry : state.controls) {
        if (qstrcmp(entry.control, "BoardSlots") == 0) {
            for (int i = 1; i <= kCardCount; ++i)
                main.BoardSlots[i]->setVisible(entry.visible);
        } else if (qstrcmp(entry.control, "SlotLetters") == 0) {
            for (int i = 1; i <= kCardCount; ++i)
                main.SlotLetters[i]->setVisible(entry.visible);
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
        { "registration busy", kRegistrationBusy },
        { "nickname registered", kNicknameRegistered },
    };
    return states;
}

} // namespace tsukikage
