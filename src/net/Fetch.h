#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

namespace tsukikage {

class Client;

// One synchronous GET of an absolute URL. The body as text (one character per
// byte), whatever the HTTP status; nullopt when no answer arrived.
std::optional<QString> HttpGetText(Client& c, const QString& url);

// Downloads an absolute URL into a local file; false when nothing arrived.
bool DownloadToFile(Client& c, const QString& url, const QString& path);

// GET of ServerRoot + path: the answer, nullopt when none came.
std::optional<QString> FetchAnswer(Client& c, const QString& path);

// GET of ServerRoot + path; "" on failure.
QString FetchText(Client& c, const QString& path);

// Up to 100 back-to-back GETs of the path until one answers non-empty; that
// answer, or "" after 100 empty answers. No new attempt starts once
// kRetryBudget has passed since the first.
inline constexpr std::chrono::seconds kRetryBudget { 20 };
QString FetchRelativeRetrying(Client& c, const QString& path);

// The catalogue of server paths: every path the client requests below
// ServerRoot has its operation here. Each composes ServerRoot + path and
// returns the answer: nullopt when none came (the caller says what a failure
// means: "" for most, the value read before for a few), or "" after the
// retries of FetchRelativeRetrying. The requests that report a value by
// their path return nothing: their answers are not read.

// Group settings and schedule.
std::optional<QString> FetchGroupWeekdays(Client& c); // "serial/<group>/youbi.txt"
std::optional<QString> FetchGroupSessionLabel(Client& c); // "serial/<group>/jikoku.txt"
std::optional<QString> FetchSessionLabel(Client& c); // "jikoku.txt"
QString FetchNotice(Client& c); // "serial/<group>/naiyou.txt", retrying
std::optional<QString> FetchSchedule(Client& c); // "yotei.txt"
std::optional<QString> FetchScheduleAtRoot(Client& c); // "/yotei.txt"
std::optional<QString> FetchRestartSignal(Client& c); // "/restart.dat"
QString FetchCardExplanation(Client& c, int card); // "/<card>.txt", retrying

// Registration.
std::optional<QString> FetchRestFlag(Client& c); // "/rest.txt"
std::optional<QString> FetchRegistrationBusy(Client& c); // "nicka/busyin.dat"
void TakeRegistrationLock(Client& c); // "nicka/busyin.php"
void ReleaseRegistrationLock(Client& c); // "nicka/busyinclr.php"
// "nicka/nick<slot>/nick<code>.php": position 1..40 holds the symbol code 01..18.
void SetNicknameSlot(Client& c, int slot, const QString& symbolCode);
// "nicka/nick<slot>/nick00.php": empties position 1..40.
void ClearNicknameSlot(Client& c, int slot);
void RequestNicknameCheck(Client& c); // "nicka/checkirai.php"
std::optional<QString> FetchNicknameCheckState(Client& c); // "nicka/checkirai.dat"
std::optional<QString> FetchNicknameTaken(Client& c); // "nicka/mbr.dat"
std::optional<QString> FetchMemberCounter(Client& c); // "nicka/mbrnbr.dat"

// The match.
void RegisterParticipant(Client& c); // "rmt01/count.php"
std::optional<QString> FetchParticipantRecord(Client& c); // "rmt01/count.dat"
std::optional<QString> FetchVenueText(Client& c); // "kaijou.txt"
std::optional<QString> FetchStartFlag(Client& c); // "start.dat"
std::optional<QString> FetchBoardList(Client& c); // "saikoro.txt"
std::optional<QString> FetchReadingList(Client& c); // "saikoro2.txt"
std::optional<QString> FetchGoSignal(Client& c); // "001.txt"
std::optional<QString> FetchFaceMode(Client& c); // "/moji.txt"
void AnnounceEntry(Client& c); // "busy3/count.php"
std::optional<QString> FetchReadingSignal(Client& c); // "busyvoice/count.dat"
std::optional<QString> FetchCardNumber(Client& c); // "nbr.txt"
// The take counter as a number (TakeCountFromAnswer): "busy2/count.php"
// reports the player's take, "busy2/count.dat" only reads the counter. A
// failed request counts as an empty answer, 0; nullopt when the number lies
// outside 16 bits.
std::optional<std::int16_t> ReportTake(Client& c);
std::optional<std::int16_t> FetchTakeCount(Client& c);
// "nicka/mbrnbr<place>set<digit>.php": the character at place 1..5 of the
// member number.
void SendMemberDigit(Client& c, int place, const QString& digit);
std::optional<QString> FetchSpecialCardFlag(Client& c); // "yakuhuda.dat"
std::optional<QString> FetchReport(Client& c); // "report.txt"

// The shared picture.
std::optional<QString> FetchSharedImageKey(Client& c); // "freeOne/gazou.dat"
// Downloads "freeOne/fl<key>.jpg?<query>" into a local file.
bool DownloadSharedImage(Client& c, const QString& key, const QString& query, const QString& path);

// Address of a reader's recording: ServerRoot + "freeOne/" + file. The
// media player streams it; it is not fetched as text.
QString ReadingAudioUrl(const Client& c, const QString& file);

// The take counter's answer as a number: its leading number rounded to the
// nearest integer, halves to even. nullopt when that lies outside 16 bits.
std::optional<std::int16_t> TakeCountFromAnswer(const QString& answer);

} // namespace tsukikage
