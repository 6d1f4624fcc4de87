/*
 * Builds the window host of a client: Windows answers ScreenHost requests by class, creating each
 * window on its first request and connecting its signals at that moment to the free operations
 * that take the Client. Window creates a window, while HasWindow only looks. The host also owns
 * the request-wait screen and registers it with the client's HTTP service for its whole life.
 * MakeClient builds the Client first and then hands it this host, so every window works on that
 * one Client.
 */
#include "app/Windows.h"

#include "app/Startup.h"
#include "identity/Registration.h"
#include "match/Claims.h"
#include "match/Entry.h"
#include "match/InitialScreen.h"
#include "match/ReadingAudio.h"
#include "match/ServerRest.h"
#include "record/Record.h"
#include "record/RecordWindow.h"
#include "results/Results.h"
#include "schedule/Schedule.h"
#include "screens/CardMeanings.h"
#include "screens/CompactWindow.h"
#include "screens/ExplanationWindow.h"
#include "screens/InfoScreens.h"
#include "screens/MainScreen.h"
#include "screens/MainWindow.h"
#include "screens/MessageWindow.h"
#include "screens/RequestWaitScreen.h"
#include "screens/ResultsWindow.h"
#include "screens/SplashWindow.h"
#include "sharedimage/SharedImage.h"

namespace tsukikage {

namespace {

// The windows of one client. Each is made when first touched; making it
// connects its signals to the operations that serve them.
class Windows final : public ScreenHost {
public:
    // The quit test reads main_ without making the main window, so no control counts as the quit
    // button before that window exists. The lambda captures this, which is why the destructor
    // unregisters the wait screen before anything else.
    explicit Windows(Client& c)
        : c_(c)
        , requestWait_(std::make_unique<RequestWaitScreen>(
              [this](const QWidget* control) { return main_ && main_->IsQuitButton(control); }))
    {
        // While a request waits, the windows repaint and "終了" ends the client.
        c_.http().SetRequestWait(requestWait_.get());
    }

    // Unregistering comes first so that the HTTP service keeps no pointer to requestWait_, which
    // is destroyed only after this body, along with the other members.
    ~Windows() override
    {
        c_.http().SetRequestWait(nullptr);
        // The message window and the secondary windows go before the main screen.
        record_.reset();
        messageWindow_.reset();
        results_.reset();
        compact_.reset();
        explanation_.reset();
        main_.reset();
        splash_.reset();
    }

    SplashWindow& splashWindow()
    {
        if (!splash_) {
            splash_ = std::make_unique<SplashWindow>();
            // Every hide of the splash emits Hidden and so runs ShowMainScreen, including the hide
            // at the end of SplashLoad. Connecting here attaches the handler once, when the splash
            // is made.
            QObject::connect(splash_.get(), &SplashWindow::Hidden, [this] { ShowMainScreen(c_); });
        }
        return *splash_;
    }

    MainWindow& mainWindow()
    {
        if (!main_) {
            // The main window is given the platform clock; it is wired below once, at creation.
            main_ = std::make_unique<MainWindow>(c_.clock());
            WireMainScreen(*main_);
        }
        return *main_;
    }

    ResultsWindow& resultsWindow()
    {
        if (!results_) {
            results_ = std::make_unique<ResultsWindow>();
            // FillResults runs on every activation, not only the first, so the results are filled
            // again each time the window comes forward.
            QObject::connect(results_.get(), &ResultsWindow::Activated, [this] { FillResults(c_); });
            QObject::connect(results_.get(), &ResultsWindow::ClosePressed, [this] { CloseResults(c_); });
            QObject::connect(results_.get(), &ResultsWindow::RecordPressed, [this] { OpenRecordWindow(c_); });
        }
        return *results_;
    }

    ExplanationWindow& explanationWindow()
    {
        if (!explanation_) {
            explanation_ = std::make_unique<ExplanationWindow>();
            QObject::connect(
                explanation_.get(), &ExplanationWindow::BackPressed, [this] { CloseCardExplanation(c_); });
        }
        return *explanation_;
    }

    CompactWindow& compactWindow()
    {
        if (!compact_) {
            compact_ = std::make_unique<CompactWindow>();
            QObject::connect(
                compact_.get(), &CompactWindow::BackPressed, [this] { ReturnFromPictureScreen(c_); });
        }
        return *compact_;
    }

    MessageWindow& messageWindow()
    {
        if (!messageWindow_) {
            messageWindow_ = std::make_unique<MessageWindow>();
            QObject::connect(
                messageWindow_.get(), &MessageWindow::OkPressed, [this] { MessageWindowOk(c_); });
        }
        return *messageWindow_;
    }

    RecordWindow& recordWindow()
    {
        if (!record_) {
            record_ = std::make_unique<RecordWindow>();
            QObject::connect(record_.get(), &RecordWindow::CsvPressed, [this] { ExportRecord(c_); });
            QObject::connect(record_.get(), &RecordWindow::ClosePressed, [this] { CloseRecordWindow(c_); });
        }
        return *record_;
    }

