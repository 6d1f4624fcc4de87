// The state-file readers on any file contents. Each input is tried twice: as
// the whole file, and laid into a complete file (record area, then the
// ServerRoot and GroupId fields), so that short inputs reach the parsers too.
//
// Properties: nothing crashes; a file shorter than 5251 bytes is TooShort for
// every reader and a complete one never is; the readers agree with each
// other and with CheckStateFile; a registered record has a 5-character
// member number and a nickname code without "i" or "\"; a scrambled value has
// at most 55 characters, exactly as many as its count says. Also:
// ScrambleField then ReadScrambledField gives back any printable value of up
// to 55 characters and refuses every other; a nickname record that
// WriteNicknameRecord accepts reads back as written.
#include "FuzzCheck.h"

#include "core/StateFile.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QString>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>

using namespace tsukikage;
using namespace tsukikage::fuzz;

namespace {

// Indexed by the error's integer value; Name and IsKnown both take the array's seven entries as
// the set of known errors.
const char* const kErrorNames[]
    = { "None", "Missing", "Unreadable", "TooShort", "Unwritable", "BadCount", "BadRecord" };

// An in-range value gives its entry; any other gives "?" and the number (9 gives "?9"), so a
// failure message never reads past the array.
std::string Name(StateFileError error)
{
    const int index = static_cast<int>(error);
    return index >= 0 && index < int(std::size(kErrorNames)) ? kErrorNames[index]
                                                             : "?" + std::to_string(index);
}

// Same bound as Name; CheckReaders fails on any error value outside the seven names.
bool IsKnown(StateFileError error)
{
    return static_cast<int>(error) >= 0 && static_cast<int>(error) < int(std::size(kErrorNames));
}

// One scratch file for the whole run, removed at exit.
QString ScratchPath()
{
    // The lambda runs once, on the first call, so every input of the run reuses one directory and
    // one file; mkdtemp fills in the XXXXXX in place and a failure ends the run.
    static const QString path = [] {
        char folder[] = "/tmp/tsukikage-fuzz-XXXXXX";
        if (!mkdtemp(folder))
            std::abort();
        // Both strings are static so the atexit handler can still reach them after the lambda
        // returns; the file goes first because rmdir only removes an empty directory.
        static std::string file = std::string(folder) + "/120.rmt";
        static std::string dir = folder;
        std::atexit([] {
            unlink(file.c_str());
            rmdir(dir.c_str());
        });
        return QString::fromStdString(file);
    }();
    return path;
}

// Truncates, then writes everything; a failed open or a short write aborts, so no later check runs
// on a file other than the one intended.
void Store(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size())
        std::abort();
}

QByteArray Load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    return file.readAll();
}

// A complete, unregistered file with valid settings: the layout a preparer writes.
QByteArray BaseFile()
{
    QByteArray contents(kStateFileMinimumSize, '#');
    contents.replace(
        kNicknameRecordPosition - 1, kUnregisteredMarkerLength, QByteArray(kUnregisteredMarkerLength, 'i'));
    std::mt19937 random(1);
    contents.replace(kServerRootPosition - 1, kScrambledFieldLength,
        QByteArray::fromStdString(*ScrambleField("http://127.0.0.1/karuta/", random)));
    contents.replace(
        kGroupIdPosition - 1, kScrambledFieldLength, QByteArray::fromStdString(*ScrambleField("g1", random)));
    return contents;
}

// The field's first two bytes are its count. A read must succeed exactly when both are digits and
// the number is at most kScrambledValueMaximum: "07" gives a 7-character value, while "7x" or a
// count over the maximum must give BadCount with an empty value.
void CheckScrambled(const QByteArray& contents, std::int64_t position, const StateResult<QString>& field)
{
    const std::string where = "field at " + std::to_string(position) + ": ";
    FUZZ_CHECK(field.error == StateFileError::None || field.error == StateFileError::BadCount,
        where + Name(field.error));
    const QByteArray count = contents.mid(position - 1, 2);
    const bool countOk = count.size() == 2 && std::isdigit(uchar(count[0])) && std::isdigit(uchar(count[1]))
        && count.toInt() <= kScrambledValueMaximum;
    FUZZ_CHECK(field.ok() == countOk, where + "count " + count.toStdString() + ", " + Name(field.error));
    if (field.ok())
        FUZZ_CHECK(field.value.size() == count.toInt() && field.value.size() <= kScrambledValueMaximum,
            where + Shown(field.value));
    else
        FUZZ_CHECK(field.value.isEmpty(), where + Shown(field.value));
}

