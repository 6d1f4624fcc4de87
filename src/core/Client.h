#pragma once

#include "core/CardLists.h"
#include "core/Constants.h"
#include "core/MatchRecorder.h"
#include "platform/Platform.h"

#include <QObject>
#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>

namespace tsukikage {

// What main() decides once, from the command line or the environment; tests
// pass it directly.
struct ClientOptions {
    // The client's own folder. Empty: the executable's folder when it holds
    // the state file, else the per-user folder below.
    QString programFolder {};
    // Absolute URL of the JSON time service; empty: "/cgi-bin/json" on the
    // group's own server (scheme, host and port of ServerRoot).
    QString timeServiceUrl {};
    // Where the program lies and the player's own data folder (~/.local/share/
    // tsukikage). main() fills both; tests point them at folders of their own.
    // Empty: asked from Qt when needed.
    QString executableFolder {};
    QString userDataFolder {};
};

// 0 on the initial screen (a press on a card opens its explanation), 3 while
// a match is entered or running (a press claims the card).
enum class Phase : std::int16_t { Initial = 0, Match = 3 };

// Where the server is, which group this installation belongs to, and what
// the time service said.
struct SessionState {
    QString ServerRoot; // absolute URL of the group's folder, ends with "/"
    QString AppFolder; // folder of the state file, pictures and sounds
    QString GroupId; // the group's folder below "serial/"
    QString GroupWeekdays; // "1" (Sunday) .. "7" (Saturday) digits
    QString GroupSessionLabel; // compared with the session now being played
    QString ServerDate = QString(kNoDate); // yyyy/mm/dd from the time service
};

// Who the player is.
struct RegistrationState {
    QString NicknameCode; // the nickname in the server text form, "" = none
    QString MemberNumber; // five digits
    std::int16_t NicknamePanelFlag = 0; // 1: hide RegistrationPanel whenever MainWindow becomes active
    QString RegistrationBusy; // "nicka/busyin.dat" as last read; a failed read keeps it
};

// The match and its reading.
struct MatchState {
    Phase MatchPhase = Phase::Initial;
    QString PlayerName; // decoded nickname shown in a match
    QString ReadingSignal; // "busyvoice/count.dat" as last read; a failed read keeps it
    QString ReadingCode; // reading signal with blanks trimmed
    QString LastReadingCode; // reading code last acted on
    QString ReadingSoundFile; // local sound file of the card being read

    // Card numbers as the server lists them (decimal text, "1".."44"),
    // indexed 1..44; they keep their contents from one match to the next.
    CardList BoardCards; // the card shown in slot i
    CardList ReadingOrder; // the card read n-th
    QString VenueText; // answer of "kaijou.txt": "remortdesu" plays local readings
    bool EntryAnnounced = false; // "busy3/count.php" went out since start or the last time over
    bool EntryRunning = false; // a join is in progress: another start returns at once

    int CardNumber = 0; // ordinal of the card being read, 0 before the first
    QString CurrentCardCode; // ReadingOrder(CardNumber)
    int ClaimPending = 0; // 1: the card in play was pressed, the claim not yet sent
    int ClaimedSlot = 0; // slot of the last correct press
    int FaultCardNumber = 0; // CardNumber of the last wrong press
};

// The schedule and the notice of the initial screen. The operations that
// read the schedule or open and close the notice set these; the main window
// shows them (StartTimeBox, NoticeText and CloseNoticeLabel).
struct ScheduleState {
    QString StartTime; // the schedule's answer as last read ("19:30:00")
    bool NotInService = false; // StartTime says "Not in service": the entry refuses
    // The notice is up with its close label. It stays up while the main
    // window is hidden behind another (the compact window).
    bool NoticeOpen = false;
};

// The picture the server pushes to every client.
struct SharedImageState {
    QString ImageKey; // key last announced ("no": none)
    QString ShownImageKey; // key last shown
    double ImageFetchCounter = 0; // makes each download URL unique
    bool ShowRunning = false; // a show is under way: another returns at once
};

// What the client knows of the server between requests.
struct ServerState {
    QString RestFlag; // "/rest.txt" as last read; a failed read keeps it

    // Whether the server still answers at all: requests that got an answer
    // (any status, an empty body included) and when the last one did, on the
    // monotonic clock. The fetch layer counts; the match's polls watch.
    std::uint64_t AnsweredRequests = 0;
    std::chrono::nanoseconds LastAnswerAt { 0 };
};

// The windows of the client. The application layer makes them (each on
// first use) and wires their clicks and ticks to the operations. The core
// knows a window only as a Qt object of some class: it names none of them,
// and each layer above asks for the class it draws with.
class ScreenHost {
public:
    virtual ~ScreenHost() = default;
    // The window of that class, made (loaded) when first asked for.
    virtual QObject& Window(const QMetaObject& type) = 0;
    // Whether the window of that class has been made.
    virtual bool HasWindow(const QMetaObject& type) const = 0;
};

// The whole state of one running client: the shared variables under their
// own names, grouped by subsystem, the platform services and the windows.
// Every operation takes it by reference; there is no global state, so each
// test builds a fresh one.
class Client {
public:
    explicit Client(Platform platform, ClientOptions options = {});
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    SessionState session;
    RegistrationState registration;
    MatchState match;
    ScheduleState schedule;
    SharedImageState sharedImage;
    ServerState server;

    const ClientOptions& options() const { return options_; }

    // The state file: AppFolder + "/" + kStateFileName.
    QString StateFile() const;

    // --- platform services ---------------------------------------------------
    Http& http() { return *platform_.http; }
    Clock& clock() { return *platform_.clock; }
    const Clock& clock() const { return *platform_.clock; }
    Mounts& mounts() { return *platform_.mounts; }
    Dialogs& dialogs() { return *platform_.dialogs; }
    SoundCommands& sounds() { return *platform_.sounds; }
    StreamPlayer& player() { return *platform_.player; }

    // --- the player's own record ---------------------------------------------
    // The match tells it every card; without one set, nothing is recorded.
    MatchRecorder& recorder() { return *recorder_; }
    void SetRecorder(std::unique_ptr<MatchRecorder> recorder);

    // --- windows -------------------------------------------------------------
    // Each window is created (loaded) when first touched and afterwards only
    // hidden and shown. A QApplication must exist before the first use.
    // Window is a window class of the layers above (c.window<MainWindow>()).
    void SetScreens(std::unique_ptr<ScreenHost> screens);
    template <typename Window> Window& window()
    {
        return static_cast<Window&>(screens_->Window(Window::staticMetaObject));
    }
    template <typename Window> bool HasWindow() const
    {
        return screens_ && screens_->HasWindow(Window::staticMetaObject);
    }

private:
    Platform platform_;
    ClientOptions options_;
    std::unique_ptr<ScreenHost> screens_;
    std::unique_ptr<MatchRecorder> recorder_;
};

} // namespace tsukikage
