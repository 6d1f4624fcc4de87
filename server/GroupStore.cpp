/*
 * Stores the group's settings and matches in an SQLite file and answers the queries over members
 * and matches. Each public method holds the store's mutex for its whole run, so only one caller at
 * a time uses the connection, and builds short-lived Statement objects that finalise themselves on
 * leaving scope. Writes run between BEGIN IMMEDIATE and COMMIT and roll back at the first failed
 * step, so a match lands with all its player and card rows or with none. Reads turn SQL NULLs back
 * into the records' sentinels: 0 for no member, -1 for no taker or time.
 */
#include "GroupStore.h"

#include "Schema.h"

#include <sqlite3.h>

#include <algorithm>

namespace tsukikage::server {

namespace {

// One prepared statement, finalised at the end of its scope. Values are
// always bound, never written into the SQL.
class Statement {
public:
    // A failed prepare leaves statement_ null; every Bind then does nothing and Step reports
    // SQLITE_ERROR, so the caller sees the failure at its step.
    Statement(sqlite3* db, const char* sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK)
            statement_ = nullptr;
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return statement_ != nullptr; }
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary string may be bound; the
    // explicit length keeps embedded NUL bytes.
    Statement& Bind(int index, const std::string& text)
    {
        if (statement_)
            sqlite3_bind_text(
                statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Bind(int index, long long value)
    {
        if (statement_)
            sqlite3_bind_int64(statement_, index, value);
        return *this;
    }
    Statement& BindNull(int index)
    {
        if (statement_)
            sqlite3_bind_null(statement_, index);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int Step() { return statement_ ? sqlite3_step(statement_) : SQLITE_ERROR; }
    // The length comes from sqlite3_column_bytes after the text call, so a value with embedded
    // NULs is kept whole; SQL NULL becomes an empty string.
    std::string Text(int column) const
    {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
        return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement_, column)))
                    : std::string();
    }
    long long Int(int column) const { return sqlite3_column_int64(statement_, column); }
    bool IsNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

private:
    sqlite3_stmt* statement_ = nullptr;
};

bool Exec(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The bounds of a period as SQL parameters: an empty bound is no bound.
const char* const kPeriod = "(?1 = '' OR m.date >= ?1) AND (?2 = '' OR m.date <= ?2)";

// Appends a match's players in the position order SaveMatch wrote from the vector's index; a NULL
// member column becomes 0.
void LoadPlayers(sqlite3* db, GroupStore::MatchRecord& match)
{
    Statement players(db,
        "SELECT nickname, member, simulated, takes FROM match_players WHERE match_id = ?1"
        " ORDER BY position");
    players.Bind(1, match.id);
    while (players.Step() == SQLITE_ROW) {
        GroupStore::Player player;
        player.nickname = players.Text(0);
        player.member = players.IsNull(1) ? 0 : static_cast<int>(players.Int(1));
        player.simulated = players.Int(2) != 0;
        player.takes = static_cast<int>(players.Int(3));
        match.players.push_back(player);
    }
}

} // namespace

// Opens without SQLITE_OPEN_CREATE, so the file must already exist. On any failure the store is
// destroyed on return, and its destructor closes whatever handle sqlite3_open_v2 left in db_.
std::unique_ptr<GroupStore> GroupStore::Open(const std::string& path, std::string& error)
{
    std::unique_ptr<GroupStore> store(new GroupStore);
    store->path_ = path;
    if (sqlite3_open_v2(path.c_str(), &store->db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr)
        != SQLITE_OK) {
        error = path + ": cannot open: " + (store->db_ ? sqlite3_errmsg(store->db_) : "out of memory");
        return nullptr;
    }
    // Waits up to 5000 ms for a lock held by another connection to the same file before a
    // statement gives up with SQLITE_BUSY.
    sqlite3_busy_timeout(store->db_, 5000);
    std::string migrateError;
    // WAL lets readers go on while a write is in progress; Migrate then brings the tables to the
    // current schema, and its own message is preferred to SQLite's when it gives one.
    if (!Exec(store->db_, "PRAGMA journal_mode=WAL") || !schema::Migrate(store->db_, migrateError)) {
        error = path + ": " + (migrateError.empty() ? sqlite3_errmsg(store->db_) : migrateError);
        return nullptr;
    }
    // A match's rows are written in one transaction and synced with it: a
    // server killed at any moment keeps every match it had stored.
    Exec(store->db_, "PRAGMA synchronous=FULL");
    return store;
}

GroupStore::~GroupStore()
{
    sqlite3_close(db_);
}

std::map<std::string, std::string> GroupStore::Settings()
{
    std::lock_guard lock(mutex_);
    std::map<std::string, std::string> values;
    Statement query(db_, "SELECT key, value FROM settings");
    while (query.Step() == SQLITE_ROW)
        values[query.Text(0)] = query.Text(1);
    return values;
}

bool GroupStore::SaveSettings(const std::map<std::string, std::string>& values, std::string& error)
{
    std::lock_guard lock(mutex_);
    // IMMEDIATE takes the write lock at once, so a busy file fails here, before any row is
    // touched, rather than partway through the loop.
    if (!Exec(db_, "BEGIN IMMEDIATE")) {
        error = sqlite3_errmsg(db_);
        return false;
    }
    bool ok = true;
    for (const auto& [key, value] : values) {
        // An upsert: a new key is inserted, an existing key has its value replaced, and keys
        // absent from values keep what they had.
        Statement put(db_,
            "INSERT INTO settings(key, value) VALUES(?1, ?2)"
            " ON CONFLICT(key) DO UPDATE SET value = excluded.value");
        ok = put.Bind(1, key).Bind(2, value).Step() == SQLITE_DONE;
        if (!ok)
            break;
    }
    if (ok && Exec(db_, "COMMIT"))
        return true;
    // The error is read before ROLLBACK so that it still describes the failed step or commit.
    error = sqlite3_errmsg(db_);
    Exec(db_, "ROLLBACK");
    return false;
}

long long GroupStore::SaveMatch(const MatchRecord& match, std::string& error)
{
    std::lock_guard lock(mutex_);
    if (!Exec(db_, "BEGIN IMMEDIATE")) {
        error = sqlite3_errmsg(db_);
        return 0;
    }
    long long id = 0;
    bool ok = false;
    {
        Statement head(db_, "INSERT INTO matches(date, start, label, outcome) VALUES(?1, ?2, ?3, ?4)");
        ok = head.Bind(1, match.date).Bind(2, match.start).Bind(3, match.label).Bind(4, match.outcome).Step()
            == SQLITE_DONE;
        id = sqlite3_last_insert_rowid(db_);
    }
    // Each loop stops at the first failed insert because ok is part of its condition; the final
    // check then goes straight to ROLLBACK.
    for (size_t i = 0; ok && i < match.players.size(); ++i) {
        const Player& player = match.players[i];
        Statement row(db_,
            "INSERT INTO match_players(match_id, position, nickname, member, simulated, takes)"
            " VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
        // position is the index in players, which LoadPlayers sorts by to give the vector back in
        // the same order.
        row.Bind(1, id).Bind(2, static_cast<long long>(i)).Bind(3, player.nickname);
        // member 0 is stored as NULL, so the queries that match on member never take unnamed
        // players for a member numbered 0.
        if (player.member > 0)
            row.Bind(4, static_cast<long long>(player.member));
        else
            row.BindNull(4);
        row.Bind(5, player.simulated ? 1LL : 0LL).Bind(6, static_cast<long long>(player.takes));
        ok = row.Step() == SQLITE_DONE;
    }
    for (size_t i = 0; ok && i < match.cards.size(); ++i) {
        const CardRecord& card = match.cards[i];
        Statement row(db_,
            "INSERT INTO match_cards(match_id, ordinal, card, taker, ms, faults)"
            " VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
        row.Bind(1, id)
            .Bind(2, static_cast<long long>(card.ordinal))
            .Bind(3, static_cast<long long>(card.card));
        // A taker or time of -1 is stored as NULL; MatchById turns NULL back into -1.
        if (card.taker >= 0)
            row.Bind(4, static_cast<long long>(card.taker));
        else
            row.BindNull(4);
        if (card.ms >= 0)
            row.Bind(5, static_cast<long long>(card.ms));
        else
            row.BindNull(5);
        row.Bind(6, static_cast<long long>(card.faults));
        ok = row.Step() == SQLITE_DONE;
    }
    // Returns the new id on success and 0 on failure; SQLite assigns rowids from 1.
    if (ok && Exec(db_, "COMMIT"))
        return id;
    error = sqlite3_errmsg(db_);
    Exec(db_, "ROLLBACK");
    return 0;
}

std::vector<GroupStore::MatchRecord> GroupStore::Matches(
    const std::string& from, const std::string& to, int limit)
{
    std::lock_guard lock(mutex_);
    std::vector<MatchRecord> matches;
    // Dates stored as YYYY-MM-DD compare correctly as text. Ties on date and start fall back to
    // id, so the later insert of the same moment comes first.
    const std::string sql
        = std::string("SELECT m.id, m.date, m.start, m.label, m.outcome FROM matches m WHERE ") + kPeriod
        + " ORDER BY m.date DESC, m.start DESC, m.id DESC LIMIT ?3";
    Statement query(db_, sql.c_str());
    // A limit of 0 or less binds -1, which SQLite's LIMIT takes as no limit; both bounds are
    // always bound, and an empty string disables that bound.
    query.Bind(1, from).Bind(2, to).Bind(3, limit > 0 ? static_cast<long long>(limit) : -1LL);
    while (query.Step() == SQLITE_ROW) {
        MatchRecord match;
        match.id = query.Int(0);
        match.date = query.Text(1);
        match.start = query.Text(2);
        match.label = query.Text(3);
        match.outcome = query.Text(4);
        matches.push_back(std::move(match));
    }
    for (MatchRecord& match : matches)
        LoadPlayers(db_, match);
    return matches;
}

std::optional<GroupStore::MatchRecord> GroupStore::MatchById(long long id)
{
    std::lock_guard lock(mutex_);
    MatchRecord match;
    {
        // The head row is read in its own scope so its statement is finalised before the player
        // and card queries; no row means no such id.
        Statement query(db_, "SELECT id, date, start, label, outcome FROM matches WHERE id = ?1");
        if (query.Bind(1, id).Step() != SQLITE_ROW)
            return std::nullopt;
        match.id = query.Int(0);
        match.date = query.Text(1);
        match.start = query.Text(2);
        match.label = query.Text(3);
        match.outcome = query.Text(4);
    }
    LoadPlayers(db_, match);
    Statement cards(
        db_, "SELECT ordinal, card, taker, ms, faults FROM match_cards WHERE match_id = ?1 ORDER BY ordinal");
    cards.Bind(1, id);
    while (cards.Step() == SQLITE_ROW) {
        CardRecord card;
        card.ordinal = static_cast<int>(cards.Int(0));
        card.card = static_cast<int>(cards.Int(1));
        card.taker = cards.IsNull(2) ? -1 : static_cast<int>(cards.Int(2));
        card.ms = cards.IsNull(3) ? -1 : static_cast<int>(cards.Int(3));
        card.faults = static_cast<int>(cards.Int(4));
        match.cards.push_back(card);
    }
    return match;
}

std::optional<GroupStore::MemberHistory> GroupStore::HistoryOf(int number)
{
    std::lock_guard lock(mutex_);
    MemberHistory history;
    {
        // An unknown member number gives nullopt; a member without matches gives a history with no
        // rows and 0 takes.
        Statement member(db_, "SELECT nickname FROM members WHERE number = ?1");
        if (member.Bind(1, static_cast<long long>(number)).Step() != SQLITE_ROW)
            return std::nullopt;
        history.nicknameCode = member.Text(0);
    }
    // The rank is 1 plus the players of that match with strictly more takes. Example: takes 12,
    // 10, 10 and 5 give both players with 10 rank 2 and the one with 5 rank 4.
    Statement query(db_,
        "SELECT m.id, m.date, m.start, p.takes,"
        " 1 + (SELECT COUNT(*) FROM match_players o WHERE o.match_id = p.match_id AND o.takes > p.takes)"
        " FROM match_players p JOIN matches m ON m.id = p.match_id WHERE p.member = ?1"
        " ORDER BY m.date DESC, m.start DESC, m.id DESC");
    query.Bind(1, static_cast<long long>(number));
    while (query.Step() == SQLITE_ROW) {
        MemberMatch match;
        match.id = query.Int(0);
        match.date = query.Text(1);
        match.start = query.Text(2);
        match.takes = static_cast<int>(query.Int(3));
        match.rank = static_cast<int>(query.Int(4));
        history.takes += match.takes;
        history.matches.push_back(match);
    }
    return history;
}

std::vector<GroupStore::Standing> GroupStore::Standings(const std::string& from, const std::string& to)
{
    std::lock_guard lock(mutex_);
    // A member is one row whatever nickname the matches show (the latest
    // one names it); a simulated or unnamed player is one row per name.
    const std::string sql = std::string("SELECT p.member, p.simulated, COUNT(*), SUM(p.takes),"
                                        " (SELECT q.nickname FROM match_players q JOIN matches n"
                                        "  ON n.id = q.match_id WHERE q.member IS p.member AND"
                                        "  (p.member IS NOT NULL OR (q.nickname = p.nickname"
                                        "   AND q.simulated = p.simulated))"
                                        "  ORDER BY n.date DESC, n.start DESC, n.id DESC LIMIT 1)"
                                        " FROM match_players p JOIN matches m ON m.id = p.match_id WHERE ")
        + kPeriod
        + " GROUP BY p.member, CASE WHEN p.member IS NULL THEN p.nickname END,"
          " CASE WHEN p.member IS NULL THEN p.simulated END";
    // The GROUP BY's CASE terms are NULL for every member, so a member's rows form one group by
    // number alone; rows with a NULL member split by nickname and simulated. The nickname subquery
    // orders that player's rows by date, start and id and takes the newest.
    Statement query(db_, sql.c_str());
    query.Bind(1, from).Bind(2, to);
    std::vector<Standing> rows;
    while (query.Step() == SQLITE_ROW) {
        Standing row;
        row.member = query.IsNull(0) ? 0 : static_cast<int>(query.Int(0));
        row.simulated = query.Int(1) != 0;
        row.matches = static_cast<int>(query.Int(2));
        row.takes = static_cast<int>(query.Int(3));
        row.nickname = query.Text(4);
        row.average = row.matches ? static_cast<double>(row.takes) / row.matches : 0.0;
        rows.push_back(std::move(row));
    }
    // Most takes first, then the higher average; stable_sort keeps the order the query returned
    // among rows equal on both.
    std::stable_sort(rows.begin(), rows.end(), [](const Standing& a, const Standing& b) {
        if (a.takes != b.takes)
            return a.takes > b.takes;
        return a.average > b.average;
    });
    // Equal takes share the rank of the first of them, and the next rank counts every row before
    // it: takes 12, 10, 10 and 5 give ranks 1, 2, 2 and 4.
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i].rank
            = i > 0 && rows[i].takes == rows[i - 1].takes ? rows[i - 1].rank : static_cast<int>(i) + 1;
    return rows;
}

std::vector<GroupStore::Member> GroupStore::Members()
{
    std::lock_guard lock(mutex_);
    std::vector<Member> members;
    // freed IS NOT NULL turns the stored time into a 0 or 1 flag; the time itself is not returned.
    Statement query(
        db_, "SELECT number, nickname, registered, freed IS NOT NULL FROM members ORDER BY number");
    while (query.Step() == SQLITE_ROW) {
        Member member;
        member.number = static_cast<int>(query.Int(0));
        member.nicknameCode = query.Text(1);
        member.registered = query.Text(2);
        member.freed = query.Int(3) != 0;
        members.push_back(std::move(member));
    }
    return members;
}

GroupStore::Freed GroupStore::FreeMember(int number)
{
    std::lock_guard lock(mutex_);
    {
        // This query tells a missing member from one already freed, so the caller gets a distinct
        // outcome for each.
        Statement query(db_, "SELECT freed IS NOT NULL FROM members WHERE number = ?1");
        if (query.Bind(1, static_cast<long long>(number)).Step() != SQLITE_ROW)
            return Freed::NoSuchMember;
        if (query.Int(0) != 0)
            return Freed::AlreadyFree;
    }
    // freed gets SQLite's current UTC time; the freed IS NULL condition keeps an earlier time from
    // being overwritten.
    Statement update(db_, "UPDATE members SET freed = datetime('now') WHERE number = ?1 AND freed IS NULL");
    return update.Bind(1, static_cast<long long>(number)).Step() == SQLITE_DONE ? Freed::Done : Freed::Failed;
}

} // namespace tsukikage::server
