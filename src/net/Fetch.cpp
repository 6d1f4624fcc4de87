/*
 * Builds request URLs from the server root, the group folder and fixed protocol paths, and wraps
 * every server exchange the match makes. Text requests go through HttpGetText, which converts the
 * URL to its wire form, counts each answered request and stamps the answer time that ServerWatch
 * reads, then returns the body byte for byte. The Fetch functions differ only in their path.
 * Optional results keep a failed request apart from an empty answer, plain QString results fold
 * both into empty text, and the senders built on Ignore discard the body. TakeCountFromAnswer
 * turns take counts into 16-bit values.
 */
#include "net/Fetch.h"

#include "core/Client.h"
#include "core/LeadingNumber.h"
#include "core/Protocol.h"

#include <cfenv>
#include <cmath>

namespace tsukikage {

namespace {

// URLs are composed by plain concatenation. curl refuses blanks and control
// characters in a URL, so those bytes (and any non-ASCII) go out
// percent-encoded; everything else is sent exactly as composed.
std::string ToWireUrl(const QString& url)
{
    // Uppercase hex digits, indexed by a nibble.
    static const char* hex = "0123456789ABCDEF";
    const QByteArray bytes = url.toUtf8();
    std::string out;
    // Only a lower bound, since each encoded byte grows to three characters.
    out.reserve(static_cast<size_t>(bytes.size()));
    for (const char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        // A blank 0x20 becomes %20, and each of the three UTF-8 bytes of a kana, all at least
        // 0x80, becomes its own %XX. '%' passes unchanged, so an already encoded sequence is not
        // encoded twice.
        if (byte <= 0x20 || byte >= 0x7F) {
            out.push_back('%');
            // High nibble then low nibble: byte 0xE3 gives 'E' and then '3'.
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 15]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

// Gives kGroupFolder, the group id, a slash and the file name, a path that FetchAnswer appends to
// ServerRoot like any other.
QString GroupPath(const Client& c, const char* file)
{
    return QLatin1String(paths::kGroupFolder) + c.session.GroupId + QLatin1Char('/') + QLatin1String(file);
}

// A path as it is appended to ServerRoot.
QString Path(const char* relative)
{
    return QLatin1String(relative);
}

// The same behind a slash of its own: with ServerRoot ending in "/", the
// request carries a doubled slash.
QString AtRoot(const char* relative)
{
    return QLatin1Char('/') + QLatin1String(relative);
}

// The body and any failure are both dropped, but an answer still counts toward ServerWatch's
// record of answers.
void Ignore(Client& c, const QString& path)
{
    HttpGetText(c, c.session.ServerRoot + path);
}

} // namespace

std::optional<QString> HttpGetText(Client& c, const QString& url)
{
    auto body = c.http().Get(ToWireUrl(url));
    // When Get yields no body, neither the count nor LastAnswerAt moves, so only real answers keep
    // a match's silence timer from running out.
    if (!body)
        return std::nullopt;
    ++c.server.AnsweredRequests;
    c.server.LastAnswerAt = c.clock().Monotonic();
    // One character per byte: nothing is lost, and every answer the client
    // compares or decodes is ASCII.
    return QString::fromLatin1(body->data(), static_cast<qsizetype>(body->size()));
}

bool DownloadToFile(Client& c, const QString& url, const QString& path)
{
    // Downloads bypass the answer count and LastAnswerAt, so they do not keep ServerWatch's timer
    // alive.
    return c.http().Download(ToWireUrl(url), path.toStdString());
}

std::optional<QString> FetchAnswer(Client& c, const QString& path)
{
    return HttpGetText(c, c.session.ServerRoot + path);
}

QString FetchText(Client& c, const QString& path)
{
    // A failed request and an empty body become the same empty string here.
    return FetchAnswer(c, path).value_or(QString());
}

QString FetchRelativeRetrying(Client& c, const QString& path)
{
    // Back to back, without yielding. The attempts against a server that
    // does not answer at all would each wait for a time-out, so the retries
    // also stop once kRetryBudget has passed: the screen is blocked meanwhile.
    const auto start = c.clock().Monotonic();
    QString answer;
    // An empty answer counts as a failure, so a file that really is empty is asked for again until
    // 100 attempts or the budget are used up.
    for (int attempt = 0; attempt < 100 && answer.isEmpty(); ++attempt) {
        // The first attempt always runs; the budget is checked only before the retries.
        if (attempt > 0 && c.clock().Monotonic() - start > kRetryBudget)
            break;
        answer = FetchText(c, path);
    }
    return answer;
}

std::optional<QString> FetchGroupWeekdays(Client& c)
{
    return FetchAnswer(c, GroupPath(c, paths::kGroupWeekdays));
}
std::optional<QString> FetchGroupSessionLabel(Client& c)
{
    return FetchAnswer(c, GroupPath(c, paths::kGroupSessionLabel));
}
std::optional<QString> FetchSessionLabel(Client& c)
{
    return FetchAnswer(c, Path(paths::kSessionLabel));
}
QString FetchNotice(Client& c)
{
    return FetchRelativeRetrying(c, GroupPath(c, paths::kGroupNotice));
}
std::optional<QString> FetchSchedule(Client& c)
{
    return FetchAnswer(c, Path(paths::kSchedule));
}
std::optional<QString> FetchScheduleAtRoot(Client& c)
{
    return FetchAnswer(c, AtRoot(paths::kSchedule));
}
std::optional<QString> FetchRestartSignal(Client& c)
{
    return FetchAnswer(c, AtRoot(paths::kRestartSignal));
}
QString FetchCardExplanation(Client& c, int card)
{
    // The path carries its own leading slash, as AtRoot does. For card 7 it is "/7" followed by
    // the suffix.
    return FetchRelativeRetrying(
        c, QLatin1Char('/') + QString::number(card) + QLatin1String(paths::kExplanationSuffix));
}

std::optional<QString> FetchRestFlag(Client& c)
{
    return FetchAnswer(c, AtRoot(paths::kRestFlag));
}
std::optional<QString> FetchRegistrationBusy(Client& c)
{
    return FetchAnswer(c, Path(paths::kRegistrationBusy));
}
void TakeRegistrationLock(Client& c)
{
    Ignore(c, Path(paths::kTakeRegistrationLock));
}
void ReleaseRegistrationLock(Client& c)
{
    Ignore(c, Path(paths::kReleaseRegistrationLock));
}
void SetNicknameSlot(Client& c, int slot, const QString& symbolCode)
{
    // For slot 3 with code "12" the path is kNicknamePosition, "3", kNicknameSymbol, "12",
    // kScript, concatenated with no separators added.
    Ignore(c,
        Path(paths::kNicknamePosition) + QString::number(slot) + Path(paths::kNicknameSymbol) + symbolCode
            + Path(paths::kScript));
}
void ClearNicknameSlot(Client& c, int slot)
{
    SetNicknameSlot(c, slot, QStringLiteral("00"));
}
void RequestNicknameCheck(Client& c)
{
    Ignore(c, Path(paths::kRequestNicknameCheck));
}
std::optional<QString> FetchNicknameCheckState(Client& c)
{
    return FetchAnswer(c, Path(paths::kNicknameCheckState));
}
std::optional<QString> FetchNicknameTaken(Client& c)
{
    return FetchAnswer(c, Path(paths::kNicknameTaken));
}
std::optional<QString> FetchMemberCounter(Client& c)
{
    return FetchAnswer(c, Path(paths::kMemberCounter));
}

void RegisterParticipant(Client& c)
{
    Ignore(c, Path(paths::kRegisterParticipant));
}
std::optional<QString> FetchParticipantRecord(Client& c)
{
    return FetchAnswer(c, Path(paths::kParticipantRecord));
}
std::optional<QString> FetchVenueText(Client& c)
{
    return FetchAnswer(c, Path(paths::kVenue));
}
std::optional<QString> FetchStartFlag(Client& c)
{
    return FetchAnswer(c, Path(paths::kStartFlag));
}
std::optional<QString> FetchBoardList(Client& c)
{
    return FetchAnswer(c, Path(paths::kBoardList));
}
std::optional<QString> FetchReadingList(Client& c)
{
    return FetchAnswer(c, Path(paths::kReadingList));
}
std::optional<QString> FetchGoSignal(Client& c)
{
    return FetchAnswer(c, Path(paths::kGoSignal));
}
std::optional<QString> FetchFaceMode(Client& c)
{
    return FetchAnswer(c, AtRoot(paths::kFaceSet));
}
void AnnounceEntry(Client& c)
{
    Ignore(c, Path(paths::kAnnounceEntry));
}
std::optional<QString> FetchReadingSignal(Client& c)
{
    return FetchAnswer(c, Path(paths::kReadingSignal));
}
std::optional<QString> FetchCardNumber(Client& c)
{
    return FetchAnswer(c, Path(paths::kCardCounter));
}
void SendMemberDigit(Client& c, int place, const QString& digit)
{
    Ignore(c,
        Path(paths::kMemberDigit) + QString::number(place) + Path(paths::kMemberDigitValue) + digit
            + Path(paths::kScript));
}
std::optional<QString> FetchSpecialCardFlag(Client& c)
{
    return FetchAnswer(c, Path(paths::kSpecialCardFlag));
}
std::optional<QString> FetchReport(Client& c)
{
    return FetchAnswer(c, Path(paths::kReport));
}

std::optional<QString> FetchSharedImageKey(Client& c)
{
    return FetchAnswer(c, Path(paths::kSharedImageKey));
}
bool DownloadSharedImage(Client& c, const QString& key, const QString& query, const QString& path)
{
    // The query follows a literal '?' as given; only blanks, control bytes and non-ASCII are
    // encoded on the way out.
    return DownloadToFile(c,
        c.session.ServerRoot + Path(paths::kAssets) + Path(paths::kSharedPicture) + key
            + Path(paths::kSharedPictureType) + QLatin1Char('?') + query,
        path);
}

QString ReadingAudioUrl(const Client& c, const QString& file)
{
    // No separator is inserted between ServerRoot, kAssets and the file name taken from the
    // reading signal.
    return c.session.ServerRoot + Path(paths::kAssets) + file;
}

std::optional<std::int16_t> TakeCountFromAnswer(const QString& answer)
{
    const double value = LeadingNumber(answer);
    // nearbyint rounds halves to the even neighbour in the default mode.
    const int saved = std::fegetround();
    // The mode is forced only for this call and then restored, so 2.5 gives 2 and 3.5 gives 4
    // whatever mode the caller had set.
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(value);
    std::fesetround(saved);
    // The negated test also rejects NaN. An answer of 40000 yields no value, which the claim wait
    // treats as 0 and so sends the claim again.
    if (!(rounded >= -32768.0 && rounded <= 32767.0))
        return std::nullopt;
    return static_cast<std::int16_t>(rounded);
}

std::optional<std::int16_t> ReportTake(Client& c)
{
    // A failed request arrives as empty text and is parsed like any other answer.
    return TakeCountFromAnswer(FetchText(c, Path(paths::kReportTake)));
}

std::optional<std::int16_t> FetchTakeCount(Client& c)
{
    return TakeCountFromAnswer(FetchText(c, Path(paths::kTakeCount)));
}

} // namespace tsukikage
