#pragma once

#include "server/base/GroupConfig.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tsukikage::server {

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
