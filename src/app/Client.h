#pragma once

#include "platform/SystemPlatform.h"

#include <QString>

#include <cstdint>

namespace tsukikage {

class Form3;
class Form4;
class Form7;
class Form9;
class MessageWindow;

// The whole state of one running client: the shared variables under their
// own names, the fetch layer's answer holders and the platform services.
// Every operation takes it by reference; there is no global state, so each
// test builds a fresh one.
class Client {
public:
    explicit Client(Platform platform);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // --- shared session state ---------------------------------------------
    QString ServerRoot; // absolute URL of the group's folder, ends with "/"
    QString LastResponse; // answer of the latest fetch that stores into it,
                          // or the latest output of the text codec
    QString AppFolder; // folder of the state file, pictures and sounds
    QString GroupId; // the group's folder below "serial/"
    QString GroupWeekdays; // "1" (Sunday) .. "7" (Saturday) digits
    QString GroupSessionLabel; // compared with the session now being played
    QString ServerDate = QStringLiteral("1900/01/01"); // yyyy/mm/dd from the time service
    QString NicknameCode; // the nickname in the server text form, "" = none
    QString MemberNumber; // five digits
    QString PlayerName; // decoded nickname shown in a match
    int16_t MatchPhase = 0; // 0: initial screen, 3: a match is running
    QString ReadingCode; // reading signal with blanks trimmed
    QString LastReadingCode; // reading code last acted on
    QString ReadingSoundFile; // local sound file of the card being read
    QString ImageKey; // shared-image key last announced ("no": none)
    QString ShownImageKey; // shared-image key last shown
    double ImageFetchCounter = 0; // makes each shared-image download URL unique
    int16_t NicknamePanelFlag = 0; // 1: hide Picture2 whenever Form7 becomes active

    // The state file: AppFolder + "/120.rmt".
    QString StateFile() const;

    // --- fetch layer answer holders ----------------------------------------
    QString RequestPath; // relative path read by FetchRelative
    QString RetriedResponse; // answer of FetchRelativeRetrying
    QString RestFlag; // "/rest.txt"
    QString RegistrationBusy; // "nicka/busyin.dat"
    QString NicknameCheckState; // "nicka/checkirai.dat"
    QString NicknameTaken; // "nicka/mbr.dat"
    QString MemberCounter; // "nicka/mbrnbr.dat"
    QString ReadingSignal; // "busyvoice/count.dat"
    QString StartFlag; // "start.dat"
    int16_t TakeCount = 0; // numeric answer of the take counter
    QString NicknameSlot; // parametrise the nickname slot paths
    QString NicknameSymbolCode;
    QString MemberDigitSlot; // "1set".."5set"
    QString MemberDigit; // one character of MemberNumber

    // Absolute URL of the JSON time service asked for today's date.
    QString TimeServiceUrl;

    // --- platform services ---------------------------------------------------
    Http& http() { return *platform_.http; }
    const Clock& clock() const { return *platform_.clock; }
    Mounts& mounts() { return *platform_.mounts; }
    Dialogs& dialogs() { return *platform_.dialogs; }
    SoundCommands& sounds() { return *platform_.sounds; }
    StreamPlayer& player() { return *platform_.player; }

    // --- screens -------------------------------------------------------------
    // Each screen is created (loaded) when first touched and afterwards only
    // hidden and shown. A QApplication must exist before the first use.
    Form3& form3();
    Form7& form7();
    Form9& form9();
    Form4& form4();
    MessageWindow& messageWindow();
    bool HasForm7() const { return form7_ != nullptr; }
    bool HasForm9() const { return form9_ != nullptr; }
    bool HasForm4() const { return form4_ != nullptr; }
    bool HasMessageWindow() const { return messageWindow_ != nullptr; }

private:
    Platform platform_;
    std::unique_ptr<Form3> form3_;
    std::unique_ptr<Form7> form7_;
    std::unique_ptr<Form9> form9_;
    std::unique_ptr<Form4> form4_;
    std::unique_ptr<MessageWindow> messageWindow_;
};

// The built-in time service URL, or TSUKIKAGE_TIME_URL when that is set.
QString DefaultTimeServiceUrl();

} // namespace tsukikage
