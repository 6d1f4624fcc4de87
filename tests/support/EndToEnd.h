#pragma once

// One real client against tsukikage-server in-process, on one test clock
// that the test moves: the installation, the player who presses on the
// board, and the registration through the main screen, for the end-to-end
// tests (test_endtoend, and test_https through nginx). Header-only, like
// GroupServerFixture.h: only the tests that link the server library use it.

#include "app/Startup.h"
#include "core/Client.h"
#include "core/Protocol.h"
#include "core/StateFile.h"
#include "screens/MainWindow.h"
#include "screens/MessageWindow.h"
#include "support/Controls.h"
#include "support/FakeClock.h"
#include "support/GroupServerFixture.h"
#include "support/Installation.h"
#include "support/TestClient.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace tsukikage::test {

inline const QString kNickname = QStringLiteral("つきこ");
inline const QString kYouTook = QStringLiteral("あなたが取りました");
inline const QString kSomeoneTook = QStringLiteral("誰かが取りました");

// The wall time of the test clock's now, for a server clock that starts
// with it.
inline std::chrono::system_clock::time_point WallTimeOf(const FakeClock& clock)
{
    const auto local = std::chrono::floor<std::chrono::seconds>(clock.LocalNow());
    const auto day = std::chrono::floor<std::chrono::days>(local);
    const std::chrono::year_month_day date(day);
    const std::chrono::hh_mm_ss time(local - day);
    std::tm tm {};
    tm.tm_year = static_cast<int>(date.year()) - 1900;
    tm.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
    tm.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
    tm.tm_hour = static_cast<int>(time.hours().count());
    tm.tm_min = static_cast<int>(time.minutes().count());
    tm.tm_sec = static_cast<int>(time.seconds().count());
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// A client and the group server it talks to, on one test clock: the
// server's time follows the client's. The installation folder is prepared
// by tsukikage-prepare-state (Prepare) once the server root is known; Start
// prepares it for the server itself and starts the client to the idle
// screen. Every fetch goes to the server for real, the date from the
// server's "/cgi-bin/json".
struct EndToEndInstallation {
    QTemporaryDir folder;
    QString stateFile;
    TestClient t;
    server::SteppedServerClock serverClock;
    std::unique_ptr<RunningServer> server;

    explicit EndToEndInstallation(const server::ServerOptions& options,
        std::chrono::milliseconds roundTrip = std::chrono::milliseconds(20))
        : t(MakeTestClient({ .roundTrip = roundTrip, .client = { .programFolder = folder.path() } }))
        , serverClock(WallTimeOf(*t.clock))
    {
        StartServer(options);
    }

    // A server (again) on the shared clock.
    void StartServer(const server::ServerOptions& options)
    {
        t.clock->SetCompanion({});
        server.reset();
        server = std::make_unique<RunningServer>(options, &serverClock);
        if (!server->ok())
            return;
        const auto clientOrigin = t.clock->Monotonic();
        const auto serverOrigin = serverClock.Now();
        t.clock->SetCompanion([this, clientOrigin, serverOrigin](std::chrono::nanoseconds now) {
            const auto next = server->AdvanceTo(serverOrigin + (now - clientOrigin));
            if (next == server::ServerClock::Steady::time_point::max())
                return std::chrono::nanoseconds::max();
            return clientOrigin + (next - serverOrigin);
        });
    }

    ~EndToEndInstallation() { t.clock->SetCompanion({}); }

    // The kit of the group "demo" at serverRoot, with the group's authority
    // in it when one is given, as the organiser hands it out.
    bool Prepare(const std::string& serverRoot, const QString& groupAuthority = {})
    {
        stateFile
            = PrepareInstallation(folder.path(), QString::fromStdString(serverRoot), QStringLiteral("demo"));
        if (stateFile.isEmpty())
            return false;
        return groupAuthority.isEmpty()
            || QFile::copy(
                groupAuthority, QDir(folder.path()).filePath(QLatin1String(kGroupCertificatesFile)));
    }

    // The kit for the server itself, and the client started on it to the
    // idle screen.
    bool Start() { return server->ok() && Prepare(server->get().ServerRoot()) && SplashLoad(*t); }

    Client& c() { return *t; }
    MainWindow& main() { return t->window<MainWindow>(); }
    FakeClock& clock() { return *t.clock; }
};

// The player presses the card in play on every odd card of the reading
// order, at the loop's first yield after the card comes up (its number goes
// into StatusLine then), and notes what the screen says about each card as
// it shows.
class MatchPlayer : public QObject {
public:
    explicit MatchPlayer(Client& c)
        : c_(c)
    {
        MainWindow& main = c_.window<MainWindow>();
        connect(Control<QLineEdit>(main, "StatusLine"), &QLineEdit::textChanged, this,
            [this](const QString& text) {
                if (!text.isEmpty())
                    QMetaObject::invokeMethod(
                        this, [this] { Look(); }, Qt::QueuedConnection);
            });
        Control<QLineEdit>(main, "TakeResultText")->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const MatchState& m = c_.match;
        if (event->type() == QEvent::Show
            && watched == Control<QLineEdit>(c_.window<MainWindow>(), "TakeResultText") && m.CardNumber >= 1
            && m.CardNumber <= kCardCount) {
            // After the last card the same box says "お待ち下さい。": only
            // the outcomes count.
            const QString shown = Control<QLineEdit>(c_.window<MainWindow>(), "TakeResultText")->text();
            if (shown == kYouTook || shown == kSomeoneTook)
                outcomes.emplace(m.CardNumber, shown);
        }
        return false;
    }

    static bool Presses(int ordinal) { return ordinal % 2 == 1; }

    // Called once per card as it shows, before any press.
    std::function<void(int)> onCard;
    std::map<int, QString> outcomes; // ordinal -> TakeResultText once the card was decided
    std::set<int> pressed; // ordinals pressed on the right slot
    QStringList problems; // what the player could not do

private:
    void Look()
    {
        const MatchState& m = c_.match;
        if (m.MatchPhase != Phase::Match || m.CardNumber < 1 || m.CardNumber > kCardCount)
            return;
        MainWindow& main = c_.window<MainWindow>();
        const int ordinal = m.CardNumber;
        if (onCard && shown_.insert(ordinal).second)
            onCard(ordinal);
        if (!Presses(ordinal) || !looked_.insert(ordinal).second)
            return;
        int slot = 0;
        for (int i = 1; i <= kCardCount && slot == 0; ++i)
            if (m.BoardCards[i] == m.CurrentCardCode)
                slot = i;
        if (slot == 0 || !Control<PictureBox>(main, "BoardSlots", slot)->isVisible()) {
            problems << QStringLiteral("card %1 (ordinal %2) is not on the board")
                            .arg(m.CurrentCardCode)
                            .arg(ordinal);
            return;
        }
        pressed.insert(ordinal);
        QTest::mousePress(Control<PictureBox>(main, "BoardSlots", slot), Qt::LeftButton);
    }

    Client& c_;
    std::set<int> looked_;
    std::set<int> shown_;
};

// A newcomer registers kNickname through the main screen: closes the
// notice, types the nickname into NicknameInput (committed by an input
// method, as Japanese is) and presses "登録", then "Ok" on the message.
// The member number the client stored, or "" (with a failure) when the
// registration went wrong.
inline QString RegisterThroughTheScreen(EndToEndInstallation& app)
{
    MainWindow& main = app.main();
    [&] {
        // The idle screen of a newcomer: the notice and the prompt, no input yet.
        QVERIFY(Control<ClickLabel>(main, "CloseNoticeLabel")->isVisible()
            && Control<PressLabel>(main, "RegistrationPrompt")->isVisible());
        QVERIFY(Control<QLineEdit>(main, "NicknameInput")->isHidden());
        QTest::mouseClick(Control<ClickLabel>(main, "CloseNoticeLabel"), Qt::LeftButton);
        QVERIFY(Control<QLineEdit>(main, "NicknameInput")->isVisible()
            && Control<ClickLabel>(main, "RegisterLabel")->isVisible());
        QTest::mouseClick(Control<QLineEdit>(main, "NicknameInput"), Qt::LeftButton);
        QInputMethodEvent commit;
        commit.setCommitString(kNickname);
        QApplication::sendEvent(Control<QLineEdit>(main, "NicknameInput"), &commit);
        QCOMPARE(Control<QLineEdit>(main, "NicknameInput")->text(), kNickname);
        QTest::mouseClick(Control<ClickLabel>(main, "RegisterLabel"), Qt::LeftButton);

        MessageWindow& window = app.t->window<MessageWindow>();
        QVERIFY(window.isVisible());
        QCOMPARE(Control<QLabel>(window, "MessageLabel")->text(),
            QStringLiteral("ニックネーム登録が済みました。"));
        QVERIFY(Control<QPushButton>(window, "OkButton")->isVisible());
        QTest::mouseClick(Control<QPushButton>(window, "OkButton"), Qt::LeftButton);
        QVERIFY(window.isHidden());
        QVERIFY(Control<QLineEdit>(main, "NicknameInput")->isHidden()
            && Control<ClickLabel>(main, "RegisterLabel")->isHidden());
    }();
    if (QTest::currentTestFailed())
        return {};
    const auto record = ReadNicknameRecord(app.stateFile);
    if (!record.ok() || !record.value.registered)
        return {};
    return record.value.memberNumber;
}

} // namespace tsukikage::test
