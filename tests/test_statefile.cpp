/*
 * Exercises the state-file functions through Qt Test: the nickname record in the 55-byte area at
 * byte 800, the 102-byte scrambled fields, the error codes each call reports, the Client overloads
 * and the external preparer program. A scrambled field is a two-digit count followed by 100 bytes,
 * and the value's characters sit in the slots named by kFieldIndexTable. Positions are 1-based
 * throughout: Patch writes starting at index position - 1, so position 800 is index 799. Most
 * tests build the same BaseFile, patch one region, write it under kStateFileName in a fresh
 * QTemporaryDir, call the function under test and compare the resulting bytes with the expected
 * ones.
 */
#include "core/Client.h"
#include "core/Protocol.h"
#include "core/StateFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <cctype>
#include <limits>
#include <random>

namespace tsukikage {
// Readable failure messages for QCOMPARE.
char* toString(StateFileError error)
{
    // Indexed by the enum's integer value, so the order and count of these names must match the
    // declaration of StateFileError.
    static const char* const names[]
        = { "None", "Missing", "Unreadable", "TooShort", "Unwritable", "BadCount", "BadRecord" };
    // QTest deletes the string returned by toString with delete[], so a heap copy from qstrdup is
    // returned instead of the literal.
    return qstrdup(names[static_cast<int>(error)]);
}
} // namespace tsukikage

using namespace tsukikage;

// Lets StateFileError serve as a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(tsukikage::StateFileError)

