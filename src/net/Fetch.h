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

// GET of ServerRoot + path; "" on failure.
QString FetchText(Client& c, const QString& path);

// FetchText of a path into LastResponse ("" on failure).
void FetchRelative(Client& c, const QString& path);

// Up to 100 back-to-back GETs of the path until one answers non-empty;
// the answer in RetriedResponse ("" after 100 empty answers). No new attempt
// starts once kRetryBudget has passed since the first.
inline constexpr std::chrono::seconds kRetryBudget { 20 };
void FetchRelativeRetrying(Client& c, const QString& path);

// The catalogue of server paths: every path the client requests below
// ServerRoot has its operation here. Each composes ServerRoot + path and
// stores the answer by its policy: replace (a failure stores ""), replace on
// success (a failure keeps the previous value) or ignore.

// Group settings and schedule.
void FetchGroupWeekdays(Client& c); // "serial/<group>/youbi.txt" -> LastResponse
void FetchGroupSessionLabel(Client& c); // "serial/<group>/jikoku.txt" -> LastResponse
void FetchSessionLabel(Client& c); // "jikoku.txt" -> LastResponse
void FetchNotice(Client& c); // "serial/<group>/naiyou.txt", retrying -> RetriedResponse
QString FetchSchedule(Client& c); // "yotei.txt", returned ("" on failure)
std::optional<QString> FetchScheduleAtRoot(Client& c); // "/yotei.txt", returned (nullopt on failure)
void FetchRestartSignal(Client& c); // "/restart.dat" -> LastResponse
void FetchCardExplanation(Client& c, int card); // "/<card>.txt", retrying -> RetriedResponse

// Registration.
void FetchRestFlag(Client& c); // "/rest.txt" -> RestFlag, on success
void FetchRegistrationBusy(Client& c); // "nicka/busyin.dat" -> RegistrationBusy, on success
void TakeRegistrationLock(Client& c); // "nicka/busyin.php", ignored
void ReleaseRegistrationLock(Client& c); // "nicka/busyinclr.php", ignored
// "nicka/nick<slot>/nick<code>.php", ignored: position 1..40 holds the symbol code 01..18.
void SetNicknameSlot(Client& c, int slot, const QString& symbolCode);
// "nicka/nick<slot>/nick00.php" -> LastResponse: empties position 1..40.
void ClearNicknameSlot(Client& c, int slot);
void RequestNicknameCheck(Client& c); // "nicka/checkirai.php", ignored
void FetchNicknameCheckState(Client& c); // "nicka/checkirai.dat" -> NicknameCheckState, on success
void FetchNicknameTaken(Client& c); // "nicka/mbr.dat" -> NicknameTaken, on success
void FetchMemberCounter(Client& c); // "nicka/mbrnbr.dat" -> MemberCounter, on success

// The match.
void RegisterParticipant(Client& c); // "rmt01/count.php", body not read
void FetchParticipantRecord(Client& c); // "rmt01/count.dat" -> LastResponse
void FetchVenueText(Client& c); // "kaijou.txt" -> LastResponse
void FetchStartFlag(Client& c); // "start.dat" -> StartFlag
std::optional<QString> FetchBoardList(Client& c); // "saikoro.txt", returned (nullopt on failure)
std::optional<QString> FetchReadingList(Client& c); // "saikoro2.txt", returned (nullopt on failure)
void FetchGoSignal(Client& c); // "001.txt" -> LastResponse
void FetchFaceMode(Client& c); // "/moji.txt" -> LastResponse
void AnnounceEntry(Client& c); // "busy3/count.php" -> LastResponse
void FetchReadingSignal(Client& c); // "busyvoice/count.dat" -> ReadingSignal, on success
void FetchCardNumber(Client& c); // "nbr.txt" -> LastResponse
void ReportTake(Client& c); // "busy2/count.php" -> TakeCount
void FetchTakeCount(Client& c); // "busy2/count.dat" -> LastResponse, TakeCount
// "nicka/mbrnbr<place>set<digit>.php" -> LastResponse: the character at
// place 1..5 of the member number.
void SendMemberDigit(Client& c, int place, const QString& digit);
void FetchSpecialCardFlag(Client& c); // "yakuhuda.dat" -> LastResponse
void FetchReport(Client& c); // "report.txt" -> LastResponse

// The shared picture.
void FetchSharedImageKey(Client& c); // "freeOne/gazou.dat" -> LastResponse
// Downloads "freeOne/fl<key>.jpg?<query>" into a local file.
bool DownloadSharedImage(Client& c, const QString& key, const QString& query, const QString& path);

// Address of a reader's recording: ServerRoot + "freeOne/" + file. The
// media player streams it; it is not fetched as text.
QString ReadingAudioUrl(const Client& c, const QString& file);

// The take counter's answer as a number: its leading number rounded to the
// nearest integer, halves to even. nullopt when that lies outside 16 bits.
std::optional<std::int16_t> TakeCountFromAnswer(const QString& answer);

} // namespace tsukikage
