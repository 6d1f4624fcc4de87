#pragma once

// The client's catalogue of server paths as a table: every operation of the
// fetch layer that asks the server for a path below ServerRoot, with the
// target it sends and what it returns. The fetch tests check each against a
// scripted server; the protocol test asks the real group server for each.

#include "core/Client.h"
#include "net/Fetch.h"

#include <QString>

#include <functional>
#include <optional>

namespace tsukikage::test {

using Answer = std::optional<QString>;

// An operation whose answer is not read: it returns nothing.
template <void (*Request)(Client&)> Answer NotRead(Client& c)
{
    Request(c);
    return std::nullopt;
}

// Every server path the client requests, with the operation that requests
// it and what it returns.
struct CatalogueEntry {
    const char* name;
    std::function<Answer(Client&)> fetch;
    const char* target; // as it reaches the server (ServerRoot is "/", group "g1")
    // 'A' the answer (nullopt when none came), 'T' retried text ("" when
    // none), 'I' not read, 'N' read as a number (the take counter's own tests)
    char kind;
};

inline const CatalogueEntry kCatalogue[] = {
    { "FetchGroupWeekdays", FetchGroupWeekdays, "/serial/g1/youbi.txt", 'A' },
    { "FetchGroupSessionLabel", FetchGroupSessionLabel, "/serial/g1/jikoku.txt", 'A' },
    { "FetchSessionLabel", FetchSessionLabel, "/jikoku.txt", 'A' },
    { "FetchNotice", [](Client& c) -> Answer { return FetchNotice(c); }, "/serial/g1/naiyou.txt", 'T' },
    { "FetchSchedule", FetchSchedule, "/yotei.txt", 'A' },
    { "FetchScheduleAtRoot", FetchScheduleAtRoot, "//yotei.txt", 'A' },
    { "FetchRestartSignal", FetchRestartSignal, "//restart.dat", 'A' },
    { "FetchCardExplanation", [](Client& c) -> Answer { return FetchCardExplanation(c, 12); }, "//12.txt",
        'T' },
    { "FetchRestFlag", FetchRestFlag, "//rest.txt", 'A' },
    { "FetchRegistrationBusy", FetchRegistrationBusy, "/nicka/busyin.dat", 'A' },
    { "TakeRegistrationLock", NotRead<TakeRegistrationLock>, "/nicka/busyin.php", 'I' },
    { "ReleaseRegistrationLock", NotRead<ReleaseRegistrationLock>, "/nicka/busyinclr.php", 'I' },
    { "SetNicknameSlot",
        [](Client& c) -> Answer {
            SetNicknameSlot(c, 7, QStringLiteral("17"));
            return std::nullopt;
        },
        "/nicka/nick7/nick17.php", 'I' },
    { "ClearNicknameSlot",
        [](Client& c) -> Answer {
            ClearNicknameSlot(c, 40);
            return std::nullopt;
        },
        "/nicka/nick40/nick00.php", 'I' },
    { "RequestNicknameCheck", NotRead<RequestNicknameCheck>, "/nicka/checkirai.php", 'I' },
    { "FetchNicknameCheckState", FetchNicknameCheckState, "/nicka/checkirai.dat", 'A' },
    { "FetchNicknameTaken", FetchNicknameTaken, "/nicka/mbr.dat", 'A' },
    { "FetchMemberCounter", FetchMemberCounter, "/nicka/mbrnbr.dat", 'A' },
    { "RegisterParticipant", NotRead<RegisterParticipant>, "/rmt01/count.php", 'I' },
    { "FetchParticipantRecord", FetchParticipantRecord, "/rmt01/count.dat", 'A' },
    { "FetchVenueText", FetchVenueText, "/kaijou.txt", 'A' },
    { "FetchStartFlag", FetchStartFlag, "/start.dat", 'A' },
    { "FetchBoardList", FetchBoardList, "/saikoro.txt", 'A' },
    { "FetchReadingList", FetchReadingList, "/saikoro2.txt", 'A' },
    { "FetchGoSignal", FetchGoSignal, "/001.txt", 'A' },
    { "FetchFaceMode", FetchFaceMode, "//moji.txt", 'A' },
    { "AnnounceEntry", NotRead<AnnounceEntry>, "/busy3/count.php", 'I' },
    { "FetchReadingSignal", FetchReadingSignal, "/busyvoice/count.dat", 'A' },
    { "FetchCardNumber", FetchCardNumber, "/nbr.txt", 'A' },
    { "ReportTake",
        [](Client& c) -> Answer {
            ReportTake(c);
            return std::nullopt;
        },
        "/busy2/count.php", 'N' },
    { "FetchTakeCount",
        [](Client& c) -> Answer {
            FetchTakeCount(c);
            return std::nullopt;
        },
        "/busy2/count.dat", 'N' },
    { "SendMemberDigit",
        [](Client& c) -> Answer {
            SendMemberDigit(c, 3, QStringLiteral("5"));
            return std::nullopt;
        },
        "/nicka/mbrnbr3set5.php", 'I' },
    { "FetchSpecialCardFlag", FetchSpecialCardFlag, "/yakuhuda.dat", 'A' },
    { "FetchReport", FetchReport, "/report.txt", 'A' },
    { "FetchSharedImageKey", FetchSharedImageKey, "/freeOne/gazou.dat", 'A' },
};

} // namespace tsukikage::test