namespace {

// The unregistered marker: 55 'i' bytes filling the whole record area, bytes 800-854.
const QByteArray kMarker(55, 'i');
// 40 bytes, so the record "(00077)" + code + "\\" is 48 bytes, the longest record the tests
// accept.
const QByteArray kLongCode("gg41gg42gg43gg44gg45gg46gg47gg48gg49gg4A"); // a 10-character nickname

// Entry i of the table, read straight from its digits.
int TableEntry(int i)
{
    // Reads the two ASCII digits of entry i (1-based) straight from the table text, independently
    // of FieldIndexEntry; for i = 1 these are the table's first two characters.
    return QByteArray(kFieldIndexTable + 2 * (i - 1), 2).toInt();
}

// A field laid out by hand: uppercase filler, so reading a neighbouring
// position never yields a character of a lowercase value by accident.
QByteArray HandField(const QByteArray& count, const QByteArray& value)
{
    // Builds 102 bytes: the count bytes exactly as given, then 100 filler letters cycling A to Z.
    // Character i of value goes to body slot TableEntry(i), which is index 2 + TableEntry(i) - 1.
    // The count is not derived from value, so rows can pair "03" with "abcdef" or write a
    // malformed count such as "5x".
    QByteArray field = count;
    for (int k = 0; k < 100; ++k)
        field += char('A' + k % 26);
    for (int i = 1; i <= value.size(); ++i)
        field[2 + TableEntry(i) - 1] = value[i - 1];
    return field;
}

// Overwrites bytes from a 1-based position: Patch(c, 800, kMarker) replaces indices 799-853. A
// patch running past the end grows the buffer first, which the "longer than needed" row relies on.
void Patch(QByteArray& contents, qint64 position, const QByteArray& bytes)
{
    if (position - 1 + bytes.size() > contents.size())
        contents.resize(position - 1 + bytes.size());
    contents.replace(position - 1, bytes.size(), bytes);
}

// A complete, unregistered file with known settings.
QByteArray BaseFile()
{
    // Exactly kStateFileMinimumSize bytes, the smallest size accepted; one byte less gives
    // TooShort in badFile.
    QByteArray contents(kStateFileMinimumSize, '\0');
    // Printable filler from '!' to '~': byte 0 is 0x21 and byte 1 is 0x21 + 37 = 0x46. Since 37
    // and 94 share no factor, the pattern repeats only every 94 bytes.
    for (int i = 0; i < contents.size(); ++i)
        contents[i] = char(0x21 + (i * 37) % 94);
    Patch(contents, 800, kMarker);
    // 26 is the length of the server root, so the count matches the value; the group key below has
    // 7 characters and count 07.
    Patch(contents, 3732, HandField("26", "http://example.org/karuta/"));
    Patch(contents, 5150, HandField("07", "kyoto01"));
    return contents;
}

QString WriteFile(const QTemporaryDir& dir, const QByteArray& contents)
{
    const QString path = dir.filePath(QLatin1String(kStateFileName));
    QFile file(path);
    // Truncate replaces any earlier file, and a short write counts as a failure; qFatal stops the
    // whole run instead of letting a test check a half-written file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened yields an empty array, the same result as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// chmod does not stop root from writing.
bool MakeReadOnly(const QString& path)
{
    // The result of setPermissions is not trusted; the probe tests the effect instead, and true
    // means opening for read and write now fails.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    QFile probe(path);
    return !probe.open(QIODevice::ReadWrite);
}

QString Preparer()
{
    // TSUKIKAGE_BINARY_DIR is a string literal macro joined to the program name at compile time.
    return QStringLiteral(TSUKIKAGE_BINARY_DIR "/tsukikage-prepare-state");
}

// Returns the exit code, or -1 if the program does not start, does not finish within 30 seconds or
// crashes; stderr is captured only after a normal exit.
int RunPreparer(const QStringList& arguments, QByteArray* errorOutput = nullptr)
{
    QProcess process;
    process.start(Preparer(), arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    if (errorOutput)
        *errorOutput = process.readAllStandardError();
    return process.exitCode();
}

} // namespace

// Each slot that has a matching _data slot runs once per row of that table, with QFETCH reading
// the row's columns by name.
class TestStateFile : public QObject {
    Q_OBJECT

private slots:
    void fieldIndexTable();

    void readNicknameRecord_data();
    void readNicknameRecord();

    void writeNicknameRecord_data();
    void writeNicknameRecord();
    void writeNicknameRecordRefused_data();
    void writeNicknameRecordRefused();
    void writeUnregisteredMarker();

    void readScrambledField_data();
    void readScrambledField();
    void positionsOutsideTheFile_data();
    void positionsOutsideTheFile();
    void scrambleField_data();
    void scrambleField();
    void scrambleFieldRefused_data();
    void scrambleFieldRefused();

    void badFile_data();
    void badFile();
    void checkStateFile_data();
    void checkStateFile();
    void readOnlyFile_data();
    void readOnlyFile();

    void clientUsesItsStateFile();

    void preparer_data();
    void preparer();
    void preparerFillsRandomly();
    void preparerRefuses_data();
    void preparerRefuses();
    void preparerCannotWrite();
};

// Checks the table text itself: 110 characters make 55 two-digit entries, each in 1-99 and equal
// to FieldIndexEntry(i). The final count of 55 distinct values means no two characters of a value
// can share a slot.
void TestStateFile::fieldIndexTable()
{
    const QByteArray digits(kFieldIndexTable);
    QCOMPARE(digits.size(), 110);
    QSet<int> entries;
    for (int i = 1; i <= 55; ++i) {
        const QByteArray entry = digits.mid(2 * (i - 1), 2);
        QVERIFY2(std::isdigit(uchar(entry[0])) && std::isdigit(uchar(entry[1])), entry.constData());
        const int position = entry.toInt();
        QVERIFY2(position >= 1 && position <= 99, entry.constData());
        QCOMPARE(FieldIndexEntry(i), position);
        entries.insert(position);
    }
    QCOMPARE(entries.size(), 55);
}

void TestStateFile::readNicknameRecord_data()
{
    // `area` is written at byte 800 over the marker, so whatever it does not
    // cover up to byte 854 stays "i".
    QTest::addColumn<QByteArray>("area");
    // ReadNicknameRecord's result is compared only when it reports None; the last two columns are
    // checked for every row.
    QTest::addColumn<StateFileError>("error");
    QTest::addColumn<bool>("registered");
    QTest::addColumn<QString>("memberNumber");
    QTest::addColumn<QString>("nicknameCode");
    QTest::addColumn<bool>("registeredFlag"); // IsNicknameRegistered
    QTest::addColumn<QString>("memberField"); // bytes 801-805

    const auto ok = StateFileError::None;
    const auto bad = StateFileError::BadRecord;
    QTest::newRow("marker") << kMarker << ok << false << ""
                            << "" << false << "iiiii";
    // Ten leading 'i' make the file unregistered whatever follows; with nine (below) the area is a
    // BadRecord and IsNicknameRegistered reports true.
    QTest::newRow("ten i then anything") << QByteArray("iiiiiiiiii(00012)gg41\\") << ok << false << ""
                                         << "" << false << "iiiii";
    // memberField is always the raw bytes 801-805, read without parsing: here "00012", because "("
    // sits at byte 800.
    QTest::newRow("example") << QByteArray("(00012)gg41gg42\\") << ok << true << "00012"
                             << "gg41gg42" << true << "00012";
    QTest::newRow("ten-character nickname fills the area")
        << "(00077)" + kLongCode + "\\" << ok << true << "00077" << QString::fromLatin1(kLongCode) << true
        << "00077";
    QTest::newRow("empty code") << QByteArray("(00099)\\") << ok << true << "00099"
                                << "" << true << "00099";
    // Parsing stops at the first backslash, so the later "gg42\\" is ignored.
    QTest::newRow("leftover of a longer record") << QByteArray("(00013)gg41\\gg42\\") << ok << true << "00013"
                                                 << "gg41" << true << "00013";
    // The record is still found after "ab", but the raw member field shifts to bytes 2-6 of the
    // area, "b(000".
    QTest::newRow("record after other characters") << QByteArray("ab(00012)gg41\\") << ok << true << "00012"
                                                   << "gg41" << true << "b(000";
    // The code is 41 bytes here, which puts the backslash at byte 49 of the area; a record must
    // end within 48 bytes.
    QTest::newRow("backslash only after the area") << "(00077)" + kLongCode + "g\\" << bad << false << ""
                                                   << "" << true << "00077";
    QTest::newRow("nine i") << QByteArray("iiiiiiiii(00012)gg41\\") << bad << false << ""
                            << "" << true << "iiiii";
    QTest::newRow("no opening parenthesis") << QByteArray("xyz00012)gg41\\") << bad << false << ""
                                            << "" << true << "yz000";
    QTest::newRow("no backslash") << QByteArray("(00012)gg41gg42") << bad << false << ""
                                  << "" << true << "00012";
    // Byte 805 is beyond the five patched bytes and still holds the marker's 'i', hence "0001i".
    QTest::newRow("member number cut short") << QByteArray("(0001") << bad << false << ""
                                             << "" << true << "0001i";
    QTest::newRow("backslash before the code") << QByteArray("(00012\\gg41") << bad << false << ""
                                               << "" << true << "00012";
}

void TestStateFile::readNicknameRecord()
{
    QFETCH(QByteArray, area);
    QFETCH(StateFileError, error);
    QFETCH(bool, registered);
    QFETCH(QString, memberNumber);
    QFETCH(QString, nicknameCode);
    QFETCH(bool, registeredFlag);
    QFETCH(QString, memberField);

    QTemporaryDir dir;
    QByteArray contents = BaseFile();
    Patch(contents, 800, area);
    const QString path = WriteFile(dir, contents);

    const StateResult<NicknameRecord> record = ReadNicknameRecord(path);
    QCOMPARE(record.error, error);
    if (record.ok()) {
        QCOMPARE(record.value.registered, registered);
        QCOMPARE(record.value.memberNumber, memberNumber);
        QCOMPARE(record.value.nicknameCode, nicknameCode);
    }

    // Unlike the record reader, the flag and the raw member field report no error even for
    // BadRecord rows.
    const StateResult<bool> flag = IsNicknameRegistered(path);
    QCOMPARE(flag.error, StateFileError::None);
    QCOMPARE(flag.value, registeredFlag);

    const StateResult<QString> member = ReadMemberNumberField(path);
    QCOMPARE(member.error, StateFileError::None);
    QCOMPARE(member.value, memberField);
}

void TestStateFile::writeNicknameRecord_data()
{
    QTest::addColumn<QByteArray>("previousArea");
    QTest::addColumn<QString>("memberNumber");
    QTest::addColumn<QString>("nicknameCode");
    QTest::addColumn<QByteArray>("record");

    QTest::newRow("example") << kMarker << "00012"
                             << "gg41gg42" << QByteArray("(00012)gg41gg42\\");
    QTest::newRow("ten-character nickname")
        << kMarker << "00077" << QString::fromLatin1(kLongCode) << "(00077)" + kLongCode + "\\";
    QTest::newRow("empty code") << kMarker << "00099"
                                << "" << QByteArray("(00099)\\");
    // The new 16-byte record leaves bytes 816-847 of the old one in place after its backslash;
    // reading still returns the new values because parsing stops at the first backslash.
    QTest::newRow("over a longer record") << "(00077)" + kLongCode + "\\"
                                          << "00012"
                                          << "gg41gg42" << QByteArray("(00012)gg41gg42\\");
}

void TestStateFile::writeNicknameRecord()
{
    QFETCH(QByteArray, previousArea);
    QFETCH(QString, memberNumber);
    QFETCH(QString, nicknameCode);
    QFETCH(QByteArray, record);

    QTemporaryDir dir;
    QByteArray before = BaseFile();
    Patch(before, 800, previousArea);
    const QString path = WriteFile(dir, before);

    QCOMPARE(WriteNicknameRecord(path, memberNumber, nicknameCode), StateFileError::None);

    // Only the record's own bytes change; for the example that leaves 816-854 "i".
    QByteArray expected = before;
    Patch(expected, 800, record);
    QCOMPARE(ReadFile(path), expected);

    // Reading back and CheckStateFile must both accept what was just written.
    const StateResult<NicknameRecord> read = ReadNicknameRecord(path);
    QCOMPARE(read.error, StateFileError::None);
    QVERIFY(read.value.registered);
    QCOMPARE(read.value.memberNumber, memberNumber);
    QCOMPARE(read.value.nicknameCode, nicknameCode);
    QCOMPARE(IsNicknameRegistered(path).value, true);
    QCOMPARE(CheckStateFile(path), StateFileError::None);
}

void TestStateFile::writeNicknameRecordRefused_data()
{
    QTest::addColumn<QString>("memberNumber");
    QTest::addColumn<QString>("nicknameCode");

    // 49 bytes: "(00077)" + a 41-byte code + "\\", one more than the area takes.
    QTest::newRow("49 bytes") << "00077" << QString::fromLatin1(kLongCode + "g");
    QTest::newRow("non-ASCII code") << "00012" << QStringLiteral("gg41あ");
    QTest::newRow("non-ASCII member number") << QStringLiteral("0001２") << "gg41";
    // The member number must be five ASCII characters; four are refused just like a non-ASCII
    // fifth digit.
    QTest::newRow("four-digit member number") << "0012"
                                              << "gg41";
    // The code may not contain 'i' or a backslash, the character that ends a record when it is
    // read.
    QTest::newRow("i in the code") << "00012"
                                   << "gg4i";
    QTest::newRow("backslash in the code") << "00012"
                                           << "gg\\41";
    QTest::newRow("control character") << "00012"
                                       << "gg\n41";
}

void TestStateFile::writeNicknameRecordRefused()
{
    QFETCH(QString, memberNumber);
    QFETCH(QString, nicknameCode);

    QTemporaryDir dir;
    const QByteArray before = BaseFile();
    const QString path = WriteFile(dir, before);

    QCOMPARE(WriteNicknameRecord(path, memberNumber, nicknameCode), StateFileError::BadRecord);
    // A refused write leaves every byte of the file unchanged.
    QCOMPARE(ReadFile(path), before);
}

void TestStateFile::writeUnregisteredMarker()
{
    QTemporaryDir dir;
    QByteArray before = BaseFile();
    // The stale record plus "xyzwvut" is 48 + 7 = 55 bytes, the full area, so the comparison below
    // shows the marker overwrites all of it and not only the record.
    Patch(before, 800, "(00077)" + kLongCode + "\\xyzwvut");
    const QString path = WriteFile(dir, before);
    QCOMPARE(IsNicknameRegistered(path).value, true);

    QCOMPARE(WriteUnregisteredMarker(path), StateFileError::None);

    QByteArray expected = before;
    Patch(expected, 800, kMarker);
    QCOMPARE(ReadFile(path), expected);
    const StateResult<NicknameRecord> read = ReadNicknameRecord(path);
    QCOMPARE(read.error, StateFileError::None);
    QVERIFY(!read.value.registered);
    QCOMPARE(read.value.nicknameCode, QString());
    QCOMPARE(IsNicknameRegistered(path).value, false);
}

void TestStateFile::readScrambledField_data()
{
    QTest::addColumn<qint64>("position");
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<StateFileError>("error");
    QTest::addColumn<QString>("value");

    const auto ok = StateFileError::None;
    const auto badCount = StateFileError::BadCount;
    // 55 characters, the longest value a count may describe.
    const QByteArray longest = "https://karuta.example.net/groups/tsukikage/season01/a/";
    QTest::newRow("server root") << qint64(3732) << HandField("26", "http://example.org/karuta/") << ok
                                 << "http://example.org/karuta/";
    QTest::newRow("group key") << qint64(5150) << HandField("07", "kyoto01") << ok << "kyoto01";
    // Position 1113 is read by the same rules as the two settings fields.
    QTest::newRow("reserved field") << qint64(1113) << HandField("03", "abc") << ok << "abc";
    QTest::newRow("count 00") << qint64(3732) << HandField("00", "") << ok << "";
    QTest::newRow("55 characters") << qint64(5150) << HandField("55", longest) << ok
                                   << QString::fromLatin1(longest);
    // Only the first count characters, from slots TableEntry(1) to TableEntry(3), are returned;
    // the remaining characters of the value stay unread.
    QTest::newRow("count shorter than the value") << qint64(3732) << HandField("03", "abcdef") << ok << "abc";
    // Both count bytes must be digits; a leading blank is not accepted as padding.
    QTest::newRow("count 5x") << qint64(3732) << HandField("5x", "abcde") << badCount << "";
    QTest::newRow("count with a blank") << qint64(3732) << HandField(" 5", "abcde") << badCount << "";
    // 56 is above the 55 table entries, so a count above 55 is BadCount even when its digits are
    // well formed.
    QTest::newRow("count 56") << qint64(5150) << HandField("56", longest) << badCount << "";
    QTest::newRow("count 99") << qint64(3732) << HandField("99", "") << badCount << "";
    // At 5151 a 102-byte field would end at byte 5252, one past the 5251-byte file, so TooShort is
    // reported before the count is looked at.
    QTest::newRow("field past the end") << qint64(5151) << QByteArray("00") << StateFileError::TooShort << "";
}

void TestStateFile::readScrambledField()
{
    QFETCH(qint64, position);
    QFETCH(QByteArray, field);
    QFETCH(StateFileError, error);
    QFETCH(QString, value);

    QTemporaryDir dir;
    QByteArray contents = BaseFile();
    Patch(contents, position, field);
    // Keeps the file at exactly the minimum size, whatever the patch did to the buffer's length.
    contents.truncate(kStateFileMinimumSize);
    const QString path = WriteFile(dir, contents);

    const StateResult<QString> read = ReadScrambledField(path, position);
    QCOMPARE(read.error, error);
    QCOMPARE(read.value, value);
}

void TestStateFile::positionsOutsideTheFile_data()
{
    QTest::addColumn<qint64>("position");
    QTest::addColumn<StateFileError>("error");

    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    const auto ok = StateFileError::None;
    const auto tooShort = StateFileError::TooShort;
    // The file has 5251 bytes; a field is 102.
    QTest::newRow("last field that fits") << qint64(5150) << ok;
    // 5151 - 1 + 102 = 5252, one byte beyond the 5251-byte file.
    QTest::newRow("one byte past the end") << qint64(5151) << tooShort;
    QTest::newRow("1 << 40") << (qint64(1) << 40) << tooShort;
    // position - 1 + 102 overflows a 64-bit integer from here on.
    QTest::newRow("INT64_MAX - 101") << max - 101 << tooShort;
    // For INT64_MAX - 101 the end position, position - 1 + 102, is exactly INT64_MAX; from
    // INT64_MAX - 100 on it no longer fits in qint64.
    QTest::newRow("INT64_MAX - 100") << max - 100 << tooShort;
    QTest::newRow("INT64_MAX - 50") << max - 50 << tooShort;
    QTest::newRow("INT64_MAX") << max << tooShort;
    // Zero and negative positions start before byte 1; for -101 the end is -101 - 1 + 102 = 0, not
    // past the end, so only the start makes that row TooShort.
    QTest::newRow("0") << qint64(0) << tooShort;
    QTest::newRow("-1") << qint64(-1) << tooShort;
    QTest::newRow("-101 (would end inside the file)") << qint64(-101) << tooShort;
    QTest::newRow("INT64_MIN") << min << tooShort;
}

// A position outside the file, however far and whatever the sum of position
// and length, is TooShort: nothing is read from anywhere else and the file
// stays as it was.
void TestStateFile::positionsOutsideTheFile()
{
    QFETCH(qint64, position);
    QFETCH(StateFileError, error);

    QTemporaryDir dir;
    const QByteArray contents = BaseFile();
    // Confirms the 5251-byte size that the rows above are computed against.
    QCOMPARE(contents.size(), kStateFileMinimumSize);
    const QString path = WriteFile(dir, contents);

    const StateResult<QString> read = ReadScrambledField(path, position);
    QCOMPARE(read.error, error);
    if (error != StateFileError::None)
        QCOMPARE(read.value, QString());
    // A read leaves the file unchanged, whatever the position.
    QCOMPARE(ReadFile(path), contents);
}

void TestStateFile::scrambleField_data()
{
    QTest::addColumn<QByteArray>("value");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one character") << QByteArray("x");
    QTest::newRow("server root") << QByteArray("https://example.org:8443/karuta/");
    // 55 is the longest value ScrambleField accepts; scrambleFieldRefused tests 56.
    QTest::newRow("55 characters") << QByteArray(55, 'q');
    QTest::newRow("blank inside") << QByteArray("a b");
}

void TestStateFile::scrambleField()
{
    QFETCH(QByteArray, value);

    // The fixed seed makes the run repeatable; the second call draws later numbers from the same
    // generator, which is why its filler differs from the first call's.
    std::mt19937 random(12345);
    const std::optional<std::string> first = ScrambleField(value.toStdString(), random);
    const std::optional<std::string> second = ScrambleField(value.toStdString(), random);
    QVERIFY(first && second);
    QCOMPARE(first->size(), std::size_t(102));
    // The count is the value's length padded to two digits: "x" gives "01" and the empty value
    // gives "00".
    QCOMPARE(QByteArray::fromStdString(first->substr(0, 2)),
        QByteArray::number(value.size()).rightJustified(2, '0'));
    // Every byte, count and filler alike, must be printable ASCII; the space is allowed because a
    // value such as "a b" is stored as it is.
    for (const char ch : *first)
        QVERIFY2(ch >= 0x20 && ch <= 0x7e, qPrintable(QString::number(uchar(ch))));
    // Fresh filler each time, or every group's file would look alike.
    QVERIFY(*first != *second);

    for (const std::string& field : { *first, *second }) {
        QTemporaryDir dir;
        QByteArray contents = BaseFile();
        // A whole field fits at 4300 (4299 + 102 < 5251); both fields must decode to the same
        // value despite their different filler.
        Patch(contents, 4300, QByteArray::fromStdString(field));
        const QString path = WriteFile(dir, contents);
        const StateResult<QString> read = ReadScrambledField(path, 4300);
        QCOMPARE(read.error, StateFileError::None);
        QCOMPARE(read.value, QString::fromLatin1(value));
    }
}

void TestStateFile::scrambleFieldRefused_data()
{
    QTest::addColumn<QByteArray>("value");

    QTest::newRow("56 characters") << QByteArray(56, 'q');
    // A blank is accepted (see scrambleField), but a tab is refused, and so are non-ASCII bytes.
    QTest::newRow("tab") << QByteArray("a\tb");
    QTest::newRow("non-ASCII") << QByteArray("\xe3\x81\x82");
}

void TestStateFile::scrambleFieldRefused()
{
    QFETCH(QByteArray, value);
    std::mt19937 random(1);
    QVERIFY(!ScrambleField(value.toStdString(), random));
}

void TestStateFile::badFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<StateFileError>("error");

    QTest::newRow("missing") << "missing" << StateFileError::Missing;
    QTest::newRow("in a missing folder") << "missing folder" << StateFileError::Missing;
    QTest::newRow("5250 bytes") << "short" << StateFileError::TooShort;
    // contents stays empty for this kind, so a zero-byte file is written.
    QTest::newRow("empty") << "empty" << StateFileError::TooShort;
    // A directory with the state file's name exists at the path but cannot be read as a file.
    QTest::newRow("a folder") << "folder" << StateFileError::Unreadable;
}

void TestStateFile::badFile()
{
    QFETCH(QString, kind);
    QFETCH(StateFileError, error);

    QTemporaryDir dir;
    QString path = dir.filePath(QLatin1String(kStateFileName));
    QByteArray contents;
    // For "missing" nothing is created; "missing folder" points into a subfolder that is never
    // made.
    if (kind == QLatin1String("missing folder"))
        path = dir.filePath(QStringLiteral("absent/") + QLatin1String(kStateFileName));
    else if (kind == QLatin1String("short"))
        contents = BaseFile().left(5250);
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir(dir.path()).mkdir(QLatin1String(kStateFileName)));
    if (kind == QLatin1String("short") || kind == QLatin1String("empty"))
        WriteFile(dir, contents);