// Ten "i"s at the start of the record area mean unregistered and must read as such with an empty
// code; any other failed read must not claim registration.
void CheckRecord(const QByteArray& contents, const StateResult<NicknameRecord>& record)
{
    const QByteArray area = contents.mid(kNicknameRecordPosition - 1, kNicknameRecordLength);
    const std::string shown = Shown(QString::fromLatin1(area));
    FUZZ_CHECK(record.error == StateFileError::None || record.error == StateFileError::BadRecord,
        shown + ": " + Name(record.error));
    if (area.startsWith("iiiiiiiiii")) {
        FUZZ_CHECK(record.ok() && !record.value.registered && record.value.nicknameCode.isEmpty(), shown);
        return;
    }
    if (!record.ok()) {
        FUZZ_CHECK(!record.value.registered, shown);
        return;
    }
    const NicknameRecord& r = record.value;
    FUZZ_CHECK(r.registered, shown);
    FUZZ_CHECK(r.memberNumber.size() == kMemberNumberLength, shown + " -> " + Shown(r.memberNumber));
    FUZZ_CHECK(!r.nicknameCode.contains(u'i') && !r.nicknameCode.contains(u'\\'),
        shown + " -> " + Shown(r.nicknameCode));
    // The 8 are the "(", the member number, one character and the closing "\" around the code.
    FUZZ_CHECK(r.nicknameCode.size() <= kNicknameRecordLength - 8, shown + " -> " + Shown(r.nicknameCode));
    // "(" + member number + one character + code + "\", from the first "(".
    const qsizetype open = area.indexOf('(');
    // The record is located at the first "(": the member number follows it, the code starts 7
    // bytes after it (1 + 5 + 1), and a backslash ends it.
    FUZZ_CHECK(open >= 0 && QString::fromLatin1(area.mid(open + 1, kMemberNumberLength)) == r.memberNumber
            && QString::fromLatin1(area.mid(open + 7, r.nicknameCode.size())) == r.nicknameCode
            && area.mid(open + 7 + r.nicknameCode.size(), 1) == "\\",
        shown + " -> " + Shown(r.memberNumber) + " " + Shown(r.nicknameCode));
}

// Runs all five readers and CheckStateFile on the one stored file; each reader opens the path
// itself, so the checks compare independent reads of the same bytes.
void CheckReaders(const QString& path, const QByteArray& contents)
{
    const auto record = ReadNicknameRecord(path);
    const auto registered = IsNicknameRegistered(path);
    const auto member = ReadMemberNumberField(path);
    const auto serverRoot = ReadScrambledField(path, kServerRootPosition);
    const auto groupId = ReadScrambledField(path, kGroupIdPosition);
    const StateFileError check = CheckStateFile(path);
    for (const StateFileError error :
        { record.error, registered.error, member.error, serverRoot.error, groupId.error, check })
        FUZZ_CHECK(IsKnown(error), Name(error));

    // Below the minimum size every reader, CheckStateFile too, must say TooShort and nothing
    // further is checked.
    if (contents.size() < kStateFileMinimumSize) {
        for (const StateFileError error :
            { record.error, registered.error, member.error, serverRoot.error, groupId.error, check })
            FUZZ_CHECK(error == StateFileError::TooShort,
                std::to_string(contents.size()) + " bytes: " + Name(error));
        return;
    }

    CheckRecord(contents, record);
    // On a complete file the registration test always succeeds and depends only on the "i" marker.
    FUZZ_CHECK(registered.ok()
            && registered.value == !contents.mid(kNicknameRecordPosition - 1).startsWith("iiiiiiiiii"),
        Name(registered.error));
    if (record.ok())
        FUZZ_CHECK(record.value.registered == registered.value,
            "ReadNicknameRecord and IsNicknameRegistered differ");
    // The member number field is taken as raw Latin-1 bytes and must read on any complete file.
    FUZZ_CHECK(member.ok()
            && member.value
                == QString::fromLatin1(contents.mid(kMemberNumberPosition - 1, kMemberNumberLength)),
        Shown(member.value));
    CheckScrambled(contents, kServerRootPosition, serverRoot);
    CheckScrambled(contents, kGroupIdPosition, groupId);

    // The first problem, in the order start-up meets them; the scratch file is writable.
    StateFileError first = StateFileError::None;
    // Keeps the first error that is not None, record first, then server root, then group id; the
    // member number and registration reads never count. Record None and both fields BadCount give
    // BadCount.
    for (const StateFileError error : { record.error, serverRoot.error, groupId.error }) {
        if (first == StateFileError::None)
            first = error;
    }
    FUZZ_CHECK(check == first, "CheckStateFile " + Name(check) + ", readers " + Name(first));
}

