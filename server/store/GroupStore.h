#pragma once

#include "server/store/Database.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tsukikage::server {

// What the server keeps in its SQLite file: the members, the group's
// settings and the match history, with the queries of the organiser's
// console and the players' standings page. Every call is a job on the
// Database's one thread; every write is one transaction. Thread-safe.
class GroupStore {
public:
    explicit GroupStore(Database& database);
    GroupStore(const GroupStore&) = delete;
    GroupStore& operator=(const GroupStore&) = delete;

    // How long a write waits for another process's lock on the file.
    std::chrono::milliseconds BusyTimeout() const { return database_.BusyTimeout(); }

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
        // The match's key in the journal of matches not yet stored: a match
        // stored under a key already in the history is not stored again.
        std::string entry;
    };
    // Stores a match with its players and cards; its id (the one stored
    // before under the same entry key, if any), 0 on failure. busy: how
    // long to wait for another process's lock, if not the database's wait.
    long long SaveMatch(const MatchRecord& match, std::string& error,
        std::optional<std::chrono::milliseconds> busy = std::nullopt);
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

    struct Added {
        enum class Outcome {
            Registered, // under number
            Taken, // the nickname is a member's already
            NumbersUsedUp, // every number up to kHighestMemberNumber is given
            Failed, // the file could not be read or written: error says why
        };
        Outcome outcome = Outcome::Failed;
        int number = 0;
        std::string error;
    };
    // Registers a nickname under the next number, as a job of the store's
    // thread: done is called there once it is written or has failed.
    void AddMember(const std::string& nicknameCode, std::function<void(const Added&)> done);

    // The whole file as it is at one moment (SQLite's online backup into
    // memory), for a backup while matches run; nothing on failure.
    std::optional<std::string> Snapshot(std::string& error);

private:
    Database& database_;
};

// A copy of the SQLite file at path into target (a new file, made under a
// temporary name and renamed into place), through SQLite's online backup:
// consistent while a server writes the file. For the daily backup, which
// also runs while the server is stopped.
bool BackupFile(const std::string& path, const std::string& target, std::string& error);

// What can still be read of a damaged database at path, copied into a new
// database at target (which must not exist) with the tables of this
// version: every table row by row in order up to the first it cannot read.
// report says per table how many rows came over and where it stopped. False
// (and no target) when nothing could be read or target cannot be written.
bool RecoverFile(const std::string& path, const std::string& target, std::string& report, std::string& error);

} // namespace tsukikage::server