    // Every read and write reports the same error for the same bad file, CheckStateFile included.
    QCOMPARE(ReadNicknameRecord(path).error, error);
    QCOMPARE(IsNicknameRegistered(path).error, error);
    QCOMPARE(ReadMemberNumberField(path).error, error);
    QCOMPARE(ReadScrambledField(path, 3732).error, error);
    QCOMPARE(ReadScrambledField(path, 5150).error, error);
    QCOMPARE(WriteUnregisteredMarker(path), error);
    QCOMPARE(WriteNicknameRecord(path, QStringLiteral("00012"), QStringLiteral("gg41gg42")), error);
    QCOMPARE(CheckStateFile(path), error);
    // Each failure code in these rows has a non-empty description.
    QVERIFY(!DescribeStateFileError(error).isEmpty());

    // The writes neither create nor extend a file.
    if (kind.startsWith(QLatin1String("missing")))
        QVERIFY(!QFile::exists(path));
    // The short file keeps its 5250 bytes and the empty one stays empty: a refused write neither
    // pads nor alters them.
    if (kind == QLatin1String("short") || kind == QLatin1String("empty"))
        QCOMPARE(ReadFile(path), contents);
}

// Each row patches BaseFile at one position. The last row's patch is 3 + 2929 = 2932 bytes long
// from byte 800, so its "56" lands at byte 3732, the server root count, and the BadRecord result
// shows the record is checked before that count.
void TestStateFile::checkStateFile_data()
{
    QTest::addColumn<qint64>("position");
    QTest::addColumn<QByteArray>("patch");
    QTest::addColumn<StateFileError>("error");

    const auto ok = StateFileError::None;
    QTest::newRow("prepared") << qint64(800) << kMarker << ok;
    QTest::newRow("registered") << qint64(800) << QByteArray("(00012)gg41gg42\\") << ok;
    // Patching at 5252, one past the end, grows the file to 5951 bytes, which must still pass.
    QTest::newRow("longer than needed") << qint64(5252) << QByteArray(700, '#') << ok;
    QTest::newRow("record without parenthesis")
        << qint64(800) << QByteArray("xyz00012)gg41\\") << StateFileError::BadRecord;
    QTest::newRow("record without backslash")
        << qint64(800) << QByteArray("(00012)gg41gg42") << StateFileError::BadRecord;
    // Only the two count bytes change; the field's body stays as BaseFile made it.
    QTest::newRow("server root count 5x") << qint64(3732) << QByteArray("5x") << StateFileError::BadCount;
    QTest::newRow("group count 56") << qint64(5150) << QByteArray("56") << StateFileError::BadCount;
    // The record is looked at before the settings.
    QTest::newRow("bad record and bad count")
        << qint64(800) << "xyz" + QByteArray(2929, '#') + "56" << StateFileError::BadRecord;
}