// Up to kScrambledValueMaximum + 5 bytes are taken so that values just over the limit are tried
// too. A value fits only when every byte is in 0x20..0x7e and it is no longer than the maximum;
// the empty value fits. Seeding from qHash makes one input scramble the same way on every run.
void CheckScrambleRoundTrip(const QString& path, const QByteArray& base, const QByteArray& input)
{
    const std::string value = input.left(kScrambledValueMaximum + 5).toStdString();
    bool printable = true;
    for (const char ch : value)
        printable = printable && ch >= 0x20 && ch <= 0x7e;
    std::mt19937 random(static_cast<unsigned>(qHash(input)));
    const std::optional<std::string> field = ScrambleField(value, random);
    const bool fits = printable && value.size() <= std::size_t(kScrambledValueMaximum);
    FUZZ_CHECK(field.has_value() == fits, Shown(QString::fromLatin1(value)));
    if (!field)
        return;
    // A scrambled field always fills exactly kScrambledFieldLength bytes, so it replaces the
    // server root without moving the fields after it.
    FUZZ_CHECK(field->size() == std::size_t(kScrambledFieldLength), std::to_string(field->size()));
    QByteArray contents = base;
    contents.replace(kServerRootPosition - 1, kScrambledFieldLength, QByteArray::fromStdString(*field));
    Store(path, contents);
    const auto read = ReadScrambledField(path, kServerRootPosition);
    FUZZ_CHECK(read.ok() && read.value == QString::fromStdString(value),
        Shown(QString::fromLatin1(value)) + " read back as " + Shown(read.value) + ", " + Name(read.error));
}

// The first 5 input bytes are the member number and the next bytes, up to a record's length, the
// code. A refused record must leave the file byte for byte as the base; an accepted one may only
// touch its own bytes.
void CheckRecordRoundTrip(const QString& path, const QByteArray& base, const QByteArray& input)
{
    const QString member = QString::fromLatin1(input.left(kMemberNumberLength));
    const QString code = QString::fromLatin1(input.mid(kMemberNumberLength, kNicknameRecordLength));
    Store(path, base);
    const StateFileError written = WriteNicknameRecord(path, member, code);
    FUZZ_CHECK(written == StateFileError::None || written == StateFileError::BadRecord, Name(written));
    const QByteArray after = Load(path);
    if (written != StateFileError::None) {
        FUZZ_CHECK(after == base, "a refused record changed the file");
        return;
    }
    // One past the last byte an accepted record may occupy: its 0-based start plus the 8 framing
    // bytes plus the code.
    const qsizetype end = kNicknameRecordPosition - 1 + 8 + code.size();
    FUZZ_CHECK(after.left(kNicknameRecordPosition - 1) == base.left(kNicknameRecordPosition - 1)
            && after.mid(end) == base.mid(end),
        "the record changed bytes outside itself");
    const auto read = ReadNicknameRecord(path);
    FUZZ_CHECK(read.ok() && read.value.registered && read.value.memberNumber == member
            && read.value.nicknameCode == code,
        Shown(member) + " " + Shown(code) + " read back as " + Shown(read.value.memberNumber) + " "
            + Shown(read.value.nicknameCode) + ", " + Name(read.error));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = ScratchPath();
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    // Built once and shared by every input and both round trips.
    static const QByteArray base = BaseFile();

    // The raw input is usually shorter than the minimum, which exercises the TooShort path.
    Store(path, input);
    CheckReaders(path, input);

    QByteArray laid = base;
    // Copies a slice of the input over the base at a 1-based position, replacing exactly as many
    // bytes as the slice has, so the laid file keeps the base's size and is never TooShort; a
    // slice past the input's end is empty and changes nothing.
    const auto lay = [&](qsizetype from, std::int64_t position, qsizetype length) {
        const QByteArray part = input.mid(from, length);
        laid.replace(position - 1, part.size(), part);
    };
    // Consecutive slices of the input: the record area, then the server root field, then the group
    // id field.
    lay(0, kNicknameRecordPosition, kNicknameRecordLength);
    lay(kNicknameRecordLength, kServerRootPosition, kScrambledFieldLength);
    lay(kNicknameRecordLength + kScrambledFieldLength, kGroupIdPosition, kScrambledFieldLength);
    Store(path, laid);
    CheckReaders(path, laid);

    // Each round trip stores its own file, so the order after the reader checks does not matter.
    CheckScrambleRoundTrip(path, base, input);
    CheckRecordRoundTrip(path, base, input);
    return 0;
}
