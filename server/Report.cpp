/*
 * Builds a match's results table from its takes and encodes it for the players. ReportRows counts
 * cards per opponent by index and per member's digits, resolves digits to decoded nicknames
 * through the member store, and sorts by cards. EncodedReport writes each row as v, two digits and
 * a label, then encodes the whole text.
 */
#include "Report.h"

#include "net/ServerTextCodec.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <map>

namespace tsukikage::server {

std::string DisplayName(const std::string& nicknameCode)
{
    return DecodeServerText(QString::fromStdString(nicknameCode)).toStdString();
}

std::vector<ReportRow> ReportRows(
    const std::vector<Take>& takes, const std::vector<OpponentSpec>& opponents, MemberStore& members)
{
    std::vector<ReportRow> rows;
    for (const auto& opponent : opponents)
        rows.push_back(ReportRow { opponent.name + "（CPU）", 0 });
    std::map<std::string, int> byMember; // member digits ("" unknown) -> cards
    for (const Take& take : takes) {
        // Opponent takes with an index outside the list are dropped, as are takes by nobody.
        if (take.by == Take::By::Opponent && take.opponent >= 0
            && take.opponent < static_cast<int>(rows.size()))
            ++rows[take.opponent].cards;
        else if (take.by == Take::By::Player)
            ++byMember[take.member];
    }
    for (const auto& [member, cards] : byMember) {
        std::string label = "名無し";
        if (!member.empty()) {
            // Digits the store has no nickname for keep the default label.
            if (const auto code = members.NicknameOf(std::stoi(member)))
                label = DisplayName(*code);
        }
        rows.push_back(ReportRow { label, cards });
    }
    // The stable sort keeps opponents ahead of members with equal counts, and members among
    // themselves in digit order.
    std::stable_sort(
        rows.begin(), rows.end(), [](const ReportRow& a, const ReportRow& b) { return a.cards > b.cards; });
    return rows;
}

std::string EncodedReport(const std::vector<ReportRow>& rows)
{
    QString text;
    for (const ReportRow& row : rows) {
        char count[8];
        // The count is clamped to 0..99 so it always fills two digits: 123 becomes 99.
        std::snprintf(count, sizeof count, "%02d", std::clamp(row.cards, 0, 99));
        text += QLatin1Char('v') + QLatin1String(count) + QString::fromStdString(row.label);
    }
    return EncodeServerText(text).toStdString();
}

} // namespace tsukikage::server
