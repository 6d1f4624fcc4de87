// The organiser's kit: what tsukikage-prepare-state --kit writes, what it
// refuses, where it takes the demo assets from, the group's authority it
// carries, and that a kit put in the player's data folder starts the client
// into the idle screen against the group server.
#include "app/Startup.h"
#include "core/Client.h"
#include "core/Protocol.h"
#include "core/StateFile.h"
#include "screens/MainWindow.h"
#include "screens/SplashWindow.h"
#include "support/Controls.h"
#include "support/GroupServerFixture.h"
#include "support/Installation.h"
#include "support/TestClient.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace tsukikage;
using namespace tsukikage::test;

namespace {

const QString kRoot = QStringLiteral("http://127.0.0.1:8080/karuta/");
// The form of an authority's certificate (the preparer looks at the form
// only; test_https verifies with real ones).
const QByteArray kAuthorityPem
    = "# the group's authority\n-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

Run RunPreparer(const QStringList& arguments,
    const QString& program = BuiltProgram(QStringLiteral("tsukikage-prepare-state")))
{
    QProcess process;
    process.start(program, arguments);
    Run run;
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// A folder of pictures or readings with the given files, each holding its
// own name, so copies can be told apart.
QString MakeSource(const QString& folder, const QStringList& names)
{
    for (const QString& name : names)
        WriteFile(folder + QLatin1Char('/') + name, ("content of " + name).toUtf8());
    return folder;
}

// Every card's face and explanation picture, small but real JPEGs.
void MakeCardPictures(const QString& folder)
{
    QDir().mkpath(folder);
    QImage picture(36, 48, QImage::Format_RGB32);
    for (int card = 1; card <= 44; ++card) {
        picture.fill(QColor(200, 4 * card, 30));
        picture.save(QStringLiteral("%1/%2.jpg").arg(folder).arg(card));
        picture.save(QStringLiteral("%1/%2e.jpg").arg(folder).arg(card));
    }
}

} // namespace

class KitTest : public QObject {
    Q_OBJECT

private slots:
    void kitFromGivenFolders();
    void refusals_data();
    void refusals();
    void demoAssetsBesideTheProgram_data();
    void demoAssetsBesideTheProgram();
    void kitStartsTheClient();
    void kitHoldsTheGroupAuthority();
};

void KitTest::kitFromGivenFolders()
{
    QTemporaryDir work;
    const QString faces = MakeSource(work.filePath(QStringLiteral("faces")),
        { QStringLiteral("1.jpg"), QStringLiteral("1e.jpg"), QStringLiteral("2.jpg") });
    QVERIFY(QDir().mkpath(faces + QStringLiteral("/old"))); // subfolders are not part of the kit
    const QString readings
        = MakeSource(work.filePath(QStringLiteral("readings")), { QStringLiteral("b1.mp3") });
    const QString kit = work.filePath(QStringLiteral("kit"));

    const Run run = RunPreparer({ QStringLiteral("--kit"), kit, QStringLiteral("--server-root"), kRoot,
        QStringLiteral("--group"), QStringLiteral("mygroup"), QStringLiteral("--faces"), faces,
        QStringLiteral("--readings"), readings });
    QCOMPARE(run.exitCode, 0);

    QCOMPARE(Entries(kit),
        (QStringList { QStringLiteral("120.rmt"), QStringLiteral("README.txt"), QStringLiteral("イメージ"),
            QStringLiteral("音声") }));
    const QString state = kit + QStringLiteral("/120.rmt");
    QVERIFY(CheckStateFile(state) == StateFileError::None);
    QCOMPARE(ReadScrambledField(state, kServerRootPosition).value, kRoot);
    QCOMPARE(ReadScrambledField(state, kGroupIdPosition).value, QStringLiteral("mygroup"));
    QVERIFY(!IsNicknameRegistered(state).value);

    QCOMPARE(Entries(kit + QStringLiteral("/イメージ")),
        (QStringList { QStringLiteral("1.jpg"), QStringLiteral("1e.jpg"), QStringLiteral("2.jpg") }));
    QCOMPARE(ReadFile(kit + QStringLiteral("/イメージ/1e.jpg")), QByteArray("content of 1e.jpg"));
    QCOMPARE(Entries(kit + QStringLiteral("/音声")), QStringList { QStringLiteral("b1.mp3") });
    QCOMPARE(ReadFile(kit + QStringLiteral("/音声/b1.mp3")), QByteArray("content of b1.mp3"));

    // The player's README: which group, where the kit goes, how to start.
    const QString readme = QString::fromUtf8(ReadFile(kit + QStringLiteral("/README.txt")));
    for (const QString& part : { QStringLiteral("mygroup"), kRoot, QStringLiteral("~/.local/share/tsukikage"),
             QStringLiteral("120.rmt"), QStringLiteral("ツキカゲ") })
        QVERIFY2(readme.contains(part), qPrintable(part));

    // The gaps are named, the kit is still made.
    QVERIFY2(run.err.contains(QStringLiteral("warning")) && run.err.contains(QStringLiteral("2e.jpg"))
            && run.err.contains(QStringLiteral("b2.mp3")),
        qPrintable(run.err));
    // Nothing left over beside the kit.
    QCOMPARE(Entries(work.path()),
        (QStringList { QStringLiteral("faces"), QStringLiteral("kit"), QStringLiteral("readings") }));
}

void KitTest::refusals_data()
{
    QTest::addColumn<QStringList>("arguments"); // KIT, FACES, READINGS, FILE stand for the paths
    QTest::addColumn<QString>("reason");
    const QStringList common { QStringLiteral("--server-root"), kRoot, QStringLiteral("--group"),
        QStringLiteral("g1"), QStringLiteral("--faces"), QStringLiteral("FACES"),
        QStringLiteral("--readings"), QStringLiteral("READINGS") };
    QTest::newRow("kit folder holds something") << (QStringList { "--kit", "FULL" } + common) << "not empty";
    QTest::newRow("faces is no folder") << (QStringList { "--kit", "KIT", "--server-root", kRoot, "--group",
        "g1", "--faces", "FILE", "--readings", "READINGS" })
                                        << "is not a folder";
    QTest::newRow("bad server root") << (QStringList { "--kit", "KIT", "--server-root", "ftp://x/", "--group",
        "g1", "--faces", "FACES", "--readings", "READINGS" })
                                     << "http";
    QTest::newRow("--faces without --kit") << (common + QStringList { "FILE" }) << "go with --kit";
    QTest::newRow("--kit and FILE") << (QStringList { "--kit", "KIT" } + common + QStringList { "FILE" })
                                    << "either";
    // The group's authority goes to every player: its certificate, never its key.
    QTest::newRow("--ca with a private key")
        << (QStringList { "--kit", "KIT" } + common + QStringList { "--ca", "KEYPEM" }) << "private key";
    QTest::newRow("--ca without a certificate")
        << (QStringList { "--kit", "KIT" } + common + QStringList { "--ca", "FILE" }) << "no certificate";
    QTest::newRow("--ca without --kit")
        << (QStringList { "--server-root", kRoot, "--group", "g1", "--ca", "KEYPEM", "FILE" })
        << "--ca goes with --kit";
}

// A refusal says why, exits 2, makes no kit and leaves a full folder alone.
void KitTest::refusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    QTemporaryDir work;
    const QString faces = MakeSource(work.filePath(QStringLiteral("faces")), { QStringLiteral("1.jpg") });
    const QString readings
        = MakeSource(work.filePath(QStringLiteral("readings")), { QStringLiteral("b1.mp3") });
    const QString full = MakeSource(work.filePath(QStringLiteral("full")), { QStringLiteral("120.rmt") });
    const QString file = work.filePath(QStringLiteral("file.txt"));
    QVERIFY(WriteFile(file, "a file"));
    const QString keyPem = work.filePath(QStringLiteral("authority.pem"));
    QVERIFY(
        WriteFile(keyPem, kAuthorityPem + "-----BEGIN PRIVATE KEY-----\nMIGH\n-----END PRIVATE KEY-----\n"));
    const QStringList before = Entries(work.path());
    for (QString& argument : arguments) {
        if (argument == QLatin1String("KIT"))
            argument = work.filePath(QStringLiteral("kit"));
        else if (argument == QLatin1String("FULL"))
            argument = full;
        else if (argument == QLatin1String("FACES"))
            argument = faces;
        else if (argument == QLatin1String("READINGS"))
            argument = readings;
        else if (argument == QLatin1String("FILE"))
            argument = file;
        else if (argument == QLatin1String("KEYPEM"))
            argument = keyPem;
    }
    const Run run = RunPreparer(arguments);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(reason), qPrintable(run.err));
    QCOMPARE(Entries(work.path()), before);
    QCOMPARE(ReadFile(full + QStringLiteral("/120.rmt")), QByteArray("content of 120.rmt"));
    QCOMPARE(ReadFile(file), QByteArray("a file"));
}

