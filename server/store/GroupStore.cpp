/*
 * Wraps each store query and write in a job that runs on the Database's one thread, through Call
 * when the caller waits for the answer or Post when it does not. Values go into SQL only through
 * bound Statement parameters. Every write opens its own transaction and rolls it back on the first
 * failed step, so a failure leaves nothing half stored. Snapshot copies the live file on the store
 * thread. BackupFile and RecoverFile open their own connections on the caller's thread and need no
 * running server.
 */
#include "server/store/GroupStore.h"

#include "core/Protocol.h"
#include "server/store/Schema.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tsukikage::server {

namespace {

// The bounds of a period as SQL parameters: an empty bound is no bound.
const char* const kPeriod = "(?1 = '' OR m.date >= ?1) AND (?2 = '' OR m.date <= ?2)";

// Appends the players of match.id in the order of their stored position, which SaveMatch takes
// from the vector index, so they come back in the order they were saved. It must run on the store
// thread, and the match's id must already be set.
void LoadPlayers(sqlite3* db, GroupStore::MatchRecord& match)
{
    Statement players(db,
        "SELECT nickname, member, simulated, takes FROM match_players WHERE match_id = ?1"
        " ORDER BY position");
    players.Bind(1, match.id);
    while (players.Step() == SQLITE_ROW) {
        GroupStore::Player player;
        player.nickname = players.Text(0);
        // A NULL member reads back as 0, the same value SaveMatch writes as NULL, so
        // Player::member survives a round trip.
        player.member = players.IsNull(1) ? 0 : static_cast<int>(players.Int(1));
        player.simulated = players.Int(2) != 0;
        player.takes = static_cast<int>(players.Int(3));
        match.players.push_back(player);
    }
}

} // namespace

GroupStore::GroupStore(Database& database)
    : database_(database)
{
}

std::map<std::string, std::string> GroupStore::Settings()
{
    // The lambda can capture by reference because Call blocks until the job has run and its result
    // is taken.
    return database_.Call([&](sqlite3* db) -> std::map<std::string, std::string> {
        std::map<std::string, std::string> values;
        Statement query(db, "SELECT key, value FROM settings");
        // A failing step ends the loop just as the last row does, so the map holds whatever was
        // read by then.
        while (query.Step() == SQLITE_ROW)
            values[query.Text(0)] = query.Text(1);
        return values;
    });
}

bool GroupStore::SaveSettings(const std::map<std::string, std::string>& values, std::string& error)
{
    return database_.Call([&](sqlite3* db) -> bool {
        // IMMEDIATE takes the write lock at once, so a file locked by another process fails here,
        // after the busy wait, before any row is touched.
        if (!Exec(db, "BEGIN IMMEDIATE")) {
            error = DatabaseError(db);
            return false;
        }
        bool ok = true;
        // Keys missing from values keep their stored value, since this is an upsert and nothing is
        // deleted. An empty map commits an empty transaction and returns true.
        for (const auto& [key, value] : values) {
            Statement put(db,
                "INSERT INTO settings(key, value) VALUES(?1, ?2)"
                " ON CONFLICT(key) DO UPDATE SET value = excluded.value");
            ok = put.Bind(1, key).Bind(2, value).Step() == SQLITE_DONE;
            if (!ok)
                break;
        }
        if (ok && Exec(db, "COMMIT"))
            return true;
        // The message is read before ROLLBACK so that it describes the failed step, not the
        // rollback.
        error = DatabaseError(db);
        Exec(db, "ROLLBACK");
        return false;
    });
}

