#pragma once

#include <QString>

#include <chrono>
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

// FetchText of RequestPath into LastResponse ("" on failure).
void FetchRelative(Client& c);

// Up to 100 back-to-back GETs of the path until one answers non-empty;
// the answer in RetriedResponse ("" after 100 empty answers). No new attempt
// starts once kRetryBudget has passed since the first.
inline constexpr std::chrono::seconds kRetryBudget { 20 };
void FetchRelativeRetrying(Client& c, const QString& path);

// The catalogue of server paths. Each composes ServerRoot + path and stores
// the answer by its policy: replace (a failure stores ""), replace on success
// (a failure keeps the previous value) or ignore.
void FetchRestFlag(Client& c); // "/rest.txt" -> RestFlag, on success
void FetchRegistrationBusy(Client& c); // "nicka/busyin.dat" -> RegistrationBusy, on success
void TakeRegistrationLock(Client& c); // "nicka/busyin.php", ignored
void ReleaseRegistrationLock(Client& c); // "nicka/busyinclr.php", ignored
void SetNicknameSlot(Client& c); // "nicka/nick<slot>/nick<code>.php", ignored
void ClearNicknameSlot(Client& c); // "nicka/nick<slot>/nick00.php" -> LastResponse
void RequestNicknameCheck(Client& c); // "nicka/checkirai.php", ignored
void FetchNicknameCheckState(Client& c); // "nicka/checkirai.dat" -> NicknameCheckState, on success
void FetchNicknameTaken(Client& c); // "nicka/mbr.dat" -> NicknameTaken, on success
void FetchMemberCounter(Client& c); // "nicka/mbrnbr.dat" -> MemberCounter, on success
void RegisterParticipant(Client& c); // "rmt01/count.php", body not read
void FetchParticipantRecord(Client& c); // "rmt01/count.dat" -> LastResponse
void FetchVenueText(Client& c); // "kaijou.txt" -> LastResponse
void FetchStartFlag(Client& c); // "start.dat" -> StartFlag
void FetchGoSignal(Client& c); // "001.txt" -> LastResponse
void FetchFaceMode(Client& c); // "/moji.txt" -> LastResponse
void AnnounceEntry(Client& c); // "busy3/count.php" -> LastResponse
void FetchReadingSignal(Client& c); // "busyvoice/count.dat" -> ReadingSignal, on success
void FetchCardNumber(Client& c); // "nbr.txt" -> LastResponse
void ReportTake(Client& c); // "busy2/count.php" -> TakeCount
void FetchTakeCount(Client& c); // "busy2/count.dat" -> LastResponse, TakeCount
void SendMemberDigit(Client& c); // "nicka/mbrnbr<slot><digit>.php" -> LastResponse
void FetchSpecialCardFlag(Client& c); // "yakuhuda.dat" -> LastResponse
void FetchSharedImageKey(Client& c); // "freeOne/gazou.dat" -> LastResponse
void FetchReport(Client& c); // "report.txt" -> LastResponse

// The take counter's answer as a number: its leading number rounded to the
// nearest integer, halves to even. nullopt when that lies outside 16 bits.
std::optional<int16_t> TakeCountFromAnswer(const QString& answer);

} // namespace tsukikage