void KitTest::demoAssetsBesideTheProgram_data()
{
    QTest::addColumn<QString>("assets"); // where the demo assets lie, relative to the program's folder
    QTest::addColumn<bool>("facesGiven");
    QTest::newRow("build tree: build/demo-assets") << "demo-assets" << false;
    QTest::newRow("installed: share/tsukikage-server/demo-assets")
        << "../share/tsukikage-server/demo-assets" << false;
    QTest::newRow("pictures given, readings from the demo assets") << "demo-assets" << true;
    QTest::newRow("no demo assets") << "" << false;
}

// Without --faces and --readings the kit takes the demo assets found near
// the program (a copy of it, so the test decides what lies there).
void KitTest::demoAssetsBesideTheProgram()
{
    QFETCH(QString, assets);
    QFETCH(bool, facesGiven);
    QTemporaryDir work;
    const QString bin = work.filePath(QStringLiteral("prefix/bin"));
    QVERIFY(QDir().mkpath(bin));
    const QString program = bin + QStringLiteral("/tsukikage-prepare-state");
    QVERIFY(QFile::copy(BuiltProgram(QStringLiteral("tsukikage-prepare-state")), program));
    QVERIFY(QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    if (!assets.isEmpty()) {
        const QString demo = QDir::cleanPath(bin + QLatin1Char('/') + assets);
        MakeSource(demo + QStringLiteral("/イメージ"), { QStringLiteral("1.jpg"), QStringLiteral("1e.jpg") });
        MakeSource(demo + QStringLiteral("/音声"), { QStringLiteral("b1.mp3") });
        MakeSource(demo + QStringLiteral("/freeOne"), { QStringLiteral("rcod.mp3") });
    }
    const QString kit = work.filePath(QStringLiteral("kit"));
    QStringList arguments { QStringLiteral("--kit"), kit, QStringLiteral("--server-root"), kRoot,
        QStringLiteral("--group"), QStringLiteral("g1") };
    if (facesGiven)
        arguments << QStringLiteral("--faces")
                  << MakeSource(work.filePath(QStringLiteral("faces")), { QStringLiteral("7.jpg") });

    const Run run = RunPreparer(arguments, program);
    if (assets.isEmpty()) {
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(QStringLiteral("scripts/make-assets")), qPrintable(run.err));
        QVERIFY(!QFileInfo::exists(kit));
        return;
    }
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(Entries(kit + QStringLiteral("/イメージ")),
        facesGiven ? QStringList { QStringLiteral("7.jpg") }
                   : (QStringList { QStringLiteral("1.jpg"), QStringLiteral("1e.jpg") }));
    QCOMPARE(Entries(kit + QStringLiteral("/音声")), QStringList { QStringLiteral("b1.mp3") });
    // The server's own recordings stay with the server.
    QVERIFY(!QFileInfo::exists(kit + QStringLiteral("/freeOne")));
}

