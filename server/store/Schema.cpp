#include "server/store/Schema.h"

#include <sqlite3.h>

#include <set>
#include <vector>

namespace tsukikage::server::schema {

namespace {

// The member table as the first servers created it: version 0.
const char* const kVersion0 = "CREATE TABLE IF NOT EXISTS members("
                              " number INTEGER PRIMARY KEY,"
                              " nickname TEXT NOT NULL UNIQUE,"
                              " registered TEXT NOT NULL DEFAULT (datetime('now')));";

// Version 0 to 1. SQLite cannot drop a column's UNIQUE constraint, so the
// member table is copied into its new form (every number, nickname and
// registration date kept). Dates are UTC "YYYY-MM-DD HH:MM:SS"; the match
// dates and start times are the server's local time of day, as scheduled.
const char* const kTo1 = "CREATE TABLE members_new("
                         " number INTEGER PRIMARY KEY,"
                         " nickname TEXT NOT NULL,"
                         " registered TEXT DEFAULT (datetime('now')),"
                         " freed TEXT);"
                         "INSERT INTO members_new(number, nickname, registered, freed)"
                         " SELECT number, nickname, registered, NULL FROM members;"
                         "DROP TABLE members;"
                         "ALTER TABLE members_new RENAME TO members;"
                         "CREATE UNIQUE INDEX members_nickname ON members(nickname) WHERE freed IS NULL;"
                         "CREATE TABLE settings("
                         " key TEXT PRIMARY KEY,"
                         " value TEXT NOT NULL);"
                         "CREATE TABLE matches("
                         " id INTEGER PRIMARY KEY,"
                         " date TEXT NOT NULL," // local YYYY-MM-DD of the start
                         " start TEXT NOT NULL," // local HH:MM:SS
                         " label TEXT NOT NULL," // the session label then
                         " outcome TEXT NOT NULL CHECK (outcome IN ('finished', 'stopped')),"
                         " stored TEXT NOT NULL DEFAULT (datetime('now')));"
                         "CREATE INDEX matches_date ON matches(date, start);"
                         "CREATE TABLE match_players("
                         " match_id INTEGER NOT NULL REFERENCES matches(id),"
                         " position INTEGER NOT NULL,"
                         " nickname TEXT NOT NULL," // UTF-8, as it was at the match
                         " member INTEGER," // NULL: a simulated player, or digits never sent
                         " simulated INTEGER NOT NULL,"
                         " takes INTEGER NOT NULL,"
                         " PRIMARY KEY (match_id, position));"
                         "CREATE INDEX match_players_member ON match_players(member);"
                         "CREATE TABLE match_cards("
                         " match_id INTEGER NOT NULL REFERENCES matches(id),"
                         " ordinal INTEGER NOT NULL,"
                         " card INTEGER NOT NULL,"
                         " taker INTEGER," // position in match_players; NULL: nobody took it
                         " ms INTEGER," // counter move to the winning claim
                         " faults INTEGER NOT NULL,"
                         " PRIMARY KEY (match_id, ordinal));";

// Version 1 to 2.
const char* const kTo2 = "ALTER TABLE matches ADD COLUMN entry TEXT;"
                         "CREATE UNIQUE INDEX matches_entry ON matches(entry) WHERE entry IS NOT NULL;";

struct Step {
    int to;
    const char* sql;
};
const Step kSteps[] = { { 1, kTo1 }, { 2, kTo2 } };

// The tables and their columns at each version from 1 on.
struct Table {
    const char* name;
    std::vector<const char*> columns;
    int since; // the version that made the table
    int until; // the last version with these columns
};
const Table kTables[] = {
    { "members", { "number", "nickname", "registered" }, 0, 0 },
    { "members", { "number", "nickname", "registered", "freed" }, 1, kLatestVersion },
    { "settings", { "key", "value" }, 1, kLatestVersion },
    { "matches", { "id", "date", "start", "label", "outcome", "stored" }, 1, 1 },
    { "matches", { "id", "date", "start", "label", "outcome", "stored", "entry" }, 2, kLatestVersion },
    { "match_players", { "match_id", "position", "nickname", "member", "simulated", "takes" }, 1,
        kLatestVersion },
    { "match_cards", { "match_id", "ordinal", "card", "taker", "ms", "faults" }, 1, kLatestVersion },
};
static_assert(sizeof kSteps / sizeof kSteps[0] == kLatestVersion);

bool Exec(sqlite3* db, const std::string& sql, std::string& error)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    error = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return false;
}

} // namespace

int VersionOf(sqlite3* db)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr) != SQLITE_OK)
        return -1;
    const int version = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : -1;
    sqlite3_finalize(statement);
    return version;
}

std::optional<std::string> Missing(sqlite3* db, int version)
{
    for (const Table& table : kTables) {
        if (version < table.since || version > table.until)
            continue;
        // The table's name is one of ours, never outside input.
        const std::string sql = std::string("PRAGMA table_info(") + table.name + ")";
        sqlite3_stmt* statement = nullptr;
        std::set<std::string> columns;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW)
                if (const auto* name = sqlite3_column_text(statement, 1))
                    columns.insert(reinterpret_cast<const char*>(name));
        }
        sqlite3_finalize(statement);
        if (columns.empty())
            return std::string("the table ") + table.name + " is missing";
        for (const char* column : table.columns)
            if (!columns.count(column))
                return std::string("the column ") + table.name + "." + column + " is missing";
    }
    return std::nullopt;
}

bool Migrate(sqlite3* db, std::string& error)
{
    // The write lock first, then the version: two processes opening one
    // file at once migrate it once.
    if (!Exec(db, "BEGIN IMMEDIATE", error))
        return false;
    const int version = VersionOf(db);
    if (version < 0 || version > kLatestVersion) {
        Exec(db, "ROLLBACK", error);
        error = version < 0 ? std::string("cannot read the file's version")
                            : "the file is of version " + std::to_string(version)
                + ", newer than this server knows (" + std::to_string(kLatestVersion) + ")";
        return false;
    }
    bool ok = version > 0 || Exec(db, kVersion0, error);
    for (const Step& step : kSteps) {
        if (!ok || step.to <= version)
            continue;
        ok = Exec(db, step.sql, error) && Exec(db, "PRAGMA user_version = " + std::to_string(step.to), error);
    }
    if (!ok) {
        std::string ignored;
        Exec(db, "ROLLBACK", ignored);
        return false;
    }
    return Exec(db, "COMMIT", error);
}

} // namespace tsukikage::server::schema
