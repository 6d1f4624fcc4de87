/*
 * Builds the players' standings page as one HTML string and keeps the latest copy for readers.
 * StandingsHtml escapes every piece of text taken from the store and lays out the period's table
 * and the recent matches. StandingsBoard::Render queries the store for a 90-day window, builds a
 * new page, and swaps it in under a short lock. Page hands out the current pointer, so a reader
 * keeps the version it was given even after a newer render replaces it.
 */
#include "server/match/StandingsPage.h"

#include "server/base/Schedule.h"

#include <cstdio>

namespace tsukikage::server {

namespace {

std::string PlayerName(const std::string& nickname, bool simulated)
{
    // The nickname is escaped first, and the CPU marker is added after it, so a marker is never
    // escaped or doubled.
    return HtmlEscaped(nickname) + (simulated ? "（CPU）" : "");
}

} // namespace

std::string HtmlEscaped(const std::string& text)
{
    std::string escaped;
    // Reserves only the input size; every escaped character grows the string past it, since a
    // reference is longer than the character it replaces.
    escaped.reserve(text.size());
    for (const char ch : text) {
        switch (ch) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&#39;";
            break;
        default:
            escaped += ch;
        }
    }
    return escaped;
}

std::string StandingsHtml(const std::vector<GroupStore::MatchRecord>& recent,
    const std::vector<GroupStore::Standing>& rows, const std::string& from, const std::string& to)
{
    std::string html
        = "<!DOCTYPE html>\n<html lang=\"ja\"><head><meta charset=\"utf-8\">"
          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
          "<title>成績表</title><style>"
          "body{font-family:sans-serif;margin:8px;max-width:640px}"
          "table{border-collapse:collapse;width:100%;table-layout:fixed}"
          "th,td{border-bottom:1px solid #ccc;padding:4px 2px;text-align:right;"
          "overflow-wrap:anywhere}"
          "th.n,td.n{text-align:left;width:50%}h1{font-size:1.3em}h2{font-size:1.1em}h3{font-size:1em}"
          "ul{padding-left:1.2em}</style></head><body>\n<h1>成績表</h1>\n";
    html += "<h2>" + HtmlEscaped(from) + " 〜 " + HtmlEscaped(to) + " の順位</h2>\n";
    // An empty result gets a sentence instead of a table with only a header row.
    if (rows.empty()) {
        html += "<p>この期間の試合はありません。</p>\n";
    } else {
        html += "<table><tr><th>順位</th><th class=\"n\">名前</th><th>試合</th><th>取り札</th>"
                "<th>平均</th></tr>\n";
        for (const auto& row : rows) {
            char average[32];
            // Fixed to one decimal, so 12.345 shows as "12.3"; the buffer of 32 is ample for that
            // format.
            std::snprintf(average, sizeof average, "%.1f", row.average);
            html += "<tr><td>" + std::to_string(row.rank) + "</td><td class=\"n\">"
                + PlayerName(row.nickname, row.simulated) + "</td><td>" + std::to_string(row.matches)
                + "</td><td>" + std::to_string(row.takes) + "</td><td>" + average + "</td></tr>\n";
        }
        html += "</table>\n";
    }
    html += "<h2>最近の試合</h2>\n";
    if (recent.empty())
        html += "<p>まだ試合はありません。</p>\n";
    for (const auto& match : recent) {
        html += "<h3>" + HtmlEscaped(match.date) + " " + HtmlEscaped(match.start)
            + (match.outcome == "stopped" ? "（中止）" : "") + "</h3>\n<ul>";
        for (const auto& player : match.players)
            html += "<li>" + PlayerName(player.nickname, player.simulated) + " "
                + std::to_string(player.takes) + "枚</li>";
        html += "</ul>\n";
    }
    html += "</body></html>\n";
    return html;
}

StandingsBoard::StandingsBoard(GroupStore& store, const ServerClock& clock)
    : store_(store)
    , clock_(clock)
    , page_(std::make_shared<const std::string>())
{
}

void StandingsBoard::Render()
{
    std::lock_guard rendering(renderMutex_);
    const auto now = clock_.WallNow();
    // 89 days back from now, so from and to together cover 90 calendar days, both ends included.
    const std::string from = LocalDate(now - std::chrono::hours(24 * 89));
    const std::string to = LocalDate(now);
    // The HTML is built while only renderMutex_ is held, so readers calling Page are never blocked
    // by the store queries.
    auto page = std::make_shared<const std::string>(
        StandingsHtml(store_.Matches(from, to, kRecentMatches), store_.Standings(from, to), from, to));
    // The pointer swap is the only step under pageMutex_; a reader's earlier copy keeps its old
    // string alive.
    std::lock_guard lock(pageMutex_);
    page_ = std::move(page);
}

std::shared_ptr<const std::string> StandingsBoard::Page() const
{
    std::lock_guard lock(pageMutex_);
    return page_;
}

} // namespace tsukikage::server