    // Dispatch compares QMetaObject addresses, so only the exact window classes match; a subclass
    // has its own meta-object and does not. A class missing from the table ends the program
    // through qFatal, so a new window type needs a branch here and one in HasWindow.
    QObject& Window(const QMetaObject& type) override
    {
        if (&type == &SplashWindow::staticMetaObject)
            return splashWindow();
        if (&type == &MainWindow::staticMetaObject)
            return mainWindow();
        if (&type == &ResultsWindow::staticMetaObject)
            return resultsWindow();
        if (&type == &ExplanationWindow::staticMetaObject)
            return explanationWindow();
        if (&type == &CompactWindow::staticMetaObject)
            return compactWindow();
        if (&type == &MessageWindow::staticMetaObject)
            return messageWindow();
        if (&type == &RecordWindow::staticMetaObject)
            return recordWindow();
        qFatal("the client has no window of class %s", type.className());
    }

    // Uses the same table as Window but creates nothing, and an unknown class simply yields false.
    // Example: before the first request for the results window, HasWindow of ResultsWindow is
    // false.
    bool HasWindow(const QMetaObject& type) const override
    {
        const QObject* made = nullptr;
        if (&type == &SplashWindow::staticMetaObject)
            made = splash_.get();
        else if (&type == &MainWindow::staticMetaObject)
            made = main_.get();
        else if (&type == &ResultsWindow::staticMetaObject)
            made = results_.get();
        else if (&type == &ExplanationWindow::staticMetaObject)
            made = explanation_.get();
        else if (&type == &CompactWindow::staticMetaObject)
            made = compact_.get();
        else if (&type == &MessageWindow::staticMetaObject)
            made = messageWindow_.get();
        else if (&type == &RecordWindow::staticMetaObject)
            made = record_.get();
        return made != nullptr;
    }

private:
    // The lambdas capture the Client by reference, so the Client must outlive the main window.
    // CloseRequested and QuitRequested both lead to EndClient, and CardPressed passes the pressed
    // slot number through unchanged.
    void WireMainScreen(MainWindow& main)
    {
        Client& c = c_;
        main.SetReadingPlayer(&c.player());
        QObject::connect(&main, &MainWindow::CloseRequested, [&c] { EndClient(c); });
        QObject::connect(&main, &MainWindow::NoticeRequested, [&c] { OpenNotice(c); });
        QObject::connect(&main, &MainWindow::JoinRequested, [&c] { JoinMatch(c); });
        QObject::connect(&main, &MainWindow::InitialScreenRequested, [&c] { ReturnToInitialScreen(c); });
        QObject::connect(&main, &MainWindow::ReadingSignalDue, [&c] { ReadingAudioTick(c); });
        QObject::connect(&main, &MainWindow::SharedImageKeyDue, [&c] { PollSharedImageKey(c); });
        QObject::connect(&main, &MainWindow::SharedImageShowDue, [&c] { SharedImageTick(c); });
        QObject::connect(&main, &MainWindow::StartWaitDue, [&c] { StartWaitTick(c); });
        QObject::connect(&main, &MainWindow::NoticeCloseRequested, [&c] { CloseNotice(c); });
        QObject::connect(&main, &MainWindow::SharedImageRequested, [&c] { ShowSharedImage(c); });
        QObject::connect(&main, &MainWindow::RegistrationRequested, [&c] { RegisterNickname(c); });
        QObject::connect(&main, &MainWindow::QuitRequested, [&c] { EndClient(c); });
        QObject::connect(&main, &MainWindow::CardMeaningsRequested, [&c] { ShowCardMeanings(c); });
        QObject::connect(&main, &MainWindow::RecordRequested, [&c] { OpenRecordWindow(c); });
        QObject::connect(&main, &MainWindow::CompactRequested, [&c] { ShowPictureScreen(c); });
        QObject::connect(&main, &MainWindow::CardPressed, [&c](int slot) { CardPressed(c, slot); });
    }

    Client& c_;
    std::unique_ptr<RequestWaitScreen> requestWait_;
    std::unique_ptr<SplashWindow> splash_;
    std::unique_ptr<MainWindow> main_;
    std::unique_ptr<ResultsWindow> results_;
    std::unique_ptr<ExplanationWindow> explanation_;
    std::unique_ptr<CompactWindow> compact_;
    std::unique_ptr<MessageWindow> messageWindow_;
    std::unique_ptr<RecordWindow> record_;
};

} // namespace

// The Client must exist before Windows is made, because the Windows constructor already calls
// c.http(). SetScreens then takes ownership of the host, so the windows live and die with the
// client.
std::unique_ptr<Client> MakeClient(Platform platform, ClientOptions options)
{
    auto client = std::make_unique<Client>(std::move(platform), std::move(options));
    client->SetScreens(std::make_unique<Windows>(*client));
    return client;
}

} // namespace tsukikage
