// Nickname registration against a scripted group server: what goes to the
// server and in which order, what the state file holds afterwards, what the
// message window says, and that every attempt that took the lock clears the
// positions and releases it.
#include "core/Client.h"
#include "core/StateFile.h"
#include "identity/Registration.h"
#include "screens/MainWindow.h"
#include "screens/MessageWindow.h"
#include "support/ClientFixture.h"
#include "support/Controls.h"
#include "support/Installation.h"
#include "support/ScriptedServer.h"
#include "support/TestClient.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>

using namespace tsukikage;
using namespace tsukikage::test;
using namespace std::chrono_literals;

namespace {

const QString kPleaseWait = QStringLiteral("　お待ちください");
const QString kRegistered = QStringLiteral("ニックネーム登録が済みました。");
const QString kBusy = QStringLiteral("少し待ってからやり直して下さい");
const QString kTimeOver = QStringLiteral("時間オーバーです。もう一度やり直して下さい");
const QString kTaken = QStringLiteral("既にそのニックネームが使われています。もう一度やり直して下さい");
const QString kAtRestMessage = QStringLiteral("現在の時間、サーバーが無効です。");
const QString kNoNickname = QStringLiteral("ニックネームを入力して下さい。");
const QString kTooLong = QStringLiteral("ニックネームは１０文字以内です。");
const QString kNoMemberNumber = QStringLiteral("会員番号が届きません。もう一度やり直して下さい");

QString NotSaved(StateFileError error)
{
    return QStringLiteral("登録を保存できません。") + DescribeStateFileError(error);
}

ScriptedServer::Answer TextAnswer(std::string body)
{
    ScriptedServer::Answer answer;
    answer.body = std::move(body);
    return answer;
}

using Targets = std::vector<std::string>;

Targets Positions(const std::vector<std::string>& codes)
{
    Targets targets;
    for (size_t p = 0; p < codes.size(); ++p)
        targets.push_back("/nicka/nick" + std::to_string(p + 1) + "/nick" + codes[p] + ".php");
    return targets;
}

// "A1" is gg41gg31.
const Targets kA1Positions = Positions({ "17", "17", "04", "01", "17", "17", "03", "01" });

// Positions 1..40 emptied, then the lock released: how every attempt that
// took the lock ends.
Targets ClearedAndReleased()
{
    Targets targets;
    for (int p = 1; p <= 40; ++p)
        targets.push_back("/nicka/nick" + std::to_string(p) + "/nick00.php");
    targets.push_back("/nicka/busyinclr.php");
    return targets;
}

Targets Concat(std::initializer_list<Targets> parts)
{
    Targets all;
    for (const Targets& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// An unregistered installation, its group server ready to accept any
// nickname with the member counter 12, and the registration controls shown,
// on the test clock.
struct Fixture : ClientFixture {
    // Each request takes 10 ms on the test clock, so the check's poll runs
    // out of time after 801 polls.
    Fixture()
        : ClientFixture(
            { .roundTrip = std::chrono::milliseconds(10), .programFolder = false, .serverRoot = true })
    {
        Install();
        t->session.AppFolder = folder.path();
        server.SetText("//rest.txt", "0");
        server.SetText("/nicka/busyin.dat", "0");
        server.SetText("/nicka/busyin.php", "");
        server.SetText("/nicka/busyinclr.php", "");
        server.SetText("/nicka/checkirai.php", "");
        server.SetText("/nicka/checkirai.dat", "0");
        server.SetText("/nicka/mbr.dat", "0");
        server.SetText("/nicka/mbrnbr.dat", "12");
        for (QWidget* w : Controls())
            w->show();
    }

    MessageWindow& window() { return t->window<MessageWindow>(); }

    // NicknameInput, RegisterLabel, NicknameLimitLabel, RegistrationPrompt and the panel RegistrationPanel.
    std::vector<QWidget*> Controls()
    {
        return { Control<QLineEdit>(main(), "NicknameInput"), Control<ClickLabel>(main(), "RegisterLabel"),
            Control<PressLabel>(main(), "NicknameLimitLabel"),
            Control<PressLabel>(main(), "RegistrationPrompt"),
            Control<PictureBox>(main(), "RegistrationPanel") };
    }

    // Types the nickname and clicks "登録".
    void Register(const QString& nickname)
    {
        Control<QLineEdit>(main(), "NicknameInput")->setText(nickname);
        QTest::mouseClick(Control<ClickLabel>(main(), "RegisterLabel"), Qt::LeftButton);
    }

    // The requests of the registration: the rest flag and everything below
    // "nicka/" (the main screen's timers may poll other paths meanwhile).
    Targets Log() const
    {
        Targets log;
        for (const std::string& target : server.Targets())
            if (target == "//rest.txt" || target.starts_with("/nicka/"))
                log.push_back(target);
        return log;
    }

    void ExpectMessage(const QString& text, bool okVisible)
    {
        QVERIFY(window().isVisible());
        QCOMPARE(Control<QLabel>(window(), "MessageLabel")->text(), text);
        QCOMPARE(Control<QPushButton>(window(), "OkButton")->isVisible(), okVisible);
    }

    // An attempt that ends without a record: the file as it was, no
    // nickname known, the controls still there for another try.
    void ExpectNothingStored(const QByteArray& before)
    {
        QCOMPARE(StateBytes(), before);
        QCOMPARE(c().registration.NicknameCode, QString());
        QCOMPARE(c().registration.MemberNumber, QString());
        for (QWidget* w : Controls())
            QVERIFY2(!w->isHidden(), qPrintable(w->objectName()));
    }
};

} // namespace

class RegistrationTest : public QObject {
    Q_OBJECT

private slots:
    void registersA1();
    void tenCharacterNickname();
    void symbolCodes_data();
    void symbolCodes();
    void memberNumber_data();
    void memberNumber();
    void busyAnswer_data();
    void busyAnswer();
    void attemptsWithoutRecord_data();
    void attemptsWithoutRecord();
    void unwritableStateFile_data();
    void unwritableStateFile();
    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void restFlagEndsProgram();
    void checkPollAcrossMidnight();
    void earlierAttemptsAnswersAreNotReused();
};

void RegistrationTest::registersA1()
{
    Fixture f;
    QVERIFY(!f.stateFile.isEmpty());
    const QByteArray before = f.StateBytes();
    f.c().registration.NicknamePanelFlag = 0;

    // While the registration waits, the window shows "　お待ちください"
    // without "Ok", so it cannot be dismissed.
    QList<bool> okWhileWaiting;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (f.t->HasWindow<MessageWindow>() && f.window().isVisible()
            && Control<QLabel>(f.window(), "MessageLabel")->text() == kPleaseWait)
            okWhileWaiting << Control<QPushButton>(f.window(), "OkButton")->isVisible();
    });
    sampler.start(0);
    f.Register(QStringLiteral("A1"));
    sampler.stop();
    QVERIFY(!okWhileWaiting.isEmpty());
    QVERIFY(!okWhileWaiting.contains(true));