void TestStateFile::checkStateFile()
{
    QFETCH(qint64, position);
    QFETCH(QByteArray, patch);
    QFETCH(StateFileError, error);

    QTemporaryDir dir;
    QByteArray contents = BaseFile();
    Patch(contents, position, patch);
    const QString path = WriteFile(dir, contents);

    QCOMPARE(CheckStateFile(path), error);
    // A description exists exactly for the failures; for None it is an empty string.
    QVERIFY(DescribeStateFileError(error).isEmpty() == (error == StateFileError::None));
}

void TestStateFile::readOnlyFile_data()
{
    QTest::addColumn<QString>("operation");

    QTest::newRow("write marker") << "marker";
    QTest::newRow("write record") << "record";
    QTest::newRow("check") << "check";
}

void TestStateFile::readOnlyFile()
{
    QFETCH(QString, operation);

    QTemporaryDir dir;
    const QByteArray before = BaseFile();
    const QString path = WriteFile(dir, before);
    // Skips when the permission change has no effect, as for root.
    if (!MakeReadOnly(path))
        QSKIP("a read-only file is still writable for this user (root)");

    StateFileError error = StateFileError::None;
    if (operation == QLatin1String("marker"))
        error = WriteUnregisteredMarker(path);
    else if (operation == QLatin1String("record"))
        error = WriteNicknameRecord(path, QStringLiteral("00012"), QStringLiteral("gg41gg42"));
    else
        error = CheckStateFile(path);
    // CheckStateFile also reports Unwritable here, so it checks that the file can be written and
    // not only what it contains.
    QCOMPARE(error, StateFileError::Unwritable);
    QCOMPARE(ReadFile(path), before);
    // Reading still works on the read-only file.
    QCOMPARE(ReadScrambledField(path, 3732).value, QStringLiteral("http://example.org/karuta/"));
}

