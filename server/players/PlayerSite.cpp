/*
 * Answers the players' HTTP requests for one group. Handle first notes the caller as present, then
 * rejects oversize, non-GET/HEAD, malformed or HEAD-on-script requests, collapses runs of slashes,
 * answers the time service at the host root, and strips the server root. HandleRelative then tries
 * the table of fixed paths built in the constructor, then the standings page, then the prefixed
 * scripts (member digit, nickname position), the assets, and the card explanations. Fixed-path
 * handlers call into Match, Registration and GroupSettings directly, so all of those objects, and
 * the StandingsBoard, must outlive the site.
 */
#include "server/players/PlayerSite.h"

#include "net/ServerTextCodec.h"
#include "server/base/Schedule.h"
#include "server/match/Report.h"
#include "server/match/StandingsPage.h"

#include <QString>

#include <chrono>
#include <cstdio>

namespace tsukikage::server {

namespace {

// Upper size passed to the file cache for any asset read (16 MiB).
constexpr size_t kMaxAssetFile = 16 * 1024 * 1024;
// Below the server root: read by people, not by the client.
constexpr char kStandingsPage[] = "standings/";

bool StartsWith(std::string_view text, std::string_view prefix)
{
    // substr clamps to the text's length, so a prefix longer than the text simply compares
    // unequal.
    return text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Drops prefix from the front of text; false (text unchanged) without it.
bool TakePrefix(std::string_view& text, std::string_view prefix)
{
    if (!StartsWith(text, prefix))
        return false;
    text.remove_prefix(prefix.size());
    return true;
}

// Drops suffix from the end of text; false (text unchanged) without it.
bool TakeSuffix(std::string_view& text, std::string_view suffix)
{
    if (!EndsWith(text, suffix))
        return false;
    text.remove_suffix(suffix.size());
    return true;
}

// "st" is the server time in seconds since 1970 with a fraction; the client
// reads the ten digits that follow "st" + quote, colon and blank.
std::string TimeServiceAnswer(std::chrono::system_clock::time_point wallNow)
{
    const auto now = wallNow.time_since_epoch();
    const long long millis = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    char text[64];
    // The milliseconds are split into whole seconds and a three-digit fraction: 5007 ms gives
    // "{\"st\": 5.007}".
    std::snprintf(text, sizeof text, "{\"st\": %lld.%03lld}", millis / 1000, millis % 1000);
    return text;
}

} // namespace

int CanonicalNumber(std::string_view text, int maximum)
{
    // Rejects empty text, leading zeros ("007"), and more than six digits; the six-digit cap keeps
    // the value well inside int.
    if (text.empty() || text.size() > 6 || (text.size() > 1 && text[0] == '0'))
        return -1;
    int value = 0;
    for (const char ch : text) {
        if (ch < '0' || ch > '9')
            return -1;
        value = value * 10 + (ch - '0');
    }
    // A value over the maximum is refused like malformed text: "12" with a maximum of 10 gives -1.
    return value <= maximum ? value : -1;
}

std::string PlayerSite::CollapseSlashes(std::string_view path)
{
    std::string collapsed;
    collapsed.reserve(path.size());
    for (const char ch : path) {
        // A slash right after a slash is dropped: "/a//b///c" becomes "/a/b/c".
        if (ch == '/' && !collapsed.empty() && collapsed.back() == '/')
            continue;
        collapsed += ch;
    }
    return collapsed;
}

PlayerSite::PlayerSite(const ServerOptions& options, const std::vector<Card>& cards, Match& match,
    Registration& registration, const MemberBook& members, GroupSettings& settings, const ServerClock& clock,
    const StandingsBoard& standings, ClientActivity& activity)
    : options_(options)
    , match_(match)
    , registration_(registration)
    , members_(members)
    , settings_(settings)
    , clock_(clock)
    , standings_(standings)
    , activity_(activity)
{
    // The explanations are encoded once here, in card order, so Explanation only indexes
    // explanations_ with card - 1.
    for (const Card& card : cards)
        explanations_.push_back(
            EncodeServerText(QString::fromStdString(ExplanationText(card))).toStdString());

    // Group paths are built from the group folder, the configured group name, and a trailing
    // slash; they are keys of the same table as the other fixed paths.
    const std::string group = std::string(paths::kGroupFolder) + options_.group + "/";
    // The group's settings answer what the organiser set last.
    fixed_[group + paths::kGroupWeekdays]
        = [this](const Caller&) { return Reply::Text(settings_.Weekdays()); };
    fixed_[group + paths::kGroupSessionLabel]
        = [this](const Caller&) { return Reply::Text(settings_.SessionLabel()); };
    fixed_[group + paths::kGroupNotice]
        = [this](const Caller&) { return Reply::Text(settings_.EncodedNotice()); };
    fixed_[paths::kSessionLabel] = [this](const Caller&) { return Reply::Text(settings_.SessionLabel()); };
    fixed_[paths::kVenue] = [this](const Caller&) { return Reply::Text(settings_.Venue()); };
    fixed_[paths::kFaceSet] = [this](const Caller&) { return Reply::Text(settings_.FaceSet()); };
    fixed_[paths::kSpecialCardFlag] = [this](const Caller&) { return Reply::Text(settings_.SpecialFlag()); };
    fixed_[paths::kRestFlag] = [this](const Caller&) { return Reply::Text(settings_.RestText()); };
    fixed_[paths::kSchedule] = [this](const Caller&) { return Reply::Text(match_.ScheduleText()); };
    fixed_[paths::kRestartSignal] = [this](const Caller&) { return Reply::Text(match_.RestartSignal()); };
    fixed_[paths::kStartFlag] = [this](const Caller&) { return Reply::Text(match_.StartFlag()); };
    fixed_[paths::kGoSignal] = [this](const Caller&) { return Reply::Text(match_.GoSignal()); };
    fixed_[paths::kBoardList] = [this](const Caller&) { return Reply::Text(match_.BoardList()); };
    fixed_[paths::kReadingList] = [this](const Caller&) { return Reply::Text(match_.ReadingList()); };
    // What the match shows each player is noted by its connection: the
    // counter answered to it, whether its claims are for the card in play,
    // and whether it has come back for the next card.
    fixed_[paths::kCardCounter] = [this](const Caller& caller) {
        return Reply::Text(match_.CardCounter(caller.connection, caller.address, caller.glance));
    };
    fixed_[paths::kReadingSignal] = [this](const Caller&) { return Reply::Text(match_.ReadingSignal()); };
    fixed_[paths::kTakeCount] = [this](const Caller& caller) {
        return Reply::Text(match_.TakeCountText(caller.connection, caller.glance));
    };
    fixed_[paths::kReportTake] = [this](const Caller& caller) {
        return Reply::Text(std::to_string(match_.Claim(caller.address, caller.connection)));
    };
    fixed_[paths::kRegisterParticipant]
        = [this](const Caller&) { return Reply::Text(std::to_string(match_.EnterParticipant())); };
    fixed_[paths::kParticipantRecord]
        = [this](const Caller&) { return Reply::Text(match_.ParticipantRecord()); };
    fixed_[paths::kAnnounceEntry]
        = [this](const Caller&) { return Reply::Text(std::to_string(match_.AnnounceEntry())); };
    fixed_[paths::kReport] = [this](const Caller&) {
        return Reply::Text(EncodedReport(ReportRows(match_.Takes(), match_.Opponents(), members_)));
    };
    fixed_[paths::kSharedImageKey] = [this](const Caller&) { return Reply::Text(settings_.ImageKey()); };
    fixed_[paths::kRegistrationBusy]
        = [this](const Caller& caller) { return Reply::Text(registration_.BusyText(caller.address)); };
    fixed_[paths::kTakeRegistrationLock] = [this](const Caller& caller) {
        registration_.TakeMark(caller.address);
        // Taking and releasing the mark answer a constant ("1" and "0") whatever Registration did.
        return Reply::Text("1");
    };
    fixed_[paths::kReleaseRegistrationLock] = [this](const Caller& caller) {
        registration_.ReleaseMark(caller.address);
        return Reply::Text("0");
    };
    fixed_[paths::kRequestNicknameCheck] = [this](const Caller& caller) {
        registration_.RequestCheck(caller.address);
        return Reply::Text("0");
    };
    fixed_[paths::kNicknameCheckState]
        = [this](const Caller& caller) { return Reply::Text(registration_.CheckStateText(caller.address)); };
    fixed_[paths::kNicknameTaken]
        = [this](const Caller& caller) { return Reply::Text(registration_.TakenText(caller.address)); };
    fixed_[paths::kMemberCounter]
        = [this](const Caller& caller) { return Reply::Text(registration_.CounterText(caller.address)); };
}

Reply PlayerSite::Handle(std::string_view method, std::string_view path, std::string_view query,
    const Caller& caller, PlayerRequest::Memo* memo)
{
    // The player is there: noted for the organiser's view and the match's,
    // at most every kNoteEvery per connection.
    const auto now = clock_.Now();
    // Noting runs before any validation, so even a rejected request counts as presence. Without a
    // memo, every request is noted. A memo last noted for another connection is noted again at
    // once.
    if (!memo || memo->noted != caller.connection || now - memo->notedAt >= kNoteEvery) {
        activity_.Note(caller.address);
        match_.Seen(caller.connection);
        if (memo) {
            memo->noted = caller.connection;
            memo->notedAt = now;
        }
    }
    // The length caps are checked before anything else inspects the path.
    if (path.size() > kMaxPath || query.size() > kMaxQuery)
        return Reply::Status(400, "Bad Request\n");
    if (method != "GET" && method != "HEAD") {
        Reply refused = Reply::Status(405, "Method Not Allowed\n");
        refused.allow = "GET, HEAD";
        return refused;
    }
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string_view::npos)
        return Reply::Status(400, "Bad Request\n");
    // Runs of slashes are made single, in a copy only when there are some.
    std::string collapsed;
    // collapsed is declared outside the branch because path then views its buffer; it must live as
    // long as path is used.
    if (path.find("//") != std::string_view::npos) {
        collapsed = CollapseSlashes(path);
        path = collapsed;
    }
    // HEAD is a GET whose body the engine leaves out; a script would act on
    // it (take a card, register), so scripts answer GET only.
    if (method == "HEAD" && EndsWith(path, paths::kScript)) {
        Reply refused = Reply::Status(405, "Method Not Allowed\n");
        refused.allow = "GET";
        return refused;
    }
    // The time service is matched before the root prefix, so it answers at the host's root
    // whatever the root is.
    if (path == paths::kTimeService)
        return Reply::Status(200, TimeServiceAnswer(clock_.WallNow()), "application/json");
    if (!StartsWith(path, options_.root))
        return Reply::Status(404, "Not Found\n");
    // The root is removed, so every lookup below works on paths relative to the server root.
    return HandleRelative(path.substr(options_.root.size()), caller);
}

Reply PlayerSite::HandleRelative(std::string_view relative, const Caller& caller)
{
    // PathHash and std::equal_to<> allow this lookup with the string_view as it is, without
    // building a std::string.
    const auto fixed = fixed_.find(relative);
    if (fixed != fixed_.end())
        return fixed->second(caller);
    // Accepts "standings/" and also "standings": a relative path one shorter than the constant
    // that is its prefix can only be the name without its slash.
    if (relative == kStandingsPage
        || (relative.size() + 1 == std::string_view(kStandingsPage).size()
            && StartsWith(kStandingsPage, relative)))
        return Standings();
    // Lookups run in this order. A name whose prefix matches a script or the assets is answered
    // there, even when that reply is 404 or 400.
    std::string_view rest(relative);
    if (TakePrefix(rest, paths::kMemberDigit))
        return MemberDigit(rest, caller.address);
    if (TakePrefix(rest, paths::kNicknamePosition))
        return Nickname(rest, caller.address);
    if (TakePrefix(rest, paths::kAssets))
        return FreeOne(rest);
    // Explanations are taken only from names without a slash, so "x/12" plus the suffix never
    // reaches Explanation.
    if (rest.find('/') == std::string_view::npos && TakeSuffix(rest, paths::kExplanationSuffix))
        return Explanation(rest);
    return Reply::Status(404, "Not Found\n");
}

Reply PlayerSite::Standings()
{
    // The body stays empty; the page travels in shared, which is an empty string until the first
    // render.
    Reply page = Reply::Status(200, {}, "text/html; charset=utf-8");
    page.shared = standings_.Page();
    // Its own inline style and nothing else: no script, no frame around it.
    page.headers = PageHeaders("default-src 'none'; style-src 'unsafe-inline'; form-action 'none'; "
                               "frame-ancestors 'none'; base-uri 'none'");
    return page;
}

// Position + "/nick" + two-digit code + ".php", after "nicka/nick".
Reply PlayerSite::Nickname(std::string_view rest, const std::string& client)
{
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos)
        return Reply::Status(404, "Not Found\n");
    const std::string_view positionText = rest.substr(0, slash);
    // codeText keeps the slash, so the symbol prefix, and then the script suffix, are stripped
    // from it.
    std::string_view codeText = rest.substr(slash);
    if (!TakePrefix(codeText, paths::kNicknameSymbol) || !TakeSuffix(codeText, paths::kScript))
        return Reply::Status(404, "Not Found\n");
    const int position = CanonicalNumber(positionText, kNicknamePositions);
    const bool codeDigits = codeText.size() == 2 && codeText[0] >= '0' && codeText[0] <= '9'
        && codeText[1] >= '0' && codeText[1] <= '9';
    // Exactly two decimal digits: "07" gives 7; anything else gives -1 and a 400.
    const int code = codeDigits ? (codeText[0] - '0') * 10 + (codeText[1] - '0') : -1;
    // Position 0 is refused, while code 0 is accepted.
    if (position < 1 || code < 0 || code > kNicknameSymbolCount)
        return Reply::Status(400, "Bad Request\n");
    registration_.SetPosition(client, position, code);
    return Reply::Text("0");
}

