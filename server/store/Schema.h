#pragma once

#include <optional>
#include <string>

struct sqlite3;

namespace tsukikage::server {

// The server's SQLite file: its tables and their versions. The version is
// kept in PRAGMA user_version; each step brings the file one version on, in
// one transaction, so a file is either at its old version or at the new one.
//   0: the member file of the first servers: members(number, nickname
//      UNIQUE, registered). A new, empty file counts as version 0 too.
//   1: members gain "freed" (a freed nickname may be registered again; its
//      number is never given again), the nickname is unique among the
//      members not freed; the group's settings; the match history
//      (matches, match_players, match_cards).
//   2: matches gain "entry": the key a match had in the journal of matches
//      not yet stored (MatchJournal), so that a match stored again after a
//      crash or a failed write is stored once.
namespace schema {

inline constexpr int kLatestVersion = 2;

// Brings the file open in db to kLatestVersion; false with error set when
// it cannot (a write failed, or the file is of a later version than this
// program knows).
bool Migrate(sqlite3* db, std::string& error);

// The file's version (PRAGMA user_version); -1 when it cannot be read.
int VersionOf(sqlite3* db);

// What the file lacks of the tables and columns of its version ("the table
// match_cards is missing"), or nothing when it has them all.
std::optional<std::string> Missing(sqlite3* db, int version);

} // namespace schema

} // namespace tsukikage::server
