#include "app/Windows.h"

#include "app/Startup.h"
#include "identity/Registration.h"
#include "match/Claims.h"
#include "match/Entry.h"
#include "match/ReadingAudio.h"
#include "results/Results.h"
#include "schedule/Schedule.h"
#include "screens/CardMeanings.h"
#include "screens/Form3.h"
#include "screens/Form4.h"
#include "screens/Form7.h"
#include "screens/Form8.h"
#include "screens/Form9.h"
#include "screens/InfoScreens.h"
#include "screens/MainScreen.h"
#include "screens/MessageWindow.h"
#include "screens/Notices.h"
#include "sharedimage/SharedImage.h"

#include <QPushButton>

namespace tsukikage {

namespace {

// The windows of one client. Each is made when first touched; making it
// connects its signals to the operations that serve them.
class Windows final : public ScreenHost {
public:
    explicit Windows(Client& c)
        : c_(c)
    {
    }

    ~Windows() override
    {
        // The message window and the secondary windows go before the main screen.
        messageWindow_.reset();
        form8_.reset();
        form4_.reset();
        form9_.reset();
        form7_.reset();
        form3_.reset();
    }

    Form3& form3() override
    {
        if (!form3_) {
            form3_ = std::make_unique<Form3>();
            QObject::connect(form3_.get(), &Form3::Hidden, [this] { ShowMainScreen(c_); });
        }
        return *form3_;
    }

    Form7& form7() override
    {
        if (!form7_) {
            form7_ = std::make_unique<Form7>(c_.clock());
            WireMainScreen(*form7_);
        }
        return *form7_;
    }

    Form8& form8() override
    {
        if (!form8_) {
            form8_ = std::make_unique<Form8>();
            QObject::connect(form8_->Command1, &QPushButton::clicked, [this] { CloseResults(c_); });
        }
        return *form8_;
    }

    Form9& form9() override
    {
        if (!form9_) {
            form9_ = std::make_unique<Form9>();
            QObject::connect(form9_->Command1, &QPushButton::clicked, [this] { CloseCardExplanation(c_); });
        }
        return *form9_;
    }

    Form4& form4() override
    {
        if (!form4_) {
            form4_ = std::make_unique<Form4>();
            QObject::connect(
                form4_->Command1, &QPushButton::clicked, [this] { ReturnFromPictureScreen(c_); });
        }
        return *form4_;
    }

    MessageWindow& messageWindow() override
    {
        if (!messageWindow_) {
            messageWindow_ = std::make_unique<MessageWindow>();
            QObject::connect(
                messageWindow_->Command1, &QPushButton::clicked, [this] { MessageWindowOk(c_); });
        }
        return *messageWindow_;
    }

    bool HasForm7() const override { return form7_ != nullptr; }
    bool HasForm8() const override { return form8_ != nullptr; }
    bool HasForm9() const override { return form9_ != nullptr; }
    bool HasForm4() const override { return form4_ != nullptr; }
    bool HasMessageWindow() const override { return messageWindow_ != nullptr; }

private:
    void WireMainScreen(Form7& main)
    {
        Client& c = c_;
        main.WindowsMediaPlayer1 = &c.player();
        QObject::connect(&main, &Form7::Activated, [&c] { MainScreenActivated(c); });
        QObject::connect(&main, &Form7::CloseRequested, [&c] { EndClient(c); });
        QObject::connect(main.Label2, &PressLabel::pressed, [&c] { OpenNotice(c); });
        QObject::connect(main.Command1, &QPushButton::clicked, [&c] { JoinMatch(c); });
        QObject::connect(main.Command7, &QPushButton::clicked, [&c] { ReturnToInitialScreen(c); });
        main.Timer2.SetHandler([&c] { ReadingAudioTick(c); });
        main.Timer3.SetHandler([&c] { PollSharedImageKey(c); });
        main.Timer4.SetHandler([&c] { SharedImageTick(c); });
        main.Timer5.SetHandler([&c] { StartWaitTick(c); });
        QObject::connect(main.Label4, &PressLabel::pressed, [&c] { CloseNotice(c); });
        QObject::connect(main.Command3, &QPushButton::clicked, [&c] { ShowSharedImage(c); });
        QObject::connect(main.Label5, &PressLabel::pressed, [&c] { RegisterNickname(c); });
        QObject::connect(main.Command4, &QPushButton::clicked, [&c] { EndClient(c); });
        QObject::connect(main.Command6, &QPushButton::clicked, [&c] { ShowCardMeanings(c); });
        QObject::connect(main.Image6, &PressLabel::pressed, [&c] { ShowPictureScreen(c); });
        for (int i = 1; i <= 44; ++i)
            QObject::connect(main.Image1[i], &PressLabel::pressed, [&c, i] { CardPressed(c, i); });
    }

    Client& c_;
    std::unique_ptr<Form3> form3_;
    std::unique_ptr<Form7> form7_;
    std::unique_ptr<Form8> form8_;
    std::unique_ptr<Form9> form9_;
    std::unique_ptr<Form4> form4_;
    std::unique_ptr<MessageWindow> messageWindow_;
};

} // namespace

std::unique_ptr<Client> MakeClient(Platform platform, ClientOptions options)
{
    auto client = std::make_unique<Client>(std::move(platform), std::move(options));
    client->SetScreens(std::make_unique<Windows>(*client));
    return client;
}

} // namespace tsukikage