long long GroupStore::SaveMatch(
    const MatchRecord& match, std::string& error, std::optional<std::chrono::milliseconds> busy)
{
    // Read on the caller's thread and handed to BusyWait as the wait to go back to once this job
    // ends.
    const auto usual = database_.BusyTimeout();
    return database_.Call([&](sqlite3* db) -> long long {
        // The destructor puts back the usual wait on every return path, including the early return
        // after a known entry.
        const BusyWait wait(db, busy.value_or(usual), usual);
        if (!Exec(db, "BEGIN IMMEDIATE")) {
            error = DatabaseError(db);
            return 0;
        }
        long long id = 0;
        bool ok = false;
        // The lookup runs inside the IMMEDIATE transaction, so no other writer can store the same
        // entry between this check and the insert below.
        if (!match.entry.empty()) {
            // Stored before (the server stopped before the journal heard of
            // it): that row is this match.
            Statement known(db, "SELECT id FROM matches WHERE entry = ?1");
            if (known.Bind(1, match.entry).Step() == SQLITE_ROW) {
                id = known.Int(0);
                // Nothing was written, so the transaction is only released. The earlier id is
                // returned as though the match had just been stored.
                Exec(db, "ROLLBACK");
                return id;
            }
        }
        {
            Statement head(
                db, "INSERT INTO matches(date, start, label, outcome, entry) VALUES(?1, ?2, ?3, ?4, ?5)");
            head.Bind(1, match.date).Bind(2, match.start).Bind(3, match.label).Bind(4, match.outcome);
            // Without an entry key the column gets NULL rather than an empty string.
            if (match.entry.empty())
                head.BindNull(5);
            else
                head.Bind(5, match.entry);
            ok = head.Step() == SQLITE_DONE;
            // This must be read straight after the insert on this connection. If the insert
            // failed, ok is false, the loops below are skipped, and 0 is returned rather than this
            // id.
            id = sqlite3_last_insert_rowid(db);
        }
        // The position is the vector index, which CardRecord::taker refers to. Keeping this order
        // keeps the takers right when the match is read back.
        for (size_t i = 0; ok && i < match.players.size(); ++i) {
            const Player& player = match.players[i];
            Statement row(db,
                "INSERT INTO match_players(match_id, position, nickname, member, simulated, takes)"
                " VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
            row.Bind(1, id).Bind(2, static_cast<long long>(i)).Bind(3, player.nickname);
            // A member of 0 or less, meaning no member, is stored as NULL.
            if (player.member > 0)
                row.Bind(4, static_cast<long long>(player.member));
            else
                row.BindNull(4);
            row.Bind(5, player.simulated ? 1LL : 0LL).Bind(6, static_cast<long long>(player.takes));
            ok = row.Step() == SQLITE_DONE;
        }
        for (size_t i = 0; ok && i < match.cards.size(); ++i) {
            const CardRecord& card = match.cards[i];
            Statement row(db,
                "INSERT INTO match_cards(match_id, ordinal, card, taker, ms, faults)"
                " VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
            row.Bind(1, id)
                .Bind(2, static_cast<long long>(card.ordinal))
                .Bind(3, static_cast<long long>(card.card));
            // The -1 sentinels become NULL here, and MatchById turns NULL back into -1.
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
        if (ok && Exec(db, "COMMIT"))
            return id;
        error = DatabaseError(db);
        Exec(db, "ROLLBACK");
        return 0;
    });
}

std::vector<GroupStore::MatchRecord> GroupStore::Matches(
    const std::string& from, const std::string& to, int limit)
{
    return database_.Call([&](sqlite3* db) -> std::vector<MatchRecord> {
        std::vector<MatchRecord> matches;
        const std::string sql
            = std::string("SELECT m.id, m.date, m.start, m.label, m.outcome FROM matches m WHERE ") + kPeriod
            + " ORDER BY m.date DESC, m.start DESC, m.id DESC LIMIT ?3";
        Statement query(db, sql.c_str());
        // A limit of 0 or less becomes -1, which SQLite reads as no limit. For example,
        // Matches("", "", 0) returns every stored match.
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
        // The players come in a second pass, one query per match, after the match query has been
        // stepped to its end.
        for (MatchRecord& match : matches)
            LoadPlayers(db, match);
        return matches;
    });
}

std::optional<GroupStore::MatchRecord> GroupStore::MatchById(long long id)
{
    return database_.Call([&](sqlite3* db) -> std::optional<MatchRecord> {
        MatchRecord match;
        {
            Statement query(db, "SELECT id, date, start, label, outcome FROM matches WHERE id = ?1");
            // A missing id and a failed step both give nullopt.
            if (query.Bind(1, id).Step() != SQLITE_ROW)
                return std::nullopt;
            match.id = query.Int(0);
            match.date = query.Text(1);
            match.start = query.Text(2);
            match.label = query.Text(3);
            match.outcome = query.Text(4);
        }
        LoadPlayers(db, match);
        Statement cards(db,
            "SELECT ordinal, card, taker, ms, faults FROM match_cards WHERE match_id = ?1 ORDER BY ordinal");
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
    });
}

std::optional<GroupStore::MemberHistory> GroupStore::HistoryOf(int number)
{
    return database_.Call([&](sqlite3* db) -> std::optional<MemberHistory> {
        MemberHistory history;
        {
            // Freed members are found too, since freed is not checked. An unknown number gives
            // nullopt. A member with no matches gives an empty history with 0 takes.
            Statement member(db, "SELECT nickname FROM members WHERE number = ?1");
            if (member.Bind(1, static_cast<long long>(number)).Step() != SQLITE_ROW)
                return std::nullopt;
            history.nicknameCode = member.Text(0);
        }
        // The rank is 1 plus the count of players in the same match with strictly more takes. With
        // takes 5, 5 and 3, the ranks are 1, 1 and 3.
        Statement query(db,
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
            // The total covers every stored match of the member, with no period bounds.
            history.takes += match.takes;
            history.matches.push_back(match);
        }
        return history;
    });
}

std::vector<GroupStore::Standing> GroupStore::Standings(const std::string& from, const std::string& to)
{
    return database_.Call([&](sqlite3* db) -> std::vector<Standing> {
        // A member is one row whatever nickname the matches show (the latest
        // one names it); a simulated or unnamed player is one row per name.
        const std::string sql
            = std::string("SELECT p.member, p.simulated, COUNT(*), SUM(p.takes),"
                          " (SELECT q.nickname FROM match_players q JOIN matches n"
                          "  ON n.id = q.match_id WHERE q.member IS p.member AND"
                          "  (p.member IS NOT NULL OR (q.nickname = p.nickname"
                          "   AND q.simulated = p.simulated))"
                          "  ORDER BY n.date DESC, n.start DESC, n.id DESC LIMIT 1)"
                          " FROM match_players p JOIN matches m ON m.id = p.match_id WHERE ")
            + kPeriod
            + " GROUP BY p.member, CASE WHEN p.member IS NULL THEN p.nickname END,"
              " CASE WHEN p.member IS NULL THEN p.simulated END";
        // For a member both CASE terms are NULL, so all of that member's rows fall into one group.
        // Without a member, rows split by nickname and simulated flag, so a simulated player and a
        // person of the same name stay apart. The nickname subquery has no period bounds, so it
        // picks the latest name across all stored matches.
        Statement query(db, sql.c_str());
        query.Bind(1, from).Bind(2, to);
        std::vector<Standing> rows;
        while (query.Step() == SQLITE_ROW) {
            Standing row;
            row.member = query.IsNull(0) ? 0 : static_cast<int>(query.Int(0));
            row.simulated = query.Int(1) != 0;
            row.matches = static_cast<int>(query.Int(2));
            row.takes = static_cast<int>(query.Int(3));
            row.nickname = query.Text(4);
            // COUNT(*) of a group is at least 1, and the guard only keeps the division defined.
            row.average = row.matches ? static_cast<double>(row.takes) / row.matches : 0.0;
            rows.push_back(std::move(row));
        }
        // Equal takes are ordered by the higher average first, which means fewer matches for the
        // same takes. Rows equal on both keep the order the query returned them in.
        std::stable_sort(rows.begin(), rows.end(), [](const Standing& a, const Standing& b) {
            if (a.takes != b.takes)
                return a.takes > b.takes;
            return a.average > b.average;
        });
        // Ranks depend on takes alone, even where the average separated the rows. With takes 9, 7,
        // 7 and 4, the ranks are 1, 2, 2 and 4.
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i].rank
                = i > 0 && rows[i].takes == rows[i - 1].takes ? rows[i - 1].rank : static_cast<int>(i) + 1;
        return rows;
    });
}

std::vector<GroupStore::Member> GroupStore::Members()
{
    return database_.Call([&](sqlite3* db) -> std::vector<Member> {
        std::vector<Member> members;
        Statement query(
            db, "SELECT number, nickname, registered, freed IS NOT NULL FROM members ORDER BY number");
        while (query.Step() == SQLITE_ROW) {
            Member member;
            member.number = static_cast<int>(query.Int(0));
            member.nicknameCode = query.Text(1);
            member.registered = query.Text(2);
            member.freed = query.Int(3) != 0;
            members.push_back(std::move(member));
        }
        return members;
    });
}

GroupStore::Freed GroupStore::FreeMember(int number)
{
    return database_.Call([&](sqlite3* db) -> Freed {
        {
            // This first read tells NoSuchMember and AlreadyFree apart, which the UPDATE alone
            // could not report.
            Statement query(db, "SELECT freed IS NOT NULL FROM members WHERE number = ?1");
            if (query.Bind(1, static_cast<long long>(number)).Step() != SQLITE_ROW)
                return Freed::NoSuchMember;
            if (query.Int(0) != 0)
                return Freed::AlreadyFree;
        }
        Statement update(
            db, "UPDATE members SET freed = datetime('now') WHERE number = ?1 AND freed IS NULL");
        return update.Bind(1, static_cast<long long>(number)).Step() == SQLITE_DONE ? Freed::Done
                                                                                    : Freed::Failed;
    });
}

void GroupStore::AddMember(const std::string& nicknameCode, std::function<void(const Added&)> done)
{
    // The nickname is copied into the job because the caller does not wait for it. done runs on
    // the store thread exactly once, on every path.
    database_.Post([nicknameCode, done = std::move(done)](sqlite3* db) {
        Added added;
        int number = 0;
        {
            // The next number is the highest plus one, so a freed member's number, whose row
            // stays, is never given again. On an empty table COALESCE gives 0, and the first
            // number is 1.
            Statement highest(db, "SELECT COALESCE(MAX(number), 0) FROM members");
            if (highest.Step() != SQLITE_ROW) {
                added.error = DatabaseError(db);
                done(added);
                return;
            }
            // For example, with 41 as the highest number the new member gets 42.
            number = static_cast<int>(highest.Int(0)) + 1;
        }
        // Past the limit nothing is written and the outcome says so, with no error text.
        if (number > kHighestMemberNumber) {
            added.outcome = Added::Outcome::NumbersUsedUp;
            done(added);
            return;
        }
        Statement insert(db, "INSERT INTO members(number, nickname) VALUES(?1, ?2)");
        if (insert.Bind(1, static_cast<long long>(number)).Bind(2, nicknameCode).Step() == SQLITE_DONE) {
            added.outcome = Added::Outcome::Registered;
            added.number = number;
        } else if (sqlite3_extended_errcode(db) == SQLITE_CONSTRAINT_UNIQUE) {
            // Only the nickname's UNIQUE constraint means taken; a full disk,
            // a file made read-only or an I/O error is a failure to tell as one.
            added.outcome = Added::Outcome::Taken;
        } else {
            // The outcome stays at its default Failed, and error carries SQLite's message.
            added.error = DatabaseError(db);
        }
        done(added);
    });
}

namespace {

// Copies the main database of source into target with SQLite's online
// backup, in one step: one read transaction, so the copy is of one moment.
bool CopyDatabase(sqlite3* source, sqlite3* target, std::string& error)
{
    // When init fails, SQLite records the reason on the destination connection, so the message is
    // read from target.
    sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
    if (!backup) {
        error = DatabaseError(target);
        return false;
    }
    // A page count of -1 copies every page in one step. finish is always called so the backup
    // object is released, even after a failed step.
    const int stepped = sqlite3_backup_step(backup, -1);
    const int finished = sqlite3_backup_finish(backup);
    if (stepped != SQLITE_DONE || finished != SQLITE_OK) {
        // The step's own code names the error when it is an error. Otherwise, as when stepping
        // succeeded but finish failed, the target's message is used.
        error = stepped != SQLITE_DONE && stepped != SQLITE_OK ? sqlite3_errstr(stepped)
                                                               : DatabaseError(target);
        return false;
    }
    return true;
}

} // namespace

std::optional<std::string> GroupStore::Snapshot(std::string& error)
{
    // Running as a job means no write job of this server runs in the middle of the copy.
    return database_.Call([&](sqlite3* db) -> std::optional<std::string> {
        sqlite3* copy = nullptr;
        std::optional<std::string> bytes;
        if (sqlite3_open_v2(":memory:", &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
            != SQLITE_OK) {
            error = "out of memory";
        } else if (CopyDatabase(db, copy, error)) {
            sqlite3_int64 size = 0;
            // With flags 0, SQLite returns a fresh allocation that this code owns and frees with
            // sqlite3_free once it has been copied into the string.
            if (unsigned char* data = sqlite3_serialize(copy, "main", &size, 0)) {
                bytes = std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
                sqlite3_free(data);
            } else {
                error = "out of memory";
            }
        }
        // Closes the in-memory copy on every path; SQLite treats closing a null handle as a no-op.
        sqlite3_close(copy);
        return bytes;
    });
}

bool BackupFile(const std::string& path, const std::string& target, std::string& error)
{
    sqlite3* source = nullptr;
    sqlite3* copy = nullptr;
    // For example, a target of backup.db is written first as backup.db.new. A leftover from an
    // earlier failed run is removed first.
    const std::string temporary = target + ".new";
    std::remove(temporary.c_str());
    bool ok = false;
    if (sqlite3_open_v2(path.c_str(), &source, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        error = path + ": " + (source ? DatabaseError(source) : std::string("out of memory"));
    } else if (sqlite3_open_v2(temporary.c_str(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK) {
        error = temporary + ": " + (copy ? DatabaseError(copy) : std::string("out of memory"));
    } else {
        // A fixed five-second wait for the server's locks, separate from the server's own busy
        // setting.
        sqlite3_busy_timeout(source, 5000);
        // A backup is a file of its own: no WAL beside it.
        ok = CopyDatabase(source, copy, error) && Exec(copy, "PRAGMA journal_mode=DELETE");
        // Exec reports only false, so when it fails the message is taken from the copy's
        // connection.
        if (!ok && error.empty())
            error = DatabaseError(copy);
    }
    sqlite3_close(source);
    // A failed close of the copy turns success into failure, so the rename below never happens for
    // that file.
    if (sqlite3_close(copy) != SQLITE_OK && ok) {
        ok = false;
        error = "cannot close " + temporary;
    }
    // The copy takes the target's name only after it is complete and closed. Until then the old
    // target is left as it was.
    if (ok && std::rename(temporary.c_str(), target.c_str()) != 0) {
        ok = false;
        error = "cannot rename " + temporary + " to " + target + ": " + std::strerror(errno);
    }
    if (!ok)
        std::remove(temporary.c_str());
    return ok;
}

namespace {

std::vector<std::string> ColumnsOf(sqlite3* db, const std::string& table)
{
    std::vector<std::string> columns;
    Statement info(db, ("PRAGMA table_info(" + table + ")").c_str());
    while (info.Step() == SQLITE_ROW)
        columns.push_back(info.Text(1));
    return columns;
}

} // namespace

bool RecoverFile(const std::string& path, const std::string& target, std::string& report, std::string& error)
{
    // A target that can be opened for reading counts as existing, and nothing is done to it.
    if (std::FILE* existing = std::fopen(target.c_str(), "rb")) {
        std::fclose(existing);
        error = target + " exists already: give a new file";
        return false;
    }
    sqlite3* source = nullptr;
    sqlite3* copy = nullptr;
    // Read only: the damaged file stays as it is.
    if (sqlite3_open_v2(path.c_str(), &source, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        error = path + ": " + (source ? DatabaseError(source) : std::string("out of memory"));
        sqlite3_close(source);
        return false;
    }
    std::string migrateError;
    // Migrate gives the new file this version's tables before any row is copied into them.
    if (sqlite3_open_v2(target.c_str(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
            != SQLITE_OK
        || !schema::Migrate(copy, migrateError)) {
        error = target + ": "
            + (copy ? DatabaseError(copy, migrateError.empty() ? nullptr : migrateError.c_str())
                    : std::string("out of memory"));
        sqlite3_close(source);
        sqlite3_close(copy);
        // The half-made target is removed, so a failed recovery leaves no file behind.
        std::remove(target.c_str());
        return false;
    }
    long long rows = 0;
    // Every table is copied in one transaction on the target; only the COMMIT's result is checked.
    Exec(copy, "BEGIN");
    for (const char* table : { "members", "settings", "matches", "match_players", "match_cards" }) {
        // The columns both have: a file of an older version lacks some.
        std::vector<std::string> columns;
        // The columns taken are those of the new table that the old one also has, in the new
        // table's order. A column the old file lacks keeps its default in every copied row.
        const std::vector<std::string> old = ColumnsOf(source, table);
        for (const std::string& column : ColumnsOf(copy, table))
            if (std::find(old.begin(), old.end(), column) != old.end())
                columns.push_back(column);
        report += std::string(table) + ": ";
        if (columns.empty()) {
            report += "not readable (" + DatabaseError(source) + "), left empty\n";
            continue;
        }
        std::string list;
        std::string marks;
        for (size_t i = 0; i < columns.size(); ++i) {
            // For example, columns id and date give the list "id, date" and the marks "?1, ?2".
            list += (i ? ", " : "") + columns[i];
            marks += (i ? ", ?" : "?") + std::to_string(i + 1);
        }
        Statement read(source, ("SELECT " + list + " FROM " + table).c_str());
        // OR IGNORE skips a row that breaks a constraint of the new file, such as a duplicate key,
        // and that row is not counted.
        Statement write(copy,
            ("INSERT OR IGNORE INTO " + std::string(table) + "(" + list + ") VALUES(" + marks + ")").c_str());
        long long copied = 0;
        // If the read statement could not be prepared, step stays as an error, so the report says
        // the table stopped. Otherwise the loop ends at the first non-row: DONE means the whole
        // table was read, and anything else marks where reading failed, with the rows before it
        // kept.
        int step = read.ok() ? SQLITE_ROW : SQLITE_ERROR;
        while (read.ok() && (step = read.Step()) == SQLITE_ROW) {
            for (size_t i = 0; i < columns.size(); ++i)
                write.BindColumn(static_cast<int>(i) + 1, read, static_cast<int>(i));
            if (write.Step() == SQLITE_DONE)
                ++copied;
            // The reset lets the insert be bound and stepped again for the next row.
            write.Reset();
        }
        rows += copied;
        report += std::to_string(copied) + " rows";
        report += step == SQLITE_DONE ? "\n" : ", then stopped: " + DatabaseError(source) + "\n";
    }
    const bool committed = Exec(copy, "COMMIT");
    sqlite3_close(source);
    const bool closed = sqlite3_close(copy) == SQLITE_OK;
    // A source that is intact but has no rows at all also ends here as nothing readable.
    if (!committed || !closed || rows == 0) {
        error = rows == 0 ? path + ": nothing could be read" : target + ": cannot write it";
        std::remove(target.c_str());
        return false;
    }
    return true;
}

} // namespace tsukikage::server
