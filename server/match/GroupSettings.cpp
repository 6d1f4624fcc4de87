/*
 * Checks a group's configuration, turns it into a string key/value map and back, and holds the
 * live copy behind one mutex together with the rest flag, the image key and pushed pictures.
 * GroupConfig::Problem reports the first field that breaks its rule. Stored flattens the lists to
 * comma text, and ApplyStored reads such a map back key by key, keeping the old value of any key
 * whose new value fails Problem. GroupSettings keeps the notice both as given and as encoded by
 * Encoded, and each setter replaces the two together.
 */
#include "server/match/GroupSettings.h"

#include "net/ServerTextCodec.h"

#include "server/base/Schedule.h"

#include <QString>

#include <algorithm>
#include <sstream>

namespace tsukikage::server {

namespace {

std::string Encoded(const std::string& utf8)
{
    // The client shows the notice in a text box: CR LF line ends.
    QString text = QString::fromStdString(utf8);
    // Turning CR LF into LF first keeps existing CR LF pairs from gaining a second CR: "a\r\nb\nc"
    // becomes "a\r\nb\r\nc".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return EncodeServerText(text).toStdString();
}

// The limit counts bytes, so a multi-byte UTF-8 letter uses several; bytes from 0x80 up pass,
// because the lambda reads them as unsigned.
bool IsSimpleText(const std::string& text, size_t maximum)
{
    if (text.size() > maximum)
        return false;
    return std::none_of(text.begin(), text.end(), [](unsigned char ch) { return ch < 0x20 || ch == 0x7f; });
}

// Empty pieces are skipped: "a,,b," gives {"a", "b"} and "" gives an empty list.
std::vector<std::string> SplitCommas(const std::string& text)
{
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, ',');)
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

// No leading or trailing comma, and an empty vector gives "".
template <typename T> std::string JoinCommas(const std::vector<T>& items, std::string (*text)(const T&))
{
    std::string joined;
    for (const T& item : items)
        joined += (joined.empty() ? "" : ",") + text(item);
    return joined;
}

constexpr size_t kMaxNotice = 20000;
constexpr size_t kMaxStartTimes = 24;
constexpr size_t kMaxDaysOff = 1000;

} // namespace

// Checks run in a fixed order and only the first failure is returned; std::nullopt means every
// field passed.
std::optional<std::string> GroupConfig::Problem() const
{
    const bool weekdaysOk = !weekdays.empty() && weekdays.size() <= 7
        && std::all_of(weekdays.begin(), weekdays.end(), [](char ch) { return ch >= '1' && ch <= '7'; });
    if (!weekdaysOk)
        return "weekdays: digits 1 (Sunday) to 7 (Saturday)";
    if (startTimes.size() > kMaxStartTimes)
        return "startTimes: at most 24";
    // Start times are seconds of the day, 0 to 86399.
    for (const int second : startTimes)
        if (second < 0 || second >= 24 * 3600)
            return "startTimes: HH:MM or HH:MM:SS";
    if (daysOff.size() > kMaxDaysOff)
        return "daysOff: at most 1000";
    for (const std::string& day : daysOff)
        if (!IsDate(day))
            return "daysOff: dates YYYY-MM-DD";
    if (notice.size() > kMaxNotice)
        return "notice: too long";
    // The session label must be non-empty, while the venue may be empty.
    if (sessionLabel.empty() || !IsSimpleText(sessionLabel, 40))
        return "sessionLabel: 1 to 40 characters, no control characters";
    if (faceSet != "0" && faceSet != "1")
        return "faceSet: \"0\" or \"1\"";
    if (specialFlag != "0" && specialFlag != "1")
        return "specialFlag: \"0\" or \"1\"";
    if (!IsSimpleText(venue, 40))
        return "venue: at most 40 characters, no control characters";
    return std::nullopt;
}

std::map<std::string, std::string> GroupConfig::Stored() const
{
    return {
        { "weekdays", weekdays },
        { "startTimes", JoinCommas<int>(startTimes, [](const int& s) { return TimeOfDayText(s); }) },
        { "daysOff", JoinCommas<std::string>(daysOff, [](const std::string& d) { return d; }) },
        { "notice", notice },
        { "sessionLabel", sessionLabel },
        { "faceSet", faceSet },
        { "specialFlag", specialFlag },
        { "venue", venue },
    };
}