    QCOMPARE(f.Log(),
        Concat({ { "//rest.txt", "/nicka/busyin.dat", "/nicka/busyin.php" }, kA1Positions,
            { "/nicka/checkirai.php", "/nicka/checkirai.dat", "/nicka/mbr.dat", "/nicka/mbrnbr.dat" },
            ClearedAndReleased() }));

    // The record at byte 800, the rest of the marker and the file around it untouched.
    const QByteArray after = f.StateBytes();
    QCOMPARE(after.size(), before.size());
    QCOMPARE(after.mid(799, 55), QByteArray("(00011)gg41gg31\\") + QByteArray(55 - 16, 'i'));
    QCOMPARE(after.left(799), before.left(799));
    QCOMPARE(after.mid(854), before.mid(854));
    const auto record = ReadNicknameRecord(f.stateFile);
    QVERIFY(record.ok() && record.value.registered);
    QCOMPARE(record.value.nicknameCode, QStringLiteral("gg41gg31"));
    QCOMPARE(record.value.memberNumber, QStringLiteral("00011"));

    QCOMPARE(f.c().registration.NicknameCode, QStringLiteral("gg41gg31"));
    QCOMPARE(f.c().registration.MemberNumber, QStringLiteral("00011"));
    QCOMPARE(int(f.c().registration.NicknamePanelFlag), 1);
    for (QWidget* w : f.Controls())
        QVERIFY2(w->isHidden(), qPrintable(w->objectName()));
    f.ExpectMessage(kRegistered, true);
    QCOMPARE(f.t.dialogs->endCount, 0);
}