void TestStateFile::clientUsesItsStateFile()
{
    QTemporaryDir dir;
    const QByteArray before = BaseFile();
    WriteFile(dir, before);
    QTemporaryDir otherDir;
    Client c { Platform {} };
    // The Client overloads take their path from session.AppFolder joined with kStateFileName.
    c.session.AppFolder = dir.path();

    QCOMPARE(CheckStateFile(c), StateFileError::None);
    // These values come back only because kServerRootPosition and kGroupIdPosition are the
    // positions BaseFile fills, 3732 and 5150.
    QCOMPARE(ReadScrambledField(c, kServerRootPosition).value, QStringLiteral("http://example.org/karuta/"));
    QCOMPARE(ReadScrambledField(c, kGroupIdPosition).value, QStringLiteral("kyoto01"));
    QCOMPARE(IsNicknameRegistered(c).value, false);
    QCOMPARE(
        WriteNicknameRecord(c, QStringLiteral("00012"), QStringLiteral("gg41gg42")), StateFileError::None);
    QCOMPARE(ReadNicknameRecord(c).value.nicknameCode, QStringLiteral("gg41gg42"));
    QCOMPARE(ReadMemberNumberField(c).value, QStringLiteral("00012"));
    QCOMPARE(WriteUnregisteredMarker(c), StateFileError::None);
    // A record write followed by a marker write restores the original bytes, because BaseFile
    // already held the marker at 800 and the marker covers the whole area.
    QCOMPARE(ReadFile(dir.filePath(QLatin1String(kStateFileName))), before);

    // The folder is read again on each call: pointing it at an empty folder makes the next read
    // report Missing.
    c.session.AppFolder = otherDir.path();
    QCOMPARE(ReadNicknameRecord(c).error, StateFileError::Missing);
}