// Returns the keys whose values were refused; unknown keys are ignored and not reported. The map
// walks keys in sorted order, so each candidate is checked against the values accepted before it.
std::vector<std::string> GroupConfig::ApplyStored(const std::map<std::string, std::string>& stored)
{
    // Key by key: a value that is not valid is dropped alone, so that one
    // bad key does not cost the others.
    std::vector<std::string> dropped;
    for (const auto& [key, value] : stored) {
        GroupConfig next = *this;
        bool ok = true;
        if (key == "weekdays")
            next.weekdays = value;
        else if (key == "notice")
            next.notice = value;
        else if (key == "sessionLabel")
            next.sessionLabel = value;
        else if (key == "faceSet")
            next.faceSet = value;
        else if (key == "specialFlag")
            next.specialFlag = value;
        else if (key == "venue")
            next.venue = value;
        else if (key == "startTimes") {
            // One unreadable time refuses the whole key: "09:00,xx" leaves the old start times in
            // place. An empty value gives an empty list, which is accepted.
            next.startTimes.clear();
            for (const std::string& part : SplitCommas(value)) {
                const auto second = ParseTimeOfDay(part);
                ok = ok && second;
                if (second)
                    next.startTimes.push_back(*second);
            }
        } else if (key == "daysOff")
            next.daysOff = SplitCommas(value);
        else
            continue;
        // Problem checks the whole candidate, so if the starting config already breaks a rule in
        // another field, every key is dropped.
        if (!ok || next.Problem())
            dropped.push_back(key);
        else
            *this = std::move(next);
    }
    return dropped;
}

// Only the notice is set; the other fields keep their GroupConfig defaults and are not checked
// here.
GroupSettings::GroupSettings(const std::string& notice)
    : encodedNotice_(Encoded(notice))
{
    config_.notice = notice;
}

GroupSettings::GroupSettings(GroupConfig config)
    : config_(std::move(config))
    , encodedNotice_(Encoded(config_.notice))
{
}

GroupConfig GroupSettings::Config()
{
    std::lock_guard lock(mutex_);
    return config_;
}

void GroupSettings::SetConfig(GroupConfig config)
{
    // Encoding happens before the lock is taken, and both fields change under one lock, so a
    // reader never sees a notice and an encoding that disagree.
    const std::string encoded = Encoded(config.notice);
    std::lock_guard lock(mutex_);
    config_ = std::move(config);
    encodedNotice_ = encoded;
}

std::string GroupSettings::Weekdays()
{
    std::lock_guard lock(mutex_);
    return config_.weekdays;
}

std::string GroupSettings::SessionLabel()
{
    std::lock_guard lock(mutex_);
    return config_.sessionLabel;
}

std::string GroupSettings::FaceSet()
{
    std::lock_guard lock(mutex_);
    return config_.faceSet;
}

std::string GroupSettings::SpecialFlag()
{
    std::lock_guard lock(mutex_);
    return config_.specialFlag;
}

std::string GroupSettings::Venue()
{
    std::lock_guard lock(mutex_);
    return config_.venue;
}

std::string GroupSettings::EncodedNotice()
{
    std::lock_guard lock(mutex_);
    return encodedNotice_;
}

void GroupSettings::SetNotice(const std::string& utf8)
{
    const std::string encoded = Encoded(utf8);
    std::lock_guard lock(mutex_);
    config_.notice = utf8;
    encodedNotice_ = encoded;
}

std::string GroupSettings::RestText()
{
    std::lock_guard lock(mutex_);
    return rest_ ? "1" : "0";
}

void GroupSettings::SetRest(bool rest)
{
    std::lock_guard lock(mutex_);
    rest_ = rest;
}

std::string GroupSettings::ImageKey()
{
    std::lock_guard lock(mutex_);
    return imageKey_;
}

void GroupSettings::SetImageKey(const std::string& key)
{
    std::lock_guard lock(mutex_);
    imageKey_ = key;
}

bool GroupSettings::PutPicture(const std::string& key, std::string jpeg)
{
    // These checks need no lock; a valid key keeps the served file name to letters, digits, "_"
    // and "-".
    if (jpeg.size() > kMaxPicture || !IsValidImageKey(key))
        return false;
    std::lock_guard lock(mutex_);
    // At the limit an existing key can still be replaced; only a new key is refused once 32
    // pictures are held.
    if (pictures_.size() >= kMaxPictures && !pictures_.count(key))
        return false;
    // A copy returned by Picture stays valid after its key is replaced, since the old bytes live
    // until their last holder lets go.
    pictures_[key] = std::make_shared<const std::string>(std::move(jpeg));
    return true;
}

std::shared_ptr<const std::string> GroupSettings::Picture(const std::string& key)
{
    std::lock_guard lock(mutex_);
    const auto it = pictures_.find(key);
    // An unknown key gives nullptr.
    return it == pictures_.end() ? nullptr : it->second;
}

bool GroupSettings::IsValidImageKey(const std::string& key)
{
    // Only ASCII letters, digits, "_" and "-" pass, and the length must be 1 to 40.
    if (key.empty() || key.size() > 40)
        return false;
    for (const char ch : key) {
        const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')
            || ch == '_' || ch == '-';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace tsukikage::server
