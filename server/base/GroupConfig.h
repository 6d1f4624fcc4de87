#pragma once

#include "core/Protocol.h"

#include <map>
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

} // namespace tsukikage::server