void TestStateFile::preparer_data()
{
    QTest::addColumn<QString>("serverRoot");
    QTest::addColumn<QString>("group");

    QTest::newRow("http") << "http://127.0.0.1:8080/karuta/"
                          << "kyoto01";
    QTest::newRow("https") << "https://karuta.example.org/tsukikage/"
                           << "osaka";
    QTest::newRow("host only") << "http://example.org/"
                               << "g";
    QTest::newRow("55-character root") << "https://karuta.example.net/groups/tsukikage/season01/a/"
                                       << "kyoto01";
    QTest::newRow("55-character group") << "http://example.org/" << QString(55, u'k');
}

void TestStateFile::preparer()
{
    QFETCH(QString, serverRoot);
    QFETCH(QString, group);

    QTemporaryDir dir;
    const QString path = dir.filePath(QLatin1String(kStateFileName));
    // A registered file is replaced, not patched.
    QByteArray old = BaseFile();
    // The old file holds a valid record; the checks below expect the marker and fresh settings in
    // its place.
    Patch(old, 800, "(00012)gg41gg42\\");
    WriteFile(dir, old);
    QByteArray errors;
    // Success is an exit code of 0 together with an empty stderr.
    QCOMPARE(RunPreparer({ "--server-root", serverRoot, "--group", group, path }, &errors), 0);
    QVERIFY2(errors.isEmpty(), errors.constData());

    const QByteArray contents = ReadFile(path);
    QVERIFY(contents.size() >= kStateFileMinimumSize);
    // mid(799, 55) is bytes 800-854 in 0-based terms, the whole record area.
    QCOMPARE(contents.mid(799, 55), kMarker);
    QCOMPARE(CheckStateFile(path), StateFileError::None);
    QCOMPARE(IsNicknameRegistered(path).value, false);
    QCOMPARE(ReadScrambledField(path, kServerRootPosition).value, serverRoot);
    QCOMPARE(ReadScrambledField(path, kGroupIdPosition).value, group);
    // Every reserved position must hold a field whose count is valid; its content is not compared.
    for (const qint64 position : kReservedFieldPositions)
        QCOMPARE(ReadScrambledField(path, position).error, StateFileError::None);
}

