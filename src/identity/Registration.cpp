#include "identity/Registration.h"

#include "core/Client.h"
#include "core/LeadingNumber.h"
#include "core/Protocol.h"
#include "core/StateFile.h"
#include "match/ServerRest.h"
#include "net/Fetch.h"
#include "net/ServerTextCodec.h"
#include "screens/MainWindow.h"
#include "screens/MessageWindow.h"
#include "screens/ScreenStates.h"
#include "util/Wait.h"

#include <cmath>

namespace tsukikage {

namespace {

const QString kPleaseWait = QStringLiteral("　お待ちください");
const QString kBusy = QStringLiteral("少し待ってからやり直して下さい");
const QString kTimeOver = QStringLiteral("時間オーバーです。もう一度やり直して下さい");
const QString kTaken = QStringLiteral("既にそのニックネームが使われています。もう一度やり直して下さい");
const QString kRegistered = QStringLiteral("ニックネーム登録が済みました。");
const QString kNoNickname = QStringLiteral("ニックネームを入力して下さい。");
const QString kTooLong = QStringLiteral("ニックネームは１０文字以内です。");
const QString kNoMemberNumber = QStringLiteral("会員番号が届きません。もう一度やり直して下さい");

QString NotSaved(StateFileError error)
{
    return QStringLiteral("登録を保存できません。") + DescribeStateFileError(error);
}

// Ten characters encode to 40 symbols: the server's 40 positions and the
// 48 bytes of the state file's record.
constexpr qsizetype kMaximumNicknameLength = 10;
constexpr int kNicknamePositions = 40;

constexpr double kCheckLimitSeconds = 8;
constexpr double kSecondsPerDay = 24 * 60 * 60;
constexpr int kMemberCounterAttempts = 3;

void Say(MessageWindow& window, const QString& text, bool okVisible)
{
    window.SetMessage(text);
    window.SetOkVisible(okVisible);
    window.ShowWindow();
}

// Every path that took the lock ends here, so no position keeps a symbol of
// this attempt and the next client may register.
void ClearPositionsAndReleaseLock(Client& c)
{
    for (int p = 1; p <= kNicknamePositions; ++p)
        ClearNicknameSlot(c, p);
    ReleaseRegistrationLock(c);
}

// An attempt that took the lock and stores nothing: the controls stay, so
// the player can try again.
void FailAfterLock(Client& c, const QString& message)
{
    Say(c.window<MessageWindow>(), message, true);
    c.registration.NicknameCode.clear();
    ClearPositionsAndReleaseLock(c);
}

// Seconds since t0 on the seconds-since-midnight clock, which restarts at 0
// at midnight: a negative difference means the day turned meanwhile.
double SecondsSince(const Clock& clock, double t0)
{
    double elapsed = clock.SecondsSinceMidnight() - t0;
    if (elapsed < 0)
        elapsed += kSecondsPerDay;
    return elapsed;
}

// Polls back to back, without yielding, until the server reports the check
// done ("0"); false once the limit has passed without that. Only an answer
// of this attempt counts: a failed poll is not done.
bool AwaitNicknameCheck(Client& c)
{
    const double t0 = c.clock().SecondsSinceMidnight();
    for (;;) {
        if (FetchNicknameCheckState(c).value_or(QString()) == QLatin1String("0"))
            return true;
        if (SecondsSince(c.clock(), t0) > kCheckLimitSeconds)
            return false;
    }
}

// The new member's number, fetched again a few times while the counter gives
// none; empty when it never does.
QString FetchMemberNumber(Client& c)
{
    for (int attempt = 1;; ++attempt) {
        // A failed fetch gives no number, never an older counter's.
        const QString number = MemberNumberFromCounter(FetchMemberCounter(c).value_or(QString()));
        if (!number.isEmpty() || attempt == kMemberCounterAttempts)
            return number;
        WaitHundredths(c, 50);
    }
}

} // namespace

QString NicknameSymbolCode(QChar symbol)
{
    const int code = symbol.unicode() < 0x80 ? NicknameCodeOf(symbol.toLatin1()) : 0;
    return QStringLiteral("%1").arg(code, 2, 10, QLatin1Char('0'));
}

QString MemberNumberFromCounter(const QString& memberCounter)
{
    const double counter = LeadingNumber(memberCounter);
    if (!(counter >= 1 && counter <= kHighestMemberNumber + 1) || counter != std::floor(counter))
        return {};
    return QString::number(static_cast<int>(counter) - 1)
        .rightJustified(kMemberNumberDigits, QLatin1Char('0'));
}

void RegisterNickname(Client& c)
{
    MainWindow& main = c.window<MainWindow>();
    MessageWindow& window = c.window<MessageWindow>();
    const QString typed = main.TypedNickname();

    // Refused before anything reaches the server: a nameless member helps
    // nobody, and a longer name would not fit the positions or the record.
    if (typed.trimmed().isEmpty()) {
        Say(window, kNoNickname, true);
        return;
    }
    if (typed.size() > kMaximumNicknameLength) {
        Say(window, kTooLong, true);
        return;
    }

    if (EndIfServerAtRest(c))
        return;

    Say(window, kPleaseWait, false);
    const QString code = EncodeServerText(typed);

    // Another client is registering: nothing was sent, no lock was taken. A
    // failed read keeps the flag an earlier attempt read.
    if (const auto busy = FetchRegistrationBusy(c))
        c.registration.RegistrationBusy = *busy;
    if (c.registration.RegistrationBusy == QLatin1String("1")) {
        Say(window, kBusy, true);
        c.registration.NicknameCode.clear();
        ApplyScreenState(c, kRegistrationBusy);
        return;
    }

    TakeRegistrationLock(c);
    for (qsizetype p = 0; p < code.size(); ++p)
        SetNicknameSlot(c, static_cast<int>(p + 1), NicknameSymbolCode(code.at(p)));
    RequestNicknameCheck(c);
    WaitHundredths(c, 50);

    if (!AwaitNicknameCheck(c)) {
        FailAfterLock(c, kTimeOver);
        return;
    }
    // Only this attempt's answer counts: a failed read is not "taken".
    if (FetchNicknameTaken(c).value_or(QString()) == QLatin1String("1")) {
        FailAfterLock(c, kTaken);
        return;
    }

    const QString memberNumber = FetchMemberNumber(c);
    if (memberNumber.isEmpty()) {
        FailAfterLock(c, kNoMemberNumber);
        return;
    }
    if (const StateFileError error = WriteNicknameRecord(c, memberNumber, code);
        error != StateFileError::None) {
        FailAfterLock(c, NotSaved(error));
        return;
    }
    // Only a stored record makes the player registered.
    c.registration.NicknameCode = code;
    c.registration.MemberNumber = memberNumber;

    ClearPositionsAndReleaseLock(c);
    ApplyScreenState(c, kNicknameRegistered);
    window.SetMessage(kRegistered);
    c.registration.NicknamePanelFlag = 1;
    window.SetOkVisible(true);
    window.ShowWindow();
}

} // namespace tsukikage
