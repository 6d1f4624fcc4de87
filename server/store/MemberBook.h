#pragma once

#include "server/store/GroupStore.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tsukikage::server {

// The members as the players' side reads them: number and nickname (in the
// server text form), in memory. Loaded from the store at the start and kept
// current by the store's thread as members are registered, so that a
// player's request (the results report, the member counter) never waits for
// the file. A freed member keeps its number and nickname here, as the
// history does. Thread-safe.
class MemberBook {
public:
    MemberBook(GroupStore& store, const std::vector<GroupStore::Member>& members);

    std::optional<std::string> NicknameOf(int number) const;
    // The number the next member gets (1 for the first).
    int NextNumber() const;
    int Count() const;

    // Registers a nickname: written by the store's thread, which then calls
    // done with the outcome (after the book has the new member).
    void Register(const std::string& nicknameCode, std::function<void(const GroupStore::Added&)> done);

private:
    GroupStore& store_;
    mutable std::mutex mutex_;
    std::unordered_map<int, std::string> nicknames_;
    int highest_ = 0;
};

} // namespace tsukikage::server