void TestStateFile::preparerFillsRandomly()
{
    QTemporaryDir dir;
    const QStringList common { "--server-root", "http://example.org/karuta/", "--group", "kyoto01" };
    const QString first = dir.filePath(QStringLiteral("first.rmt"));
    const QString second = dir.filePath(QStringLiteral("second.rmt"));
    QCOMPARE(RunPreparer(common + QStringList { first }), 0);
    QCOMPARE(RunPreparer(common + QStringList { second }), 0);

    const QByteArray a = ReadFile(first);
    const QByteArray b = ReadFile(second);
    // Every byte is 0x21-0x7e, so a prepared file has no blanks, control characters or NUL bytes.
    for (const char ch : a)
        QVERIFY2(ch >= 0x21 && ch <= 0x7e, qPrintable(QString::number(uchar(ch))));
    // Same arguments, different files: the filler is drawn anew on each run.
    QVERIFY(a != b);
    // The settings must not sit in the same bytes of every group's file.
    QVERIFY(a.mid(3731, 102) != b.mid(3731, 102));
}

void TestStateFile::preparerRefuses_data()
{
    QTest::addColumn<QStringList>("arguments");

    const QString root = QStringLiteral("http://example.org/karuta/");
    const QString file = QLatin1String(kStateFileName); // made absolute in the test
    // Each row breaks one rule for the server root, the group or the command line, and each must
    // make the program exit with 2.
    QTest::newRow("no trailing slash")
        << QStringList { "--server-root", "http://example.org/karuta", "--group", "g", file };
    QTest::newRow("ftp") << QStringList { "--server-root", "ftp://example.org/karuta/", "--group", "g",
        file };
    QTest::newRow("relative") << QStringList { "--server-root", "karuta/", "--group", "g", file };
    QTest::newRow("no host") << QStringList { "--server-root", "http:///karuta/", "--group", "g", file };
    QTest::newRow("blank in root") << QStringList { "--server-root", "http://example.org/my karuta/",
        "--group", "g", file };
    QTest::newRow("56-character root") << QStringList { "--server-root",
        "https://karuta.example.net/groups/tsukikage/season01/ab/", "--group", "g", file };
    // The group must have 1-55 characters, may not contain '/', '?', '#' or '%', and may not be
    // "..".
    QTest::newRow("empty group") << QStringList { "--server-root", root, "--group", "", file };
    QTest::newRow("56-character group")
        << QStringList { "--server-root", root, "--group", QString(56, u'k'), file };
    QTest::newRow("slash in group") << QStringList { "--server-root", root, "--group", "a/b", file };
    QTest::newRow("query in group") << QStringList { "--server-root", root, "--group", "a?b", file };
    QTest::newRow("fragment in group") << QStringList { "--server-root", root, "--group", "a#b", file };
    QTest::newRow("escape in group") << QStringList { "--server-root", root, "--group", "a%2Fb", file };
    QTest::newRow("parent folder as group") << QStringList { "--server-root", root, "--group", "..", file };
    // The rows from here on leave out the file, the group or the root, give an option last with no
    // value, or add an option the program does not know.
    QTest::newRow("no file") << QStringList { "--server-root", root, "--group", "g" };
    QTest::newRow("no group") << QStringList { "--server-root", root, file };
    QTest::newRow("no root") << QStringList { "--group", "g", file };
    QTest::newRow("option without value") << QStringList { file, "--server-root", root, "--group" };
    QTest::newRow("unknown option") << QStringList { "--server-root", root, "--group", "g", "--force", file };
}

void TestStateFile::preparerRefuses()
{
    QFETCH(QStringList, arguments);

    QTemporaryDir dir;
    // Only the file placeholder becomes an absolute path inside dir, so any file the program
    // created would show up there.
    for (QString& argument : arguments) {
        if (argument == QLatin1String(kStateFileName))
            argument = dir.filePath(argument);
    }
    QByteArray errors;
    // 2 is the code for bad arguments; a target that cannot be written gives 1 instead (see
    // preparerCannotWrite).
    QCOMPARE(RunPreparer(arguments, &errors), 2);
    QVERIFY(!errors.isEmpty());
    // A refused argument leaves no file behind in the folder.
    QVERIFY(QDir(dir.path()).isEmpty());
}

void TestStateFile::preparerCannotWrite()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("absent/") + QLatin1String(kStateFileName));
    QByteArray errors;
    // The target folder does not exist, so writing fails with exit code 1 and a message on stderr.
    QCOMPARE(RunPreparer({ "--server-root", "http://example.org/", "--group", "g", path }, &errors), 1);
    QVERIFY(!errors.isEmpty());
    QVERIFY(!QFile::exists(path));
}

// Runs all slots under a QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(TestStateFile)
#include "test_statefile.moc"