// Ten characters are the most: 40 positions and a record that fills the
// 48-byte area, with the marker's last seven "i" after it.
void RegistrationTest::tenCharacterNickname()
{
    Fixture f;
    f.Register(QStringLiteral("ＡＢＣＤＥＦＧＨＩＪ"));
    f.ExpectMessage(kRegistered, true);

    const QString code = QStringLiteral("8260826182628263826482658266826782688269");
    std::vector<std::string> codes;
    for (const QChar symbol : code)
        codes.push_back(NicknameSymbolCode(symbol).toStdString());
    QCOMPARE(f.Log(),
        Concat({ { "//rest.txt", "/nicka/busyin.dat", "/nicka/busyin.php" }, Positions(codes),
            { "/nicka/checkirai.php", "/nicka/checkirai.dat", "/nicka/mbr.dat", "/nicka/mbrnbr.dat" },
            ClearedAndReleased() }));
    QCOMPARE(f.StateBytes().mid(799, 55), "(00011)" + code.toLatin1() + "\\iiiiiii");
    QCOMPARE(ReadNicknameRecord(f.stateFile).value.nicknameCode, code);
}

void RegistrationTest::symbolCodes_data()
{
    QTest::addColumn<QChar>("symbol");
    QTest::addColumn<QString>("code");
    QTest::newRow("1") << QChar(u'1') << "01";
    QTest::newRow("9") << QChar(u'9') << "09";
    QTest::newRow("0 after 9") << QChar(u'0') << "10";
    QTest::newRow("A") << QChar(u'A') << "11";
    QTest::newRow("F") << QChar(u'F') << "16";
    QTest::newRow("g") << QChar(u'g') << "17";
    QTest::newRow("h") << QChar(u'h') << "18";
    QTest::newRow("lower-case a is not A") << QChar(u'a') << "00";
    QTest::newRow("upper-case G is not g") << QChar(u'G') << "00";
    QTest::newRow("i is no symbol") << QChar(u'i') << "00";
}

void RegistrationTest::symbolCodes()
{
    QFETCH(QChar, symbol);
    QFETCH(QString, code);
    QCOMPARE(NicknameSymbolCode(symbol), code);
}

void RegistrationTest::memberNumber_data()
{
    QTest::addColumn<QStringList>("counters"); // answers in turn
    QTest::addColumn<QString>("number");
    QTest::newRow("12") << QStringList { "12" } << "00011";
    QTest::newRow("100000") << QStringList { "100000" } << "99999";
    QTest::newRow("1") << QStringList { "1" } << "00000";
    QTest::newRow("blank, digits, CR LF") << QStringList { " 1234\r\n" } << "01233";
    QTest::newRow("third fetch has it") << QStringList { "", "abc", "12" } << "00011";
}

// The member number is the counter minus 1 in five digits; a counter without
// a number is fetched again.
void RegistrationTest::memberNumber()
{
    QFETCH(QStringList, counters);
    QFETCH(QString, number);
    Fixture f;
    std::vector<std::string> answers;
    for (const QString& counter : counters)
        answers.push_back(counter.toStdString());
    f.server.SetSequence("/nicka/mbrnbr.dat", answers);

    f.Register(QStringLiteral("A1"));

    f.ExpectMessage(kRegistered, true);
    QCOMPARE(f.server.CountOf("/nicka/mbrnbr.dat"), int(counters.size()));
    QCOMPARE(f.c().registration.MemberNumber, number);
    QCOMPARE(f.StateBytes().mid(799, 16), "(" + number.toLatin1() + ")gg41gg31\\");
    QCOMPARE(ReadMemberNumberField(f.stateFile).value, number);
}

