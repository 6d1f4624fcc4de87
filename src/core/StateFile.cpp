/*
 * Reads and writes fixed byte ranges of the state file: the nickname record area, the
 * member-number field and the scrambled setting fields. Every reader goes through ReadBytes and
 * every writer through WriteBytes. Both run CheckPresent and FitsInFile first, so a missing,
 * non-regular or short file, or a range past the end, becomes an error before any stream opens.
 * ParseRecordArea and Descramble work only on bytes already read. ScrambleField builds fields in
 * the layout Descramble reads, placing characters by FieldIndexEntry. The Client overloads hand
 * the client's state-file path to the path versions.
 */
#include "core/StateFile.h"

#include "core/Client.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace tsukikage {

namespace {

namespace fs = std::filesystem;

// Ten "i" at the start of the record area mean no nickname is stored. The marker written by
// WriteUnregisteredMarker begins with them.
const std::string kMarkerStart(10, 'i');

// Through UTF-16, so that any name reaches the system unchanged (Windows
// would read a narrow string in its ANSI code page).
fs::path NativePath(const QString& path)
{
    return fs::path(path.toStdU16String());
}

bool IsPrintableAscii(char ch)
{
    // Blank through tilde only: control characters fail, and so does any char outside 0x20..0x7e,
    // negative ones included.
    return ch >= 0x20 && ch <= 0x7e;
}

// What every access checks first: the file is there, a regular file and
// complete. A short file is a damaged one, so nothing is read from or written into it.
StateFileError CheckPresent(const fs::path& file, std::uintmax_t& size)
{
    // The error-code overload keeps exceptions from escaping. not_found is tested before the error
    // code, so a missing file reports Missing whatever the code holds.
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    if (status.type() == fs::file_type::not_found)
        return StateFileError::Missing;
    if (error || status.type() != fs::file_type::regular)
        return StateFileError::Unreadable;
    size = fs::file_size(file, error);
    if (error)
        return StateFileError::Unreadable;
    // A file below kStateFileMinimumSize stops every access with TooShort, even one whose range
    // would fit.
    if (size < static_cast<std::uintmax_t>(kStateFileMinimumSize))
        return StateFileError::TooShort;
    return StateFileError::None;
}

// Bytes position .. position + length - 1 (1-based) lie inside the file. Written
// so that no position or length, however large, can overflow.
bool FitsInFile(std::int64_t position, std::int64_t length, std::uintmax_t size)
{
    // Length is compared with size first, so size - length below cannot wrap. With size 5251,
    // position 5250 and length 2 give 5249 <= 5249, true (bytes 5250 and 5251); position 5251
    // gives 5250 > 5249, false.
    if (position < 1 || length < 0 || static_cast<std::uintmax_t>(length) > size)
        return false;
    return static_cast<std::uintmax_t>(position - 1) <= size - static_cast<std::uintmax_t>(length);
}

StateResult<std::string> ReadBytes(const QString& path, std::int64_t position, std::int64_t length)
{
    StateResult<std::string> result;
    const fs::path file = NativePath(path);
    std::uintmax_t size = 0;
    result.error = CheckPresent(file, size);
    if (!result.ok())
        return result;
    if (!FitsInFile(position, length, size)) {
        // A range past the end is reported like a short file.
        result.error = StateFileError::TooShort;
        return result;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        result.error = StateFileError::Unreadable;
        return result;
    }
    std::string bytes(static_cast<std::size_t>(length), '\0');
    // Positions are 1-based, so byte 800 sits at stream offset 799.
    in.seekg(position - 1);
    in.read(bytes.data(), length);
    // Fewer bytes than the size promised: the file changed under us.
    if (!in || in.gcount() != length) {
        result.error = StateFileError::Unreadable;
        return result;
    }
    result.value = std::move(bytes);
    return result;
}

StateFileError WriteBytes(const QString& path, std::int64_t position, const std::string& bytes)
{
    const fs::path file = NativePath(path);
    std::uintmax_t size = 0;
    if (const StateFileError error = CheckPresent(file, size); error != StateFileError::None)
        return error;
    if (!FitsInFile(position, static_cast<std::int64_t>(bytes.size()), size))
        return StateFileError::TooShort;
    // in|out neither creates nor truncates: only the bytes written change.
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    if (!out)
        return StateFileError::Unwritable;
    out.seekp(position - 1);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing before the stream is tested puts any write error into its state. close is then
    // checked on its own.
    out.flush();
    const bool written = static_cast<bool>(out);
    out.close();
    return written && !out.fail() ? StateFileError::None : StateFileError::Unwritable;
}

StateResult<NicknameRecord> ParseRecordArea(const std::string& area)
{
    StateResult<NicknameRecord> result;
    // An area that starts with the marker gives the default result: registered false, no error.
    if (area.compare(0, kMarkerStart.size(), kMarkerStart) == 0)
        return result;

    // A 48-character record has no "i" after it inside the area.
    const std::string record = area.substr(0, area.find('i'));
    const std::size_t open = record.find('(');
    // The record must reach past the member-number characters, or the code offset below would lie
    // outside it.
    if (open == std::string::npos || open + kMemberNumberLength >= record.size()) {
        result.error = StateFileError::BadRecord;
        return result;
    }
    // "(" + five characters + ")" + code + "\": the code starts 7 after "(".
    const std::size_t codeStart = open + kMemberNumberLength + 2;
    // The code ends at the first backslash from codeStart. A find starting past the end returns
    // npos, so a record ending at ")" is also BadRecord. Example: "(00011)AB\" gives member
    // "00011" and code "AB".
    const std::size_t close = record.find('\\', codeStart);
    if (close == std::string::npos) {
        result.error = StateFileError::BadRecord;
        return result;
    }
    result.value.registered = true;
    result.value.memberNumber = QString::fromLatin1(record.substr(open + 1, kMemberNumberLength));
    result.value.nicknameCode = QString::fromLatin1(record.substr(codeStart, close - codeStart));
    return result;
}

StateResult<QString> Descramble(const std::string& field)
{
    StateResult<QString> result;
    // ReadBytes returns exactly the 102 bytes asked for, so indexes 0 and 1 exist.
    const char tens = field[0];
    const char ones = field[1];
    if (tens < '0' || tens > '9' || ones < '0' || ones > '9') {
        result.error = StateFileError::BadCount;
        return result;
    }
    // "07" gives 7. "60" passes the digit test but exceeds 55 and is BadCount.
    const int count = (tens - '0') * 10 + (ones - '0');
    if (count > kScrambledValueMaximum) {
        result.error = StateFileError::BadCount;
        return result;
    }
    std::string value;
    value.reserve(count);
    // Character i comes from 1-based body position FieldIndexEntry(i). The body starts at field
    // index 2, hence 2 + entry - 1.
    for (int i = 1; i <= count; ++i)
        value += field[2 + FieldIndexEntry(i) - 1];
    result.value = QString::fromLatin1(value);
    return result;
}

} // namespace

