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
    ++c.server.AnsweredRequests;
    c.server.LastAnswerAt = c.clock().Monotonic();
    // One character per byte: nothing is lost, and every answer the client
    // compares or decodes is ASCII.
    return QString::fromLatin1(body->data(), static_cast<qsizetype>(body->size()));
}

bool DownloadToFile(Client& c, const QString& url, const QString& path)
{
    return c.http().Download(ToWireUrl(url), path.toStdString());
}

std::optional<QString> FetchAnswer(Client& c, const QString& path)
{
    return HttpGetText(c, c.session.ServerRoot + path);
}

QString FetchText(Client& c, const QString& path)
{
    return FetchAnswer(c, path).value_or(QString());
}

QString FetchRelativeRetrying(Client& c, const QString& path)
{
    // Back to back, without yielding. The attempts against a server that
    // does not answer at all would each wait for a time-out, so the retries
    // also stop once kRetryBudget has passed: the screen is blocked meanwhile.
    const auto start = c.clock().Monotonic();
    QString answer;
    for (int attempt = 0; attempt < 100 && answer.isEmpty(); ++attempt) {
        if (attempt > 0 && c.clock().Monotonic() - start > kRetryBudget)
            break;
        answer = FetchText(c, path);
    }
    return answer;
}

std::optional<QString> FetchGroupWeekdays(Client& c)
{
    return FetchAnswer(c, GroupPath(c, "youbi.txt"));
}
std::optional<QString> FetchGroupSessionLabel(Client& c)
{
    return FetchAnswer(c, GroupPath(c, "jikoku.txt"));
}
std::optional<QString> FetchSessionLabel(Client& c)
{
    return FetchAnswer(c, QStringLiteral("jikoku.txt"));
}
QString FetchNotice(Client& c)
{
    return FetchRelativeRetrying(c, GroupPath(c, "naiyou.txt"));
}
std::optional<QString> FetchSchedule(Client& c)
{
    return FetchAnswer(c, QStringLiteral("yotei.txt"));
}
std::optional<QString> FetchScheduleAtRoot(Client& c)
{
    return FetchAnswer(c, QStringLiteral("/yotei.txt"));
}
std::optional<QString> FetchRestartSignal(Client& c)
{
    return FetchAnswer(c, QStringLiteral("/restart.dat"));
}
QString FetchCardExplanation(Client& c, int card)
{
    return FetchRelativeRetrying(c, QLatin1Char('/') + QString::number(card) + QStringLiteral(".txt"));
}

std::optional<QString> FetchRestFlag(Client& c)
{
    return FetchAnswer(c, QStringLiteral("/rest.txt"));
}
std::optional<QString> FetchRegistrationBusy(Client& c)
{
    return FetchAnswer(c, QStringLiteral("nicka/busyin.dat"));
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
    Ignore(c, QStringLiteral("nicka/nick") + QString::number(slot) + QStringLiteral("/nick00.php"));
}
void RequestNicknameCheck(Client& c)
{
    Ignore(c, QStringLiteral("nicka/checkirai.php"));
}
std::optional<QString> FetchNicknameCheckState(Client& c)
{
    return FetchAnswer(c, QStringLiteral("nicka/checkirai.dat"));
}
std::optional<QString> FetchNicknameTaken(Client& c)
{
    return FetchAnswer(c, QStringLiteral("nicka/mbr.dat"));
}
std::optional<QString> FetchMemberCounter(Client& c)
{
    return FetchAnswer(c, QStringLiteral("nicka/mbrnbr.dat"));
}

void RegisterParticipant(Client& c)
{
    Ignore(c, QStringLiteral("rmt01/count.php"));
}
std::optional<QString> FetchParticipantRecord(Client& c)
{
    return FetchAnswer(c, QStringLiteral("rmt01/count.dat"));
}
std::optional<QString> FetchVenueText(Client& c)
{
    return FetchAnswer(c, QStringLiteral("kaijou.txt"));
}
std::optional<QString> FetchStartFlag(Client& c)
{
    return FetchAnswer(c, QStringLiteral("start.dat"));
}
std::optional<QString> FetchBoardList(Client& c)
{
    return FetchAnswer(c, QStringLiteral("saikoro.txt"));
}
std::optional<QString> FetchReadingList(Client& c)
{
    return FetchAnswer(c, QStringLiteral("saikoro2.txt"));
}
std::optional<QString> FetchGoSignal(Client& c)
{
    return FetchAnswer(c, QStringLiteral("001.txt"));
}
std::optional<QString> FetchFaceMode(Client& c)
{
    return FetchAnswer(c, QStringLiteral("/moji.txt"));
}
void AnnounceEntry(Client& c)
{
    Ignore(c, QStringLiteral("busy3/count.php"));
}
std::optional<QString> FetchReadingSignal(Client& c)
{
    return FetchAnswer(c, QStringLiteral("busyvoice/count.dat"));
}
std::optional<QString> FetchCardNumber(Client& c)
{
    return FetchAnswer(c, QStringLiteral("nbr.txt"));
}
void SendMemberDigit(Client& c, int place, const QString& digit)
{
    Ignore(c,
        QStringLiteral("nicka/mbrnbr") + QString::number(place) + QStringLiteral("set") + digit
            + QStringLiteral(".php"));
}
std::optional<QString> FetchSpecialCardFlag(Client& c)
{
    return FetchAnswer(c, QStringLiteral("yakuhuda.dat"));
}
std::optional<QString> FetchReport(Client& c)
{
    return FetchAnswer(c, QStringLiteral("report.txt"));
}

std::optional<QString> FetchSharedImageKey(Client& c)
{
    return FetchAnswer(c, QStringLiteral("freeOne/gazou.dat"));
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

std::optional<std::int16_t> ReportTake(Client& c)
{
    return TakeCountFromAnswer(FetchText(c, QStringLiteral("busy2/count.php")));
}

std::optional<std::int16_t> FetchTakeCount(Client& c)
{
    return TakeCountFromAnswer(FetchText(c, QStringLiteral("busy2/count.dat")));
}

} // namespace tsukikage
