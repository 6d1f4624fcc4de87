#pragma once

#include "server/match/Match.h"
#include "server/store/MemberBook.h"

#include <QString>

#include <string>
#include <vector>

namespace tsukikage::server {

struct ReportRow {
    std::string label; // UTF-8, holds the player's display name
    int cards = 0;
    // The name as stored, when the label carries a substitute for it.
    std::string stored;
};

// The client parts the report at every "v" and its list at every comma and
// double quote: a label holding one breaks every player's results. A label
// goes into the report with the full-width "ｖ", "，" and "”" in their place.
std::string LabelForReport(const std::string& label);
// Whether a (decoded) name holds one of those separators.
bool HasReportSeparator(const QString& name);
// Whether a name reads as one of the report's own words: "名無し" (a take
// whose player is unknown) or a name ending in "（CPU）" or "（模擬）" (a
// simulated player), also written with other widths, spaces or case.
bool LooksLikeServerWord(const QString& name);

// The rows of the results: every opponent (also with no card), then every
// member who took a card, most cards first. A player's take whose member
// digits never arrived counts for "名無し"; cards nobody took are left out.
std::vector<ReportRow> ReportRows(
    const std::vector<Take>& takes, const std::vector<OpponentSpec>& opponents, const MemberBook& members);

// "v" + two-digit count + label for every row, in the server text form;
// the labels as LabelForReport makes them.
std::string EncodedReport(const std::vector<ReportRow>& rows);

// The display name of a member: the decoded nickname.
std::string DisplayName(const std::string& nicknameCode);

} // namespace tsukikage::server