// End to end: the group server in this process, a kit made for it, the kit
// in the player's data folder, the client started without a named folder.
void KitTest::kitStartsTheClient()
{
    QTemporaryDir work;
    auto options = QuickServerOptions(work.filePath(QStringLiteral("members.sqlite")));
    options.settings.notice = "キットで参加できます";
    RunningServer server(options);
    QVERIFY2(server.ok(), server.error().c_str());

    const QString faces = work.filePath(QStringLiteral("faces"));
    MakeCardPictures(faces);
    const QString readings
        = MakeSource(work.filePath(QStringLiteral("readings")), { QStringLiteral("b1.mp3") });
    const QString userFolder = work.filePath(QStringLiteral("home/.local/share/tsukikage"));
    QVERIFY(QDir().mkpath(QFileInfo(userFolder).path()));
    const Run run = RunPreparer({ QStringLiteral("--kit"), userFolder, QStringLiteral("--server-root"),
        QString::fromStdString(server.get().ServerRoot()), QStringLiteral("--group"), QStringLiteral("demo"),
        QStringLiteral("--faces"), faces, QStringLiteral("--readings"), readings });
    QCOMPARE(run.exitCode, 0);

    const QString programFolder = work.filePath(QStringLiteral("usr/bin"));
    QVERIFY(QDir().mkpath(programFolder));
    TestClient t
        = MakeTestClient({ .client = { .executableFolder = programFolder, .userDataFolder = userFolder } });
    QVERIFY(SplashLoad(*t));
    QVERIFY(t.dialogs->messages.isEmpty());
    QCOMPARE(t->session.AppFolder, userFolder);
    QCOMPARE(t->session.ServerRoot, QString::fromStdString(server.get().ServerRoot()));
    QCOMPARE(t->session.GroupId, QStringLiteral("demo"));

    // The idle screen with the group's notice from the server.
    MainWindow& main = t->window<MainWindow>();
    QVERIFY(t->window<SplashWindow>().isHidden());
    QVERIFY(main.isVisible());
    QCOMPARE(
        Control<QPlainTextEdit>(main, "NoticeText")->toPlainText(), QStringLiteral("キットで参加できます"));
    QVERIFY(Control<QPlainTextEdit>(main, "NoticeText")->isVisible()
        && Control<ClickLabel>(main, "CloseNoticeLabel")->isVisible()
        && Control<PressLabel>(main, "RegistrationPrompt")->isVisible());

    // The kit's pictures are the ones the board shows.
    QTest::mouseClick(Control<QPushButton>(main, "CardMeaningsButton"), Qt::LeftButton);
    for (int card = 1; card <= 44; ++card)
        QVERIFY2(
            Control<PictureBox>(main, "BoardSlots", card)->HasPicture(), qPrintable(QString::number(card)));
}