// Place + "set" + digit + ".php", after "nicka/mbrnbr".
Reply PlayerSite::MemberDigit(std::string_view rest, const std::string& client)
{
    // The place ends at the first occurrence of the value marker; the script suffix is then taken
    // off the end of rest.
    const size_t set = rest.find(paths::kMemberDigitValue);
    if (set == std::string_view::npos || !TakeSuffix(rest, paths::kScript))
        return Reply::Status(404, "Not Found\n");
    const int place = CanonicalNumber(rest.substr(0, set), kMemberNumberDigits);
    const std::string_view digit = rest.substr(set + std::string_view(paths::kMemberDigitValue).size());
    // Place counts from 1, up to the number of member digits, and the value must be one decimal
    // digit.
    if (place < 1 || digit.size() != 1 || digit[0] < '0' || digit[0] > '9')
        return Reply::Status(400, "Bad Request\n");
    match_.MemberDigit(client, place, digit[0]);
    return Reply::Text("0");
}

Reply PlayerSite::Explanation(std::string_view digits)
{
    const int card = CanonicalNumber(digits, kCardCount);
    // The card must be within both kCardCount and the explanations built from the cards given.
    if (card < 1 || card > static_cast<int>(explanations_.size()))
        return Reply::Status(404, "Not Found\n");
    return Reply::Text(explanations_[card - 1]);
}

