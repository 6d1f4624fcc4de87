/*
 * Keeps member numbers and nicknames in memory under one mutex, seeded from the store's list and
 * updated by Register's callback.
 */
#include "server/store/MemberBook.h"

#include <algorithm>

namespace tsukikage::server {

MemberBook::MemberBook(GroupStore& store, const std::vector<GroupStore::Member>& members)
    : store_(store)
{
    for (const auto& member : members) {
        nicknames_[member.number] = member.nicknameCode;
        // NextNumber uses highest_ rather than the count: with members 1 and 5, the next number is
        // 6.
        highest_ = std::max(highest_, member.number);
    }
}

std::optional<std::string> MemberBook::NicknameOf(int number) const
{
    std::lock_guard lock(mutex_);
    const auto it = nicknames_.find(number);
    if (it == nicknames_.end())
        return std::nullopt;
    return it->second;
}

int MemberBook::NextNumber() const
{
    std::lock_guard lock(mutex_);
    return highest_ + 1;
}

int MemberBook::Count() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(nicknames_.size());
}

void MemberBook::Register(const std::string& nicknameCode, std::function<void(const GroupStore::Added&)> done)
{
    // The callback captures this, so the book must outlive any registration still queued with the
    // store.
    store_.AddMember(
        nicknameCode, [this, nicknameCode, done = std::move(done)](const GroupStore::Added& added) {
            // Only a registration adds to the book; done is called for every outcome, after the
            // lock is released.
            if (added.outcome == GroupStore::Added::Outcome::Registered) {
                std::lock_guard lock(mutex_);
                nicknames_[added.number] = nicknameCode;
                highest_ = std::max(highest_, added.number);
            }
            done(added);
        });
}

} // namespace tsukikage::server
