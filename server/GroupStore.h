#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace tsukikage::server {

// The group's settings and match history in the server's SQLite file (the
// member file, brought to the latest schema version on opening), and the
// queries of the organiser's console and the players' standings page. Every
// write is one transaction. Thread-safe.
class GroupStore {
public:
    static std::unique_ptr<GroupStore> Open(const std::string& path, std::string& error);
    ~GroupStore();
    GroupStore(const GroupStore&) = delete;
    GroupStore& operator=(const GroupStore&) = delete;

    // Settings: key -> value (see GroupConfig::Stored).
    std::map<std::string, std::string> Settings();
    bool SaveSettings(const std::map<std::string, std::string>& values, std::string& error);

    struct Player {
        std::string nickname; // UTF-8
        int member = 0; // 0: none (a simulated player, or digits never sent)
        bool simulated = false;
        int takes = 0;
    };
    struct CardRecord {
        int ordinal = 0;
        int card = 0;
        int taker = -1; // index into players; -1: nobody took it
        int ms = -1; // counter move to the winning claim; -1: none
        int faults = 0;
    };
    struct MatchRecord {
        long long id = 0;
        std::string date; // local YYYY-MM-DD
        std::string start; // local HH:MM:SS
        std::string label;
        std::string outcome; // "finished" or "stopped"
        std::vector<Player> players; // most takes first
        std::vector<CardRecord> cards; // filled by MatchById only
    };
    // Stores a match with its players and cards; its id, 0 on failure.
    long long SaveMatch(const MatchRecord& match, std::string& error);
    // Matches with a date from..to (either may be empty), newest first, at
    // most limit of them (0: all); with their players, without cards.
    std::vector<MatchRecord> Matches(const std::string& from, const std::string& to, int limit = 0);
    std::optional<MatchRecord> MatchById(long long id);

    struct MemberMatch {
        long long id = 0;
        std::string date;
        std::string start;
        int takes = 0;
        int rank = 0; // 1 + the players of the match with more takes
    };
    struct MemberHistory {
        std::string nicknameCode; // the member file's form
        std::vector<MemberMatch> matches; // newest first
        int takes = 0;
    };
    std::optional<MemberHistory> HistoryOf(int number);

    struct Standing {
        int rank = 0; // equal takes share a rank
        std::string nickname; // a member's latest in the period
        int member = 0;
        bool simulated = false;
        int matches = 0;
        int takes = 0;
        double average = 0;
    };
    // Every player of the matches from..to, most takes first.
    std::vector<Standing> Standings(const std::string& from, const std::string& to);

    struct Member {
        int number = 0;
        std::string nicknameCode;
        std::string registered; // UTC "YYYY-MM-DD HH:MM:SS"; empty: unknown
        bool freed = false;
    };
    std::vector<Member> Members();
    enum class Freed { Done, NoSuchMember, AlreadyFree, Failed };
    // The member's nickname may be registered again; the number is never
    // given again, the history keeps the nickname.
    Freed FreeMember(int number);

private:
    GroupStore() = default;
    std::string path_;
    std::mutex mutex_;
    sqlite3* db_ = nullptr;
};

} // namespace tsukikage::server