QString DescribeStateFileError(StateFileError error)
{
    switch (error) {
    case StateFileError::None:
        return {};
    case StateFileError::Missing:
        return QStringLiteral("ファイルが見つかりません。");
    case StateFileError::Unreadable:
        return QStringLiteral("ファイルを読み込めません。");
    case StateFileError::TooShort:
        return QStringLiteral("ファイルが短すぎます（壊れています）。");
    case StateFileError::Unwritable:
        return QStringLiteral("ファイルに書き込めません。");
    case StateFileError::BadCount:
        return QStringLiteral("設定欄が壊れています。");
    case StateFileError::BadRecord:
        return QStringLiteral("ニックネーム記録が壊れています。");
    }
    // Reached only by a value outside the listed enumerators, which gets the same empty text as
    // None.
    return {};
}

StateResult<NicknameRecord> ReadNicknameRecord(const QString& path)
{
    // A read error passes through with an empty record.
    const StateResult<std::string> area = ReadBytes(path, kNicknameRecordPosition, kNicknameRecordLength);
    if (!area.ok())
        return { {}, area.error };
    return ParseRecordArea(area.value);
}

StateResult<bool> IsNicknameRegistered(const QString& path)
{
    // Only ten bytes are compared: any other start, a record's "(" included, counts as registered.
    const StateResult<std::string> start = ReadBytes(path, kNicknameRecordPosition, kMarkerStart.size());
    if (!start.ok())
        return { false, start.error };
    return { start.value != kMarkerStart, StateFileError::None };
}

StateFileError WriteUnregisteredMarker(const QString& path)
{
    // The marker is 55 bytes, longer than the 48-byte area, so it also covers the seven bytes
    // after it.
    return WriteBytes(path, kNicknameRecordPosition, std::string(kUnregisteredMarkerLength, 'i'));
}

