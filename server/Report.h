#pragma once

#include "Match.h"
#include "MemberStore.h"

#include <string>
#include <vector>

namespace tsukikage::server {

struct ReportRow {
    std::string label; // UTF-8, holds the player's display name
    int cards = 0;
};

// The rows of the results: every opponent (also with no card), then every
// member who took a card, most cards first. A player's take whose member
// digits never arrived counts for "名無し"; cards nobody took are left out.
std::vector<ReportRow> ReportRows(
    const std::vector<Take>& takes, const std::vector<OpponentSpec>& opponents, MemberStore& members);

// "v" + two-digit count + label for every row, in the server text form.
std::string EncodedReport(const std::vector<ReportRow>& rows);

// The display name of a member: the decoded nickname.
std::string DisplayName(const std::string& nicknameCode);

} // namespace tsukikage::server