void RegistrationTest::busyAnswer_data()
{
    QTest::addColumn<QString>("answer"); // "drop": no answer arrives
    QTest::addColumn<bool>("busy");
    QTest::newRow("1: busy") << "1" << true;
    QTest::newRow("1 with a blank: not busy") << "1 " << false;
    QTest::newRow("0") << "0" << false;
    QTest::newRow("10") << "10" << false;
    QTest::newRow("no answer: not busy") << "drop" << false;
}

// Only exactly "1" is busy: then nothing is sent, no lock taken, and the
// input goes away.
void RegistrationTest::busyAnswer()
{
    QFETCH(QString, answer);
    QFETCH(bool, busy);
    Fixture f;
    if (answer == QLatin1String("drop"))
        f.server.SetDropped("/nicka/busyin.dat");
    else
        f.server.SetText("/nicka/busyin.dat", answer.toStdString());
    const QByteArray before = f.StateBytes();

    f.Register(QStringLiteral("A1"));

    if (!busy) {
        f.ExpectMessage(kRegistered, true);
        QCOMPARE(f.server.CountOf("/nicka/busyin.php"), 1);
        return;
    }
    QCOMPARE(f.Log(), (Targets { "//rest.txt", "/nicka/busyin.dat" }));
    f.ExpectMessage(kBusy, true);
    QCOMPARE(f.StateBytes(), before);
    QCOMPARE(f.c().registration.NicknameCode, QString());
    QVERIFY(Control<QLineEdit>(f.main(), "NicknameInput")->isHidden());
    QVERIFY(Control<ClickLabel>(f.main(), "RegisterLabel")->isHidden());
    QVERIFY(Control<PressLabel>(f.main(), "NicknameLimitLabel")->isHidden());
    QVERIFY(!Control<PressLabel>(f.main(), "RegistrationPrompt")->isHidden());
}

void RegistrationTest::attemptsWithoutRecord_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("answer"); // "drop": no answer arrives
    QTest::addColumn<QString>("message");
    QTest::newRow("taken") << "/nicka/mbr.dat"
                           << "1" << kTaken;
    QTest::newRow("check never done") << "/nicka/checkirai.dat"
                                      << "1" << kTimeOver;
    QTest::newRow("check done with a blank is not done") << "/nicka/checkirai.dat"
                                                         << "0 " << kTimeOver;
    QTest::newRow("check never answers") << "/nicka/checkirai.dat"
                                         << "drop" << kTimeOver;
    QTest::newRow("counter empty") << "/nicka/mbrnbr.dat"
                                   << "" << kNoMemberNumber;
    QTest::newRow("counter junk") << "/nicka/mbrnbr.dat"
                                  << "<html>Not Found</html>" << kNoMemberNumber;
    QTest::newRow("counter 0") << "/nicka/mbrnbr.dat"
                               << "0" << kNoMemberNumber;
    QTest::newRow("counter with a fraction") << "/nicka/mbrnbr.dat"
                                             << "12.5" << kNoMemberNumber;
    QTest::newRow("counter beyond five digits") << "/nicka/mbrnbr.dat"
                                                << "100001" << kNoMemberNumber;
    QTest::newRow("counter never answers") << "/nicka/mbrnbr.dat"
                                           << "drop" << kNoMemberNumber;
}

// Every outcome after the lock that stores nothing: its message with "Ok",
// the file unregistered, positions 1..40 cleared and the lock released last.
void RegistrationTest::attemptsWithoutRecord()
{
    QFETCH(QString, path);
    QFETCH(QString, answer);
    QFETCH(QString, message);
    Fixture f;
    if (answer == QLatin1String("drop"))
        f.server.SetDropped(path.toStdString());
    else
        f.server.SetText(path.toStdString(), answer.toStdString());
    const QByteArray before = f.StateBytes();

    f.Register(QStringLiteral("A1"));

    f.ExpectMessage(message, true);
    f.ExpectNothingStored(before);
    const Targets log = f.Log();
    const Targets sent = Concat({ { "//rest.txt", "/nicka/busyin.dat", "/nicka/busyin.php" }, kA1Positions,
        { "/nicka/checkirai.php", "/nicka/checkirai.dat" } });
    QVERIFY(log.size() >= sent.size() + 41);
    QCOMPARE(Targets(log.begin(), log.begin() + sent.size()), sent);
    QCOMPARE(Targets(log.end() - 41, log.end()), ClearedAndReleased());
    QCOMPARE(f.server.CountOf("/nicka/busyinclr.php"), 1);

    // What was asked between the check and the clearing.
    const int counterFetches = f.server.CountOf("/nicka/mbrnbr.dat");
    if (message == kTimeOver) {
        QCOMPARE(f.server.CountOf("/nicka/mbr.dat"), 0);
        QCOMPARE(counterFetches, 0);
        // The poll ran its 8 seconds back to back: 801 polls of 10 ms.
        QCOMPARE(f.server.CountOf("/nicka/checkirai.dat"), 801);
    } else if (message == kTaken) {
        QCOMPARE(counterFetches, 0);
    } else {
        QCOMPARE(counterFetches, 3);
    }
}