// The recordings "rcod.mp3" (card 1) and "rcodN.mp3", and the shared
// pictures "fl" + key + ".jpg": pushed ones first, then the assets folder.
Reply PlayerSite::FreeOne(std::string_view name)
{
    const std::string file = paths::kAssets + std::string(name);
    std::string_view number = name;
    // "rcod.mp3" stands for card 1 (empty number). Numbered names need a canonical number of 2 or
    // more, so "rcod1.mp3" and "rcod02.mp3" answer 404.
    if (TakePrefix(number, paths::kRecording) && TakeSuffix(number, paths::kRecordingType)) {
        if (number.empty() || (CanonicalNumber(number, kCardCount) >= 2))
            return AssetFile(file, "audio/mpeg");
        return Reply::Status(404, "Not Found\n");
    }
    std::string_view key = name;
    if (TakePrefix(key, paths::kSharedPicture) && TakeSuffix(key, paths::kSharedPictureType)) {
        // The key is checked before it reaches the file path, so only valid keys ever name a file.
        if (!GroupSettings::IsValidImageKey(std::string(key)))
            return Reply::Status(404, "Not Found\n");
        // A picture held by the settings is answered ahead of the file of the same name.
        if (auto picture = settings_.Picture(std::string(key)))
            return Reply::Shared(std::move(picture), "image/jpeg");
        return AssetFile(file, "image/jpeg");
    }
    return Reply::Status(404, "Not Found\n");
}

// relativePath is built from checked names only: no way out of the folder.
Reply PlayerSite::AssetFile(const std::string& relativePath, const char* contentType)
{
    // With no assets folder configured, every asset answers 404 without touching the file system.
    if (options_.assetsDir.empty())
        return Reply::Status(404, "Not Found\n");
    // A null result from the cache answers 404, as does a file that does not exist.
    auto content = files_.Get(options_.assetsDir + "/" + relativePath, kMaxAssetFile);
    if (!content)
        return Reply::Status(404, "Not Found\n");
    return Reply::Shared(std::move(content), contentType);
}

} // namespace tsukikage::server