// --ca: the group's authority goes into the kit as group-ca.pem, as given,
// where the client looks for it beside 120.rmt.
void KitTest::kitHoldsTheGroupAuthority()
{
    QTemporaryDir work;
    const QString faces = MakeSource(work.filePath(QStringLiteral("faces")), { QStringLiteral("1.jpg") });
    const QString readings
        = MakeSource(work.filePath(QStringLiteral("readings")), { QStringLiteral("b1.mp3") });
    const QString authority = work.filePath(QStringLiteral("group-authority.pem"));
    QVERIFY(WriteFile(authority, kAuthorityPem));
    const QString kit = work.filePath(QStringLiteral("kit"));
    const Run run = RunPreparer({ QStringLiteral("--kit"), kit, QStringLiteral("--server-root"),
        QStringLiteral("https://karuta.example/mygroup/"), QStringLiteral("--group"),
        QStringLiteral("mygroup"), QStringLiteral("--faces"), faces, QStringLiteral("--readings"), readings,
        QStringLiteral("--ca"), authority });
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(Entries(kit),
        (QStringList { QStringLiteral("120.rmt"), QStringLiteral("README.txt"),
            QLatin1String(kGroupCertificatesFile), QStringLiteral("イメージ"), QStringLiteral("音声") }));
    QCOMPARE(ReadFile(kit + QLatin1Char('/') + QLatin1String(kGroupCertificatesFile)), kAuthorityPem);
}

TSUKIKAGE_TEST_MAIN_1080(KitTest)
#include "test_kit.moc"
