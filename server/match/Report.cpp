/*
 * Builds the results report: one row per opponent and per member who took cards, display names
 * looked up in the member book, ranked by cards, then encoded in the server text form. It also
 * holds the checks Registration uses to refuse nicknames that would break the report. The
 * separator table is shared by the label substitution and the separator check, so every separator
 * a nickname is refused for is the one a label has replaced.
 */
#include "server/match/Report.h"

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

namespace {

// The report's separators and what stands in for each.
constexpr std::pair<char16_t, char16_t> kSubstitutes[]
    = { { u'v', u'\uFF56' }, { u',', u'\uFF0C' }, { u'"', u'\u201D' } };

} // namespace

std::string LabelForReport(const std::string& label)
{
    QString text = QString::fromStdString(label);
    for (const auto& [separator, substitute] : kSubstitutes)
        text.replace(QChar(separator), QChar(substitute));
    return text.toStdString();
}

bool HasReportSeparator(const QString& name)
{
    for (const auto& [separator, substitute] : kSubstitutes)
        if (name.contains(QChar(separator)))
            return true;
    return false;
}

// Folding lets full-width or spaced spellings match. The first suffix ignores case; the other
// words must match exactly.
bool LooksLikeServerWord(const QString& name)
{
    // Compatibility forms folded ("（ＣＰＵ）" is "(CPU)"), white space dropped.
    QString folded = name.normalized(QString::NormalizationForm_KC);
    folded.removeIf([](QChar ch) { return ch.isSpace(); });
    return folded == QStringLiteral("名無し") || folded.endsWith(QStringLiteral("(CPU)"), Qt::CaseInsensitive)
        || folded.endsWith(QStringLiteral("(模擬)"));
}

std::vector<ReportRow> ReportRows(
    const std::vector<Take>& takes, const std::vector<OpponentSpec>& opponents, const MemberBook& members)
{
    std::vector<ReportRow> rows;
    // Opponent rows come first, so take.opponent indexes them directly. An opponent take out of
    // range is dropped.
    for (const auto& opponent : opponents)
        rows.push_back(ReportRow { opponent.name + "（CPU）", 0, {} });
    std::map<std::string, int> byMember; // member digits ("" unknown) -> cards
    for (const Take& take : takes) {
        if (take.by == Take::By::Opponent && take.opponent >= 0
            && take.opponent < static_cast<int>(rows.size()))
            ++rows[take.opponent].cards;
        else if (take.by == Take::By::Player)
            ++byMember[take.member];
    }
    for (const auto& [member, cards] : byMember) {
        std::string label = "名無し";
        if (!member.empty()) {
            if (const auto code = members.NicknameOf(std::stoi(member)))
                label = DisplayName(*code);
        }
        rows.push_back(ReportRow { label, cards, {} });
    }
    // The original name is kept in stored only when a substitute changed it.
    for (ReportRow& row : rows) {
        const std::string safe = LabelForReport(row.label);
        if (safe != row.label) {
            row.stored = row.label;
            row.label = safe;
        }
    }
    // A stable sort keeps opponents ahead of members with equal cards, and members in digit order
    // among equal counts.
    std::stable_sort(
        rows.begin(), rows.end(), [](const ReportRow& a, const ReportRow& b) { return a.cards > b.cards; });
    return rows;
}

std::string EncodedReport(const std::vector<ReportRow>& rows)
{
    QString text;
    for (const ReportRow& row : rows) {
        char count[8];
        // The count is clamped to two digits: 7 becomes "07" and 120 becomes "99". Applying
        // LabelForReport again changes nothing, since the substitutes are not separators.
        std::snprintf(count, sizeof count, "%02d", std::clamp(row.cards, 0, 99));
        text += QLatin1Char('v') + QLatin1String(count) + QString::fromStdString(LabelForReport(row.label));
    }
    return EncodeServerText(text).toStdString();
}

} // namespace tsukikage::server
