#pragma once

#include "GroupStore.h"

#include <string>
#include <vector>

namespace tsukikage::server {

// The players' read-only standings page, in Japanese: the recent matches
// and the table of a period, nicknames and take counts only (no member
// numbers, no addresses). Plain HTML that fits a phone's 360 px.
std::string StandingsHtml(const std::vector<GroupStore::MatchRecord>& recent,
    const std::vector<GroupStore::Standing>& rows, const std::string& from, const std::string& to);

// Text with &, <, >, " and ' written as character references.
std::string HtmlEscaped(const std::string& text);

} // namespace tsukikage::server
