#include "match/ReadingLoop.h"

#include "core/CardLists.h"
#include "core/Client.h"
#include "core/LeadingNumber.h"
#include "core/Protocol.h"
#include "match/InitialScreen.h"
#include "match/ReadingAudio.h"
#include "match/ServerWatch.h"
#include "net/Fetch.h"
#include "results/Results.h"
#include "screens/MainScreen.h"
#include "screens/MainWindow.h"
#include "screens/MessageWindow.h"
#include "screens/ScreenStates.h"
#include "util/Wait.h"

#include <QCoreApplication>
#include <QFile>

#include <cmath>

namespace tsukikage {

namespace {

const QString kYouTook = QStringLiteral("あなたが取りました");
const QString kSomeoneTook = QStringLiteral("誰かが取りました");
const QString kPleaseWait = QStringLiteral("お待ち下さい。");

// Cards whose take by the player shows the effect picture when the server
// switches the effect on; compared as text.
bool IsSpecialCard(const QString& card)
{
    static const QStringList special { QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("7"),
        QStringLiteral("11"), QStringLiteral("36") };
    return special.contains(card);
}

// The integer part of the counter's leading number, 0 when it has none.
int CounterValue(const QString& answer)
{
    const double value = std::trunc(LeadingNumber(answer));
    if (!(value > -1e9 && value < 1e9))
        return value > 0 ? 1000000000 : 0;
    return static_cast<int>(value);
}

void ShowOutcome(Client& c, const QString& text, const QColor& colour)
{
    c.window<MainWindow>().SetTakeResult(text, colour);
    ApplyScreenState(c, c.match.CardNumber == kCardCount ? kLastTakeResultShown : kTakeResultShown);
}

// The card in play is decided: recorded, and its reading is not played
// again should it still break before its first sound.
void EndCard(Client& c, MatchRecorder::Outcome outcome)
{
    c.recorder().CardEnded(outcome, c.clock().Monotonic());
    c.player().EndReplays();
}

// Asks the go signal: true when the server has stopped the match.
bool ServerSaysNogo(Client& c)
{
    return FetchGoSignal(c).value_or(QString()) == QLatin1String(words::kNoGo);
}

enum class CardEnd { Next, Results, TimeOver, TimeOverInClaimWait, ServerSilent };

// The counter wait: the reading is polled and the counter read until it
// passes the card in play. The new counter, or nothing when the server went
// silent.
std::optional<int> WaitForNextCard(Client& c)
{
    ServerWatch watch(c);
    for (;;) {
        watch.StartPass();
        ReadingAudioStep(c, 20);
        const int n = CounterValue(FetchCardNumber(c).value_or(QString()));
        QCoreApplication::processEvents();
        if (n > c.match.CardNumber) {
            // The signal read in this pass may be older than the counter: a
            // server that changes both at once between the two reads would
            // otherwise leave the new card silent, as the signal is not
            // polled again until the card is over. One more read makes the
            // signal at least as new as the counter.
            if (n <= kCardCount)
                ReadingAudioStep(c, 20);
            return n;
        }
        if (!watch.FinishPass())
            return std::nullopt;
    }
}

// The player took the card: the member number goes to the server digit by
// digit, and a special card shows its effect over the taken slot.
void TakenByYou(Client& c)
{
    ShowOutcome(c, kYouTook, QColor(255, 0, 0));
    const QString& number = c.registration.MemberNumber;
    for (int place = 1; place <= kMemberNumberDigits; ++place)
        SendMemberDigit(c, place, number.mid(place - 1, 1));
    WaitHundredths(c, 10);
    const std::optional<double> flag = WholeNumber(FetchSpecialCardFlag(c).value_or(QString()));
    const int slot = c.match.ClaimedSlot;
    if (flag && *flag == 1 && IsSpecialCard(c.match.CurrentCardCode) && slot >= 1 && slot <= kCardCount) {
        c.window<MainWindow>().PlaceSpecialCardEffect(slot);
        ApplyScreenState(c, kSpecialCardEffectShown);
        WaitHundredths(c, 100);
        ApplyScreenState(c, kSpecialCardEffectGone);
    }
}

// The claim wait of the card in play: the player's claim goes out in the
// first pass after the press; without one, the take count tells whether
// someone else was first.
CardEnd WaitForTake(Client& c)
{
    MatchState& m = c.match;
    ServerWatch watch(c);
    for (;;) {
        QCoreApplication::processEvents();
        watch.StartPass();
        if (m.ClaimPending == 1) {
            // A number out of range counts as 0, no valid answer.
            const int taken = ReportTake(c).value_or(0);
            if (taken > 1) {
                EndCard(c, MatchRecorder::Outcome::OtherTake);
                ShowOutcome(c, kSomeoneTook, QColor(0, 0, 0));
                WaitHundredths(c, 50);
                return CardEnd::Next;
            }
            if (taken == 1) {
                EndCard(c, MatchRecorder::Outcome::OwnTake);
                TakenByYou(c);
                return CardEnd::Next;
            }
            // No valid answer: the claim goes out again in the next pass.
        } else {
            if (FetchTakeCount(c).value_or(0) > 0) {
                EndCard(c, MatchRecorder::Outcome::OtherTake);
                ShowOutcome(c, kSomeoneTook, QColor(0, 0, 0));
                WaitHundredths(c, 50);
                return CardEnd::Next;
            }
        }
        if (ServerSaysNogo(c))
            return CardEnd::TimeOverInClaimWait;
        if (!watch.FinishPass())
            return CardEnd::ServerSilent;
    }
}

CardEnd PlayCard(Client& c)
{
    MatchState& m = c.match;
    MainWindow& main = c.window<MainWindow>();
    WaitHundredths(c, 10);
    const std::optional<int> counter = WaitForNextCard(c);
    if (!counter)
        return CardEnd::ServerSilent;
    const int n = *counter;
    ApplyScreenState(c, kTakeResultGone);
    if (n > kCardCount)
        return CardEnd::Results;
    WaitHundredths(c, 10);
    m.CardNumber = n;

    // The cards read before leave the board; a jump of the counter takes
    // the skipped cards too.
    for (int j = 1; j < m.CardNumber && j <= kCardCount; ++j)
        for (int k = 1; k <= kCardCount; ++k)
            if (m.BoardCards[k] == m.ReadingOrder[j])
                main.TakeOffBoard(k);

    m.CurrentCardCode = m.ReadingOrder[m.CardNumber];
    c.recorder().CardStarted(m.CardNumber, m.CurrentCardCode.toInt(), c.clock().Monotonic());
    m.ReadingSoundFile = IsCardNumber(m.CurrentCardCode)
        ? c.session.AppFolder + QStringLiteral("/音声/b") + m.CurrentCardCode + QStringLiteral(".mp3")
        : QString();
    main.ShowCardNumber(m.CardNumber);
    if (m.VenueText.contains(QLatin1String(words::kLocalReadings)))
        PlayLocalReading(c);

    if (ServerSaysNogo(c))
        return CardEnd::TimeOver;
    m.ClaimPending = 0;
    ApplyScreenState(c, kTakeResultGone);

    const CardEnd end = WaitForTake(c);
    if (end != CardEnd::Next)
        return end;

    // Card end.
    m.VenueText = FetchVenueText(c).value_or(QString());
    main.ClearStatusLine();
    WaitHundredths(c, 10);
    return n == kCardCount ? CardEnd::Results : CardEnd::Next;
}

void EndWithResults(Client& c)
{
    MainWindow& main = c.window<MainWindow>();
    SetMainTimers(main, false);
    RemoveAllSlots(main);
    QFile::remove(LocalReportFile(c));
    WaitHundredths(c, 50);
    main.SetTakeResultText(kPleaseWait);
    WaitHundredths(c, 600);
    // MatchPhase stays 3 until the results are closed.
    ShowResultsScreen(c);
}

} // namespace

MatchEnd RunReadingLoop(Client& c)
{
    MatchRecorder& record = c.recorder();
    record.MatchStarted(
        { c.session.ServerDate, c.schedule.StartTime, c.session.GroupSessionLabel, c.session.GroupId },
        c.clock().Monotonic());
    for (;;) {
        const CardEnd end = PlayCard(c);
        if (end != CardEnd::Next)
            c.player().EndReplays(); // the match is over, and with it its last card
        switch (end) {
        case CardEnd::Next:
            continue;
        case CardEnd::Results:
            record.MatchEnded(MatchRecorder::End::Results, c.clock().Monotonic());
            EndWithResults(c);
            return MatchEnd::Results;
        case CardEnd::TimeOver:
            record.MatchEnded(MatchRecorder::End::TimeOver, c.clock().Monotonic());
            EndMatchEarly(c, MatchEnd::TimeOver, false);
            return MatchEnd::TimeOver;
        case CardEnd::TimeOverInClaimWait:
            record.MatchEnded(MatchRecorder::End::TimeOver, c.clock().Monotonic());
            EndMatchEarly(c, MatchEnd::TimeOver, true);
            return MatchEnd::TimeOver;
        case CardEnd::ServerSilent:
            record.MatchEnded(MatchRecorder::End::ServerSilent, c.clock().Monotonic());
            EndMatchEarly(c, MatchEnd::ServerSilent, false);
            return MatchEnd::ServerSilent;
        }
    }
}

void EndMatchEarly(Client& c, MatchEnd why, bool duringClaimWait)
{
    MainWindow& main = c.window<MainWindow>();
    RemoveAllSlots(main);
    ApplyScreenState(c, duringClaimWait ? kMatchEndedInClaimWait : kMatchEndedEarly);
    SetMainTimers(main, true);
    ReturnToInitialScreen(c);
    ApplyScreenState(c, kStatusLineGone);
    MessageWindow& window = c.window<MessageWindow>();
    window.SetMessage(
        QString::fromUtf8(why == MatchEnd::ServerSilent ? kServerSilentMessage : kTimeOverMessage));
    c.match.EntryAnnounced = false;
    window.ShowWindow();
}

} // namespace tsukikage
