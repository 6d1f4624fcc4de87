#pragma once

#include "core/Protocol.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tsukikage::server {

// The group's settings the organiser changes while the server runs and
// the server keeps in its database: the schedule, the notice and what the
// players' small files answer.
struct GroupConfig {
    std::string weekdays = "1234567"; // "youbi.txt": digits 1 (Sunday) .. 7
    std::vector<int> startTimes; // seconds since midnight, ascending
    std::vector<std::string> daysOff; // "YYYY-MM-DD", ascending
    std::string notice; // UTF-8
    std::string sessionLabel = words::kEverySession; // "jikoku.txt"
    std::string faceSet = "0"; // "/moji.txt"
    std::string specialFlag = "1"; // "yakuhuda.dat"
    std::string venue = "net"; // "kaijou.txt"

    // Why the settings cannot be served (a bad value); none when they can.
    std::optional<std::string> Problem() const;
    // As kept in the database: one text per key.
    std::map<std::string, std::string> Stored() const;
    // The stored keys over this config, each one whose value is valid; the
    // keys whose stored value is not valid (left as they were) are returned.
    std::vector<std::string> ApplyStored(const std::map<std::string, std::string>& stored);
};

// What the organiser changes while the server runs: the group's settings
// (the notice among them), the rest flag and the shared picture.
// Thread-safe.
class GroupSettings {
public:
    static constexpr size_t kMaxPicture = 8 * 1024 * 1024;
    static constexpr size_t kMaxPictures = 32;

    explicit GroupSettings(const std::string& notice);
    explicit GroupSettings(GroupConfig config);

    GroupConfig Config();
    void SetConfig(GroupConfig config);
    std::string Weekdays();
    std::string SessionLabel();
    std::string FaceSet();
    std::string SpecialFlag();
    std::string Venue();

    // The notice in the server text form.
    std::string EncodedNotice();
    void SetNotice(const std::string& utf8);

    std::string RestText();
    void SetRest(bool rest);

    std::string ImageKey();
    void SetImageKey(const std::string& key);
    // A pushed picture, served as "freeOne/fl" + key + ".jpg"; false when
    // too large or too many.
    bool PutPicture(const std::string& key, std::string jpeg);
    // The picture's one copy, shared by every answer that sends it.
    std::shared_ptr<const std::string> Picture(const std::string& key);

    // Letters, digits, "_" and "-": a key is part of a file name.
    static bool IsValidImageKey(const std::string& key);

private:
    std::mutex mutex_;
    GroupConfig config_;
    std::string encodedNotice_;
    bool rest_ = false;
    std::string imageKey_ = words::kNone;
    std::map<std::string, std::shared_ptr<const std::string>> pictures_;
};

} // namespace tsukikage::server
