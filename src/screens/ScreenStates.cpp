/*
 * Describes the main window's screen states as fixed tables. Each entry pairs a control name with
 * whether that control is shown, and some states also say whether the notice opens or closes.
 * ApplyScreenState applies one state in two steps: it first opens or closes the notice through
 * SetNoticeOpen, when the state says either, and then hands the state's table to the main window's
 * ApplyVisibility. AllScreenStates lists every state under a readable name, in the order the
 * states are declared.
 */
#include "screens/ScreenStates.h"

#include "core/Client.h"
#include "screens/MainWindow.h"
#include "screens/Notices.h"

namespace tsukikage {

namespace {

// The idle screen shows the title artwork and the record button, and hides the board,
// registration, start-time, status, result and return-picture controls listed here.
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

// The title screen with the registration panel open; the wait label, the board slots and letters,
// and the player's name are hidden.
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

// In play, the board slots show, while the title, record button, status line, shared picture and
// wait banner are hidden; SlotLetters stays hidden as well.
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

// These are kInitial's nine entries plus TakeResultText hidden.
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

// These are kInitial's nine entries plus StatusLine hidden.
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

// The nickname entry shows the prompt, limit label, register label and input, and keeps JoinButton
// and the start-time caption hidden.
constexpr ControlVisibility kInput[] = {
    { "RegistrationPrompt", true },
    { "NicknameLimitLabel", true },
    { "RegisterLabel", true },
    { "NicknameInput", true },
    { "JoinButton", false },
    { "StartTimeCaption", false },
};

// While a registration is busy, the input and its two labels hide; the prompt is not named, so
// this table does not set it.
constexpr ControlVisibility kBusy[] = {
    { "NicknameInput", false },
    { "RegisterLabel", false },
    { "NicknameLimitLabel", false },
};

// After registering, the panel, the prompt, the input and its labels are all hidden.
constexpr ControlVisibility kRegistered[] = {
    { "RegistrationPanel", false },
    { "RegistrationPrompt", false },
    { "NicknameLimitLabel", false },
    { "RegisterLabel", false },
    { "NicknameInput", false },
};

constexpr ControlVisibility kEntry[] = {
    { "WaitBanner", false },
    { "BoardSlots", false },
    { "SlotLetters", false },
};

constexpr ControlVisibility kOffered[] = {
    { "RegistrationPrompt", true },
    { "RegistrationPanel", true },
};

// Once admitted, the player's name shows and the join button and start-time caption go.
constexpr ControlVisibility kAdmitted[] = {
    { "PlayerNameLabel", true },
    { "JoinButton", false },
    { "StartTimeCaption", false },
};

constexpr ControlVisibility kRecord[] = {
    { "RecordButton", true },
};

constexpr ControlVisibility kTakeResult[] = {
    { "TakeResultText", true },
};

// This is kTakeResult plus PleaseWaitLabel shown beside the result.
constexpr ControlVisibility kLastTakeResult[] = {
    { "TakeResultText", true },
    { "PleaseWaitLabel", true },
};

constexpr ControlVisibility kNoTakeResult[] = {
    { "TakeResultText", false },
};

constexpr ControlVisibility kSpecialEffect[] = {
    { "SpecialCardEffect", true },
};

constexpr ControlVisibility kNoSpecialEffect[] = {
    { "SpecialCardEffect", false },
};

constexpr ControlVisibility kFault[] = {
    { "FaultMark", true },
};

constexpr ControlVisibility kNoFault[] = {
    { "FaultMark", false },
};

// An early end hides the take result and the player's name and brings the title artwork back.
constexpr ControlVisibility kEndedEarly[] = {
    { "TakeResultText", false },
    { "TitleArtwork", true },
    { "PlayerNameLabel", false },
};

// These are kEndedEarly's three entries plus StartTimeBox hidden.
constexpr ControlVisibility kEndedInClaimWait[] = {
    { "TakeResultText", false },
    { "TitleArtwork", true },
    { "StartTimeBox", false },
    { "PlayerNameLabel", false },
};

constexpr ControlVisibility kNoStatusLine[] = {
    { "StatusLine", false },
};

// After loading, the join button, status line and start-time caption are hidden.
constexpr ControlVisibility kLoaded[] = {
    { "JoinButton", false },
    { "StatusLine", false },
    { "StartTimeCaption", false },
};

constexpr ControlVisibility kPrompt[] = {
    { "RegistrationPrompt", true },
};

constexpr ControlVisibility kTitle[] = {
    { "TitleArtwork", true },
};

// Shows SharedPicture alone; kSharedPicture below also hides StatusLine.
constexpr ControlVisibility kPendingImage[] = {
    { "SharedPicture", true },
};

constexpr ControlVisibility kStatusLine[] = {
    { "StatusLine", true },
};

constexpr ControlVisibility kStartTime[] = {
    { "StartTimeBox", true },
};

constexpr ControlVisibility kNoBanner[] = {
    { "WaitBanner", false },
};

// Showing the wait banner also hides JoinButton.
constexpr ControlVisibility kBanner[] = {
    { "JoinButton", false },
    { "WaitBanner", true },
};

constexpr ControlVisibility kSharedPicture[] = {
    { "SharedPicture", true },
    { "StatusLine", false },
};

constexpr ControlVisibility kNoRecord[] = {
    { "RecordButton", false },
};

// The card meanings show the board slots and hide the title, registration panel, join button,
// status line, start-time caption and shared picture.
constexpr ControlVisibility kMeanings[] = {
    { "SharedPicture", false },
    { "StatusLine", false },
    { "TitleArtwork", false },
    { "JoinButton", false },
    { "StartTimeCaption", false },
    { "TitleLabel", false },
    { "TitleFrame", false },
    { "RegistrationPanel", false },
    { "BoardSlots", true },
};

constexpr ControlVisibility kActivated[] = {
    { "ReturnHiddenPicture", false },
};

// These are kActivated's entry plus RegistrationPanel hidden.
constexpr ControlVisibility kActivatedLoaded[] = {
    { "ReturnHiddenPicture", false },
    { "RegistrationPanel", false },
};

// Removing the board hides both the slots and their letters.
constexpr ControlVisibility kNoSlots[] = {
    { "BoardSlots", false },
    { "SlotLetters", false },
};

} // namespace

// These five states set the notice: kIdleScreen, kInitialScreen and kAfterResults open it, while
// kAfterRestart and kCardMeaningsShown close it.
const ScreenState kIdleScreen { kIdle, NoticeShown::Open };
const ScreenState kInitialScreen { kInitial, NoticeShown::Open };
// States built from a table alone take ScreenState's default notice value.
const ScreenState kBoardInPlay { kBoard };
const ScreenState kAfterResults { kResultsClosed, NoticeShown::Open };
const ScreenState kAfterRestart { kRestart, NoticeShown::Closed };
const ScreenState kNicknameInput { kInput };
const ScreenState kRegistrationBusy { kBusy };
const ScreenState kNicknameRegistered { kRegistered };
const ScreenState kCardMeaningsShown { kMeanings, NoticeShown::Closed };
const ScreenState kMainScreenReturned { kActivated };
const ScreenState kMainScreenReturnedAfterLoad { kActivatedLoaded };
const ScreenState kBoardRemoved { kNoSlots };
const ScreenState kEntryBegun { kEntry };
const ScreenState kRegistrationOffered { kOffered };
const ScreenState kPlayerAdmitted { kAdmitted };
const ScreenState kRecordOffered { kRecord };
const ScreenState kTakeResultShown { kTakeResult };
const ScreenState kLastTakeResultShown { kLastTakeResult };
const ScreenState kTakeResultGone { kNoTakeResult };
const ScreenState kSpecialCardEffectShown { kSpecialEffect };
const ScreenState kSpecialCardEffectGone { kNoSpecialEffect };
const ScreenState kFaultMarkShown { kFault };
const ScreenState kFaultMarkGone { kNoFault };
const ScreenState kMatchEndedEarly { kEndedEarly };
const ScreenState kMatchEndedInClaimWait { kEndedInClaimWait };
const ScreenState kStatusLineGone { kNoStatusLine };
const ScreenState kMainScreenLoaded { kLoaded };
const ScreenState kRegistrationPrompted { kPrompt };
const ScreenState kTitleArtworkShown { kTitle };
const ScreenState kSharedPictureShown { kPendingImage };
const ScreenState kStatusLineShown { kStatusLine };
const ScreenState kStartTimeShown { kStartTime };
const ScreenState kWaitBannerGone { kNoBanner };
const ScreenState kWaitBannerShown { kBanner };
const ScreenState kSharedImageUp { kSharedPicture };
const ScreenState kRecordPutAway { kNoRecord };

// The notice is set before the controls, and only when the state gives Open or Closed;
// SetNoticeOpen also records the choice in the client's schedule, so it holds even while the main
// window is hidden.
void ApplyScreenState(Client& c, const ScreenState& state)
{
    if (state.notice != NoticeShown::Unchanged)
        SetNoticeOpen(c, state.notice == NoticeShown::Open);
    c.window<MainWindow>().ApplyVisibility(state.controls);
}

std::span<const NamedScreenState> AllScreenStates()
{
    // The function-local static is built once, on the first call, and lives on after the call, so
    // the returned span stays valid; its order matches the declarations above.
    static const NamedScreenState states[] = {
        { "idle", kIdleScreen },
        { "initial", kInitialScreen },
        { "board in play", kBoardInPlay },
        { "after results", kAfterResults },
        { "after restart", kAfterRestart },
        { "nickname input", kNicknameInput },
        { "registration busy", kRegistrationBusy },
        { "nickname registered", kNicknameRegistered },
        { "card meanings shown", kCardMeaningsShown },
        { "main screen returned", kMainScreenReturned },
        { "main screen returned after load", kMainScreenReturnedAfterLoad },
        { "board removed", kBoardRemoved },
        { "entry begun", kEntryBegun },
        { "registration offered", kRegistrationOffered },
        { "player admitted", kPlayerAdmitted },
        { "record offered", kRecordOffered },
        { "take result shown", kTakeResultShown },
        { "last take result shown", kLastTakeResultShown },
        { "take result gone", kTakeResultGone },
        { "special card effect shown", kSpecialCardEffectShown },
        { "special card effect gone", kSpecialCardEffectGone },
        { "fault mark shown", kFaultMarkShown },
        { "fault mark gone", kFaultMarkGone },
        { "match ended early", kMatchEndedEarly },
        { "match ended in claim wait", kMatchEndedInClaimWait },
        { "status line gone", kStatusLineGone },
        { "main screen loaded", kMainScreenLoaded },
        { "registration prompted", kRegistrationPrompted },
        { "title artwork shown", kTitleArtworkShown },
        { "shared picture shown", kSharedPictureShown },
        { "status line shown", kStatusLineShown },
        { "start time shown", kStartTimeShown },
        { "wait banner gone", kWaitBannerGone },
        { "wait banner shown", kWaitBannerShown },
        { "shared image up", kSharedImageUp },
        { "record put away", kRecordPutAway },
    };
    return states;
}

} // namespace tsukikage