StateFileError WriteNicknameRecord(
    const QString& path, const QString& memberNumber, const QString& nicknameCode)
{
    // An "i" or "\" inside would end the record early on reading, and a member
    // number of another length would shift the code.
    const auto readsBack = [](const QString& text) {
        for (const QChar ch : text) {
            // The range test comes first, so the cast to char sees only ASCII. "i" and "\" are
            // refused because ParseRecordArea splits on them.
            if (ch.unicode() > 0x7f || !IsPrintableAscii(static_cast<char>(ch.unicode())) || ch == u'i'
                || ch == u'\\')
                return false;
        }
        return true;
    };
    // Nothing is written when any check fails.
    if (memberNumber.size() != kMemberNumberLength || !readsBack(memberNumber) || !readsBack(nicknameCode))
        return StateFileError::BadRecord;
    // Every character is ASCII by now, so toStdString gives one byte each. The record is the code
    // length plus 8: a 40-character code makes exactly 48 bytes, and 41 is refused. Area bytes
    // past the record keep what they held; the reader stops at the backslash.
    const std::string record = "(" + memberNumber.toStdString() + ")" + nicknameCode.toStdString() + "\\";
    if (record.size() > static_cast<std::size_t>(kNicknameRecordLength))
        return StateFileError::BadRecord;
    return WriteBytes(path, kNicknameRecordPosition, record);
}

StateResult<QString> ReadMemberNumberField(const QString& path)
{
    const StateResult<std::string> field = ReadBytes(path, kMemberNumberPosition, kMemberNumberLength);
    if (!field.ok())
        return { {}, field.error };
    // The member-number characters right after the record's "(", read raw even when the area holds
    // the marker.
    return { QString::fromLatin1(field.value), StateFileError::None };
}

StateResult<QString> ReadScrambledField(const QString& path, std::int64_t bytePosition)
{
    const StateResult<std::string> field = ReadBytes(path, bytePosition, kScrambledFieldLength);
    if (!field.ok())
        return { {}, field.error };
    return Descramble(field.value);
}

StateFileError CheckStateFile(const QString& path)
{
    const auto record = ReadNicknameRecord(path);
    if (!record.ok())
        return record.error;
    // Only the two fields the client reads are checked, in this order; the first error found is
    // returned.
    for (const std::int64_t position : { kServerRootPosition, kGroupIdPosition }) {
        if (const auto field = ReadScrambledField(path, position); !field.ok())
            return field.error;
    }
    // A registered player's file is only read; an unregistered one gets the
    // marker written at start-up and the record at registration.
    if (record.value.registered)
        return StateFileError::None;
    // Opening in|out without writing tests write access and leaves every byte as it was.
    std::fstream probe(NativePath(path), std::ios::in | std::ios::out | std::ios::binary);
    return probe ? StateFileError::None : StateFileError::Unwritable;
}

std::optional<std::string> ScrambleField(const std::string& value, std::mt19937& random)
{
    if (value.size() > static_cast<std::size_t>(kScrambledValueMaximum))
        return std::nullopt;
    for (const char ch : value) {
        if (!IsPrintableAscii(ch))
            return std::nullopt;
    }
    // Visible characters only, so a blank run never hints at where the value is.
    std::uniform_int_distribution<int> filler(0x21, 0x7e);
    std::string field(kScrambledFieldLength, '\0');
    for (char& ch : field)
        ch = static_cast<char>(filler(random));
    const int count = static_cast<int>(value.size());
    // A 23-character value gets "2" and "3". The count is at most 55, so each part is a single
    // digit.
    field[0] = static_cast<char>('0' + count / 10);
    field[1] = static_cast<char>('0' + count % 10);
    // Each character goes to the index Descramble reads for the same i.
    for (int i = 1; i <= count; ++i)
        field[2 + FieldIndexEntry(i) - 1] = value[i - 1];
    return field;
}

// These overloads only pass c.StateFile() on; every check and error is the path version's.
StateResult<NicknameRecord> ReadNicknameRecord(Client& c)
{
    return ReadNicknameRecord(c.StateFile());
}

StateResult<bool> IsNicknameRegistered(Client& c)
{
    return IsNicknameRegistered(c.StateFile());
}

StateFileError WriteUnregisteredMarker(Client& c)
{
    return WriteUnregisteredMarker(c.StateFile());
}

StateFileError WriteNicknameRecord(Client& c, const QString& memberNumber, const QString& nicknameCode)
{
    return WriteNicknameRecord(c.StateFile(), memberNumber, nicknameCode);
}

StateResult<QString> ReadMemberNumberField(Client& c)
{
    return ReadMemberNumberField(c.StateFile());
}

StateResult<QString> ReadScrambledField(Client& c, std::int64_t bytePosition)
{
    return ReadScrambledField(c.StateFile(), bytePosition);
}

StateFileError CheckStateFile(Client& c)
{
    return CheckStateFile(c.StateFile());
}

} // namespace tsukikage