void RegistrationTest::unwritableStateFile_data()
{
    QTest::addColumn<bool>("readOnly"); // else the file is moved away while registering
    QTest::addColumn<int>("error"); // StateFileError
    QTest::newRow("read-only") << true << int(StateFileError::Unwritable);
    QTest::newRow("moved away") << false << int(StateFileError::Missing);
}

// A record that cannot be stored is no registration: the player is told,
// the server's positions and lock are given back, nothing claims success.
void RegistrationTest::unwritableStateFile()
{
    QFETCH(bool, readOnly);
    QFETCH(int, error);
    Fixture f;
    const QByteArray before = f.StateBytes();
    const QString away = f.stateFile + QStringLiteral(".away");
    if (readOnly) {
        QFile::setPermissions(
            f.stateFile, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        QFile probe(f.stateFile);
        if (probe.open(QIODevice::ReadWrite))
            QSKIP("a read-only file is still writable for this user (root)");
    } else {
        const QString file = f.stateFile;
        f.server.SetCallback("/nicka/mbrnbr.dat", [file, away](const ScriptedServer::Request&) {
            QFile::rename(file, away);
            return TextAnswer("12");
        });
    }

    f.Register(QStringLiteral("A1"));

    if (!readOnly) {
        QVERIFY(!QFile::exists(f.stateFile));
        QVERIFY(QFile::rename(away, f.stateFile));
    }
    f.ExpectMessage(NotSaved(StateFileError(error)), true);
    f.ExpectNothingStored(before);
    const Targets log = f.Log();
    QVERIFY(log.size() > 41);
    QCOMPARE(Targets(log.end() - 42, log.end()), Concat({ { "/nicka/mbrnbr.dat" }, ClearedAndReleased() }));
}

void RegistrationTest::refusedBeforeSending_data()
{
    QTest::addColumn<QString>("nickname");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << QString() << kNoNickname;
    QTest::newRow("blanks") << "   " << kNoNickname;
    QTest::newRow("ideographic spaces") << "　　" << kNoNickname;
    QTest::newRow("tab") << "\t" << kNoNickname;
    QTest::newRow("eleven characters") << "あいうえおかきくけこさ" << kTooLong;
}

// A nickname that cannot be registered is refused before any request.
void RegistrationTest::refusedBeforeSending()
{
    QFETCH(QString, nickname);
    QFETCH(QString, message);
    Fixture f;
    // The box takes ten characters; a longer text can still be set by a program.
    Control<QLineEdit>(f.main(), "NicknameInput")->setMaxLength(100);
    const QByteArray before = f.StateBytes();

    f.Register(nickname);

    QCOMPARE(Control<QLineEdit>(f.main(), "NicknameInput")->text(), nickname);
    QVERIFY(f.server.Targets().empty());
    f.ExpectMessage(message, true);
    f.ExpectNothingStored(before);
}

// A server at rest: the message, two seconds, the end of the program; nothing
// else is sent and the "Ok" button stays as it was.
void RegistrationTest::restFlagEndsProgram()
{
    Fixture f;
    f.server.SetText("//rest.txt", "1\r\n");
    f.window().SetOkVisible(false);
    const QByteArray before = f.StateBytes();
    const auto started = f.c().clock().Monotonic();

    f.Register(QStringLiteral("A1"));

    QVERIFY(f.c().clock().Monotonic() - started > 2s);
    QCOMPARE(f.t.dialogs->endCount, 1);
    QCOMPARE(f.t.dialogs->lastExitStatus, kExitNormal);
    QCOMPARE(f.Log(), Targets { "//rest.txt" });
    f.ExpectMessage(kAtRestMessage, false);
    QCOMPARE(f.StateBytes(), before);
}

// The 8 seconds of the check poll are measured on the seconds-since-midnight
// clock; a poll that starts at 23:59:58 still ends 8 seconds later.
void RegistrationTest::checkPollAcrossMidnight()
{
    Fixture f;
    f.t.clock->SetTimeOfDay(23, 59, 58);
    // Never done within the limit. Long after it (100 s on the client's
    // clock) the check reports done, so a poll that missed the limit ends
    // with another message instead of hanging the test.
    FakeClock& clock = *f.t.clock;
    std::atomic<bool> started = false;
    std::atomic<long long> first = 0;
    f.server.SetCallback("/nicka/checkirai.dat", [&](const ScriptedServer::Request&) {
        if (!started.exchange(true))
            first = clock.Monotonic().count();
        return TextAnswer(clock.Monotonic() - std::chrono::nanoseconds(first.load()) > 100s ? "0" : "1");
    });
    const auto begun = f.c().clock().Monotonic();

    f.Register(QStringLiteral("A1"));

    f.ExpectMessage(kTimeOver, true);
    // The half-second wait before the poll, then the poll's 8 seconds.
    const auto elapsed = f.c().clock().Monotonic() - begun;
    QVERIFY(elapsed > 8500ms);
    // Past midnight: the time of day is less than what passed since 23:59:58.
    QVERIFY(f.c().clock().SecondsSinceMidnight() < std::chrono::duration<double>(elapsed).count());
    QCOMPARE(f.server.CountOf("/nicka/mbr.dat"), 0);
    const Targets log = f.Log();
    QCOMPARE(Targets(log.end() - 41, log.end()), ClearedAndReleased());
}

// Each attempt asks the server afresh: answers kept from an earlier attempt
// (the check done, a member counter) stand for nothing when a fetch of this
// attempt fails.
void RegistrationTest::earlierAttemptsAnswersAreNotReused()
{
    Fixture f;
    const QByteArray before = f.StateBytes();
    f.server.SetText("/nicka/mbr.dat", "1");
    f.Register(QStringLiteral("A1"));
    f.ExpectMessage(kTaken, true);

    // The check poll now gets no answer: time over, not "taken" again.
    f.server.SetDropped("/nicka/checkirai.dat");
    f.Register(QStringLiteral("B2"));
    f.ExpectMessage(kTimeOver, true);

    // A counter fetched, then the record failed; the next counter fetch gets
    // no answer: no member number, not the earlier one.
    f.server.SetText("/nicka/checkirai.dat", "0");
    f.server.SetText("/nicka/mbr.dat", "0");
    const QString file = f.stateFile;
    const QString away = f.stateFile + QStringLiteral(".away");
    f.server.SetCallback("/nicka/mbrnbr.dat", [file, away](const ScriptedServer::Request&) {
        QFile::rename(file, away);
        return TextAnswer("12");
    });
    f.Register(QStringLiteral("C3"));
    f.ExpectMessage(NotSaved(StateFileError::Missing), true);
    QVERIFY(QFile::rename(away, f.stateFile));
    f.server.SetDropped("/nicka/mbrnbr.dat");
    f.Register(QStringLiteral("C3"));
    f.ExpectMessage(kNoMemberNumber, true);
    f.ExpectNothingStored(before);

    // And the controls still serve a last, good attempt.
    f.server.SetText("/nicka/mbrnbr.dat", "40");
    f.Register(QStringLiteral("C3"));
    f.ExpectMessage(kRegistered, true);
    QCOMPARE(ReadNicknameRecord(f.stateFile).value.memberNumber, QStringLiteral("00039"));
    QCOMPARE(f.server.CountOf("/nicka/busyin.php"), 5);
    QCOMPARE(f.server.CountOf("/nicka/busyinclr.php"), 5);
}

QTEST_MAIN(RegistrationTest)
#include "test_registration.moc"
