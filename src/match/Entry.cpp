#include "match/Entry.h"

#include "core/CardLists.h"
#include "core/Client.h"
#include "core/LeadingNumber.h"
#include "core/Protocol.h"
#include "core/ReentryGuard.h"
#include "core/StateFile.h"
#include "match/ReadingLoop.h"
#include "match/ServerRest.h"
#include "match/ServerWatch.h"
#include "net/Fetch.h"
#include "net/ServerTextCodec.h"
#include "record/Record.h"
#include "screens/CardMeanings.h"
#include "screens/MainScreen.h"
#include "screens/MainWindow.h"
#include "screens/ScreenStates.h"
#include "screens/SplashWindow.h"
#include "util/Wait.h"

#include <QCoreApplication>

namespace tsukikage {

namespace {

// A refusal, shown in a message box.
bool Refuse(Client& c, const char* message)
{
    c.dialogs().ShowMessage(QString::fromUtf8(message));
    return false;
}

// A card list, requested until an answer arrives ("xyz" counts as none);
// parsed when long enough. False when the server went silent meanwhile.
bool LoadCardList(Client& c, std::optional<QString> (*fetch)(Client&), CardList& cards)
{
    ServerWatch watch(c);
    QString answer = QLatin1String(words::kNoCardList);
    for (;;) {
        watch.StartPass();
        if (auto received = fetch(c))
            answer = *received;
        if (answer != QLatin1String(words::kNoCardList))
            break;
        if (!watch.FinishPass())
            return false;
    }
    if (answer.size() >= kShortestCardList)
        ParseCardList(answer, cards);
    return true;
}

// Polls "001.txt" until it says "go": again at once while it says
// "neargo", after 10 hundredths otherwise. False when the server went silent.
bool WaitForGo(Client& c)
{
    ServerWatch watch(c);
    for (;;) {
        watch.StartPass();
        const QString signal = FetchGoSignal(c).value_or(QString());
        if (signal == QLatin1String(words::kGo))
            return true;
        if (signal != QLatin1String(words::kNearGo))
            WaitHundredths(c, 10);
        QCoreApplication::processEvents();
        if (!watch.FinishPass())
            return false;
    }
}

// Lays out the card faces: face set 1 the "e.jpg" pictures, 0 or no number
// the ".jpg" ones, any other number keeps the pictures as they are. A slot
// whose card number is not a plain number shows no picture.
void LayOutFaces(Client& c, const QString& faceMode)
{
    MainWindow& main = c.window<MainWindow>();
    main.FrameCardSlots();
    const std::optional<double> faceSet = WholeNumber(faceMode);
    QString suffix;
    if (faceSet && *faceSet == 1)
        suffix = QStringLiteral("e.jpg");
    else if (!faceSet || *faceSet == 0)
        suffix = QStringLiteral(".jpg");
    else
        return;
    const QString folder = ImageFolder(c);
    for (int i = 1; i <= kCardCount; ++i) {
        const QString& card = c.match.BoardCards[i];
        if (IsCardNumber(card))
            main.ShowCardFace(i, folder + card + suffix);
        else
            main.ClearCardFace(i);
    }
}

// Admission, first the screen as the entry begins: the timers run, the
// banner and the board go. Then the server's rest flag, the session label,
// the schedule, the participant limit and the member number in the state
// file decide. False when the player was refused (the message shown).
bool Admit(Client& c)
{
    c.registration.NicknamePanelFlag = 1;
    c.match.FaultCardNumber = 0;
    SetMainTimers(c.window<MainWindow>(), true);
    ApplyScreenState(c, kEntryBegun);

    if (EndIfServerAtRest(c))
        return false;

    const QString sessionLabel = FetchSessionLabel(c).value_or(QString());
    // This group is admitted to every session.
    if (c.session.GroupId == QLatin1String(kEverySessionGroup))
        c.session.GroupSessionLabel = sessionLabel;
    if (c.session.GroupSessionLabel != sessionLabel && sessionLabel != QLatin1String(words::kEverySession)) {
        c.window<SplashWindow>().hide();
        return Refuse(c, kNotThisSession);
    }

    if (c.schedule.NotInService)
        return Refuse(c, kInPreparation);

    RegisterParticipant(c);
    if (ParticipantNumber(FetchParticipantRecord(c).value_or(QString())) > 499)
        return Refuse(c, kTooManyPlayers);

    const StateResult<QString> memberField = ReadMemberNumberField(c);
    if (!memberField.ok() || memberField.value < QLatin1String("00000")
        || memberField.value > QString::number(kHighestMemberNumber)) {
        Refuse(c, kBadNickname);
        ApplyScreenState(c, kRegistrationOffered);
        return false;
    }
    return true;
}

// The admitted player's name shows; the start flag says whether the session
// is open ("Onn").
bool SessionOpen(Client& c)
{
    MatchState& m = c.match;
    m.PlayerName = DecodeServerText(c.registration.NicknameCode);
    c.window<MainWindow>().SetPlayerName(
        QStringLiteral("あなたの名前は \n") + m.PlayerName + QStringLiteral(" です"));
    ApplyScreenState(c, kPlayerAdmitted);

    m.VenueText = FetchVenueText(c).value_or(QString());

    const QString startFlag = FetchStartFlag(c).value_or(QString());
    WaitHundredths(c, 30);
    if (!startFlag.contains(QLatin1String(words::kSessionOpen)))
        return false;
    c.window<MainWindow>().ClearStatusLine();
    return true;
}

// Lists and go: the board's cards and the reading order, then the go
// signal; from here a press on a card claims it. False when the server
// went silent.
bool LoadListsAndAwaitGo(Client& c)
{
    MatchState& m = c.match;
    if (!LoadCardList(c, FetchBoardList, m.BoardCards) || !LoadCardList(c, FetchReadingList, m.ReadingOrder))
        return false;
    m.MatchPhase = Phase::Match;
    return WaitForGo(c);
}

// Lay-out: the board in play with the card faces; the timers go off, as
// the reading loop polls by itself.
void LayOutMatchBoard(Client& c)
{
    MainWindow& main = c.window<MainWindow>();
    main.ClearSharedPicture();
    const QString faceMode = FetchFaceMode(c).value_or(QString());
    ApplyScreenState(c, kBoardInPlay);
    LayOutFaces(c, faceMode);

    c.match.VenueText = FetchVenueText(c).value_or(QString());
    main.ParkFocus();
    SetMainTimers(main, false);
}

// Play: the entry is announced once until the next time over, and the
// reading loop runs the match to its end.
void Play(Client& c)
{
    MatchState& m = c.match;
    if (!m.EntryAnnounced)
        AnnounceEntry(c);
    m.EntryAnnounced = true;

    m.CardNumber = 0;
    RunReadingLoop(c);
}

// A join that did not get the player into a match leaves the idle screen,
// where the record may be opened again.
void RecordBackOnIdleScreen(Client& c)
{
    if (c.match.MatchPhase == Phase::Initial)
        ApplyScreenState(c, kRecordOffered);
}

} // namespace

JoinResult JoinMatch(Client& c)
{
    // The restart signal, the notice close and the shared picture can each
    // start a join while one is waiting for the start: one is enough.
    const ReentryGuard running(c.match.EntryRunning);
    if (!running)
        return JoinResult::AlreadyRunning;

    PutRecordAway(c);
    if (!Admit(c)) {
        RecordBackOnIdleScreen(c);
        return JoinResult::Refused;
    }
    if (!SessionOpen(c)) {
        RecordBackOnIdleScreen(c);
        return JoinResult::NotOpen;
    }
    if (!LoadListsAndAwaitGo(c)) {
        EndMatchEarly(c, MatchEnd::ServerSilent, false);
        return JoinResult::Played;
    }
    LayOutMatchBoard(c);
    Play(c);
    return JoinResult::Played;
}

} // namespace tsukikage
