#include "net/Fetch.h"

#include "core/Client.h"
#include "core/LeadingNumber.h"

#include <cfenv>
#include <cmath>

namespace tsukikage {

namespace {

// URLs are composed by plain concatenation. curl refuses blanks and control
// characters in a URL, so those bytes (and any non-ASCII) go out
// percent-encoded; everything else is sent exactly as composed.
std::string ToWireUrl(const QString& url)
{
    static const char* hex = "0123456789ABCDEF";
    const QByteArray bytes = url.toUtf8();
    std::string out;
    out.reserve(static_cast<size_t>(bytes.size()));
    for (const char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte <= 0x20 || byte >= 0x7F) {
            out.push_back('%');
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 15]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

QString GroupPath(const Client& c, const char* file)
{
    return QStringLiteral("serial/") + c.session.GroupId + QLatin1Char('/') + QLatin1String(file);
}

std::optional<QString> FetchAnswer(Client& c, const QString& path)
{
    return HttpGetText(c, c.session.ServerRoot + path);
}

// Replace policy: a failure stores "".
void Replace(Client& c, QString& target, const QString& path)
{
    target = FetchText(c, path);
}

// Replace-on-success policy: a failure keeps the previous value.
void ReplaceOnSuccess(Client& c, QString& target, const QString& path)
{
    if (auto answer = HttpGetText(c, c.session.ServerRoot + path))
        target = *answer;
}

void Ignore(Client& c, const QString& path)
{
    HttpGetText(c, c.session.ServerRoot + path);
}

} // namespace

std::optional<QString> HttpGetText(Client& c, const QString& url)
{
    auto body = c.http().Get(ToWireUrl(url));
    if (!body)
        return std::nullopt;
    ++c.answers.AnsweredRequests;
    c.answers.LastAnswerAt = c.clock().Monotonic();
    // One character per byte: nothing is lost, and every answer the client
    // compares or decodes is ASCII.
    return QString::fromLatin1(body->data(), static_cast<qsizetype>(body->size()));
}

bool DownloadToFile(Client& c, const QString& url, const QString& path)
{
    return c.http().Download(ToWireUrl(url), path.toStdString());
}

QString FetchText(Client& c, const QString& path)
{
    return FetchAnswer(c, path).value_or(QString());
}

void FetchRelative(Client& c, const QString& path)
{
    Replace(c, c.answers.LastResponse, path);
}

void FetchRelativeRetrying(Client& c, const QString& path)
{
    // Back to back, without yielding. The attempts against a server that
    // does not answer at all would each wait for a time-out, so the retries
    // also stop once kRetryBudget has passed: the screen is blocked meanwhile.
    const auto start = c.clock().Monotonic();
    QString& answer = c.answers.RetriedResponse;
    answer.clear();
    for (int attempt = 0; attempt < 100 && answer.isEmpty(); ++attempt) {
        if (attempt > 0 && c.clock().Monotonic() - start > kRetryBudget)
            break;
        answer = FetchText(c, path);
    }
}

void FetchGroupWeekdays(Client& c)
{
    FetchRelative(c, GroupPath(c, "youbi.txt"));
}
void FetchGroupSessionLabel(Client& c)
{
    FetchRelative(c, GroupPath(c, "jikoku.txt"));
}
void FetchSessionLabel(Client& c)
{
    FetchRelative(c, QStringLiteral("jikoku.txt"));
}
void FetchNotice(Client& c)
{
    FetchRelativeRetrying(c, GroupPath(c, "naiyou.txt"));
}
QString FetchSchedule(Client& c)
{
    return FetchText(c, QStringLiteral("yotei.txt"));
}
std::optional<QString> FetchScheduleAtRoot(Client& c)
{
    return FetchAnswer(c, QStringLiteral("/yotei.txt"));
}
void FetchRestartSignal(Client& c)
{
    FetchRelative(c, QStringLiteral("/restart.dat"));
}
void FetchCardExplanation(Client& c, int card)
{
    FetchRelativeRetrying(c, QLatin1Char('/') + QString::number(card) + QStringLiteral(".txt"));
}

void FetchRestFlag(Client& c)
{
    ReplaceOnSuccess(c, c.answers.RestFlag, QStringLiteral("/rest.txt"));
}
void FetchRegistrationBusy(Client& c)
{
    ReplaceOnSuccess(c, c.answers.RegistrationBusy, QStringLiteral("nicka/busyin.dat"));
}
void TakeRegistrationLock(Client& c)
{
    Ignore(c, QStringLiteral("nicka/busyin.php"));
}
void ReleaseRegistrationLock(Client& c)
{
    Ignore(c, QStringLiteral("nicka/busyinclr.php"));
}
void SetNicknameSlot(Client& c, int slot, const QString& symbolCode)
{
    Ignore(c,
        QStringLiteral("nicka/nick") + QString::number(slot) + QStringLiteral("/nick") + symbolCode
            + QStringLiteral(".php"));
}
void ClearNicknameSlot(Client& c, int slot)
{
    Replace(c, c.answers.LastResponse,
        QStringLiteral("nicka/nick") + QString::number(slot) + QStringLiteral("/nick00.php"));
}
void RequestNicknameCheck(Client& c)
{
    Ignore(c, QStringLiteral("nicka/checkirai.php"));
}
void FetchNicknameCheckState(Client& c)
{
    ReplaceOnSuccess(c, c.answers.NicknameCheckState, QStringLiteral("nicka/checkirai.dat"));
}
void FetchNicknameTaken(Client& c)
{
    ReplaceOnSuccess(c, c.answers.NicknameTaken, QStringLiteral("nicka/mbr.dat"));
}
void FetchMemberCounter(Client& c)
{
    ReplaceOnSuccess(c, c.answers.MemberCounter, QStringLiteral("nicka/mbrnbr.dat"));
}

void RegisterParticipant(Client& c)
{
    Ignore(c, QStringLiteral("rmt01/count.php"));
}
void FetchParticipantRecord(Client& c)
{
    Replace(c, c.answers.LastResponse, QStringLiteral("rmt01/count.dat"));
}
void FetchVenueText(Client& c)
{
    Replace(c, c.answers.LastResponse, QStringLiteral("kaijou.txt"));
}
void FetchStartFlag(Client& c)
{
    Replace(c, c.answers.StartFlag, QStringLiteral("start.dat"));
}
std::optional<QString> FetchBoardList(Client& c)
{
    return FetchAnswer(c, QStringLiteral("saikoro.txt"));
}
std::optional<QString> FetchReadingList(Client& c)
{
    return FetchAnswer(c, QStringLiteral("saikoro2.txt"));
}
void FetchGoSignal(Client& c)
{
    Replace(c, c.answers.LastResponse, QStringLiteral("001.txt"));
}
void FetchFaceMode(Client& c)
{
    Replace(c, c.answers.LastResponse, QStringLiteral("/moji.txt"));
}
void AnnounceEntry(Client& c)
{
    Replace(c, c.answers.LastResponse, QStringLiteral("busy3/count.php"));
}
void FetchReadingSignal(Client& c)
{
    ReplaceOnSuccess(c, c.answers.ReadingSignal, QStringLiteral("busyvoice/count.dat"));
}
void FetchCardNumber(Client& c)
{
    Replace(c, c.answers.LastResponse, QStringLiteral("nbr.txt"));
}
void SendMemberDigit(Client& c, int place, const QString& digit)
{
    Replace(c, c.answers.LastResponse,
        QStringLiteral("nicka/mbrnbr") + QString::number(place) + QStringLiteral("set") + digit
            + QStringLiteral(".php"));
}
void FetchSpecialCardFlag(Client& c)
{
    Replace(c, c.answers.LastResponse, QStringLiteral("yakuhuda.dat"));
}
void FetchReport(Client& c)
{
    Replace(c, c.answers.LastResponse, QStringLiteral("report.txt"));
}

void FetchSharedImageKey(Client& c)
{
    Replace(c, c.answers.LastResponse, QStringLiteral("freeOne/gazou.dat"));
}
bool DownloadSharedImage(Client& c, const QString& key, const QString& query, const QString& path)
{
    return DownloadToFile(
        c, c.session.ServerRoot + QStringLiteral("freeOne/fl") + key + QStringLiteral(".jpg?") + query, path);
}

QString ReadingAudioUrl(const Client& c, const QString& file)
{
    return c.session.ServerRoot + QStringLiteral("freeOne/") + file;
}

std::optional<std::int16_t> TakeCountFromAnswer(const QString& answer)
{
    const double value = LeadingNumber(answer);
    // nearbyint rounds halves to the even neighbour in the default mode.
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(value);
    std::fesetround(saved);
    if (!(rounded >= -32768.0 && rounded <= 32767.0))
        return std::nullopt;
    return static_cast<std::int16_t>(rounded);
}

void ReportTake(Client& c)
{
    // LastResponse stays untouched; a failure counts as an empty answer.
    const QString answer = FetchText(c, QStringLiteral("busy2/count.php"));
    if (auto count = TakeCountFromAnswer(answer))
        c.answers.TakeCount = *count;
}

void FetchTakeCount(Client& c)
{
    c.answers.TakeCount = 0;
    c.answers.LastResponse = FetchText(c, QStringLiteral("busy2/count.dat"));
    if (auto count = TakeCountFromAnswer(c.answers.LastResponse))
        c.answers.TakeCount = *count;
}

} // namespace tsukikage
