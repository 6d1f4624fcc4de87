#pragma once

namespace tsukikage {

class Client;

// How a join ended.
enum class JoinResult {
    AlreadyRunning, // another join is in progress: this one returned at once
    Refused, // a refusal or the nickname error was shown
    NotOpen, // the session is not open yet ("start.dat" without "Onn")
    Played, // the match ran to its end (results or time over)
};

// The join ("参戦", the action of the hidden JoinButton): the server's rest
// flag, the session label, the schedule, the participant limit and the
// member number decide whether the player may take part; then the player's
// name, the two card lists, the start signal, the board, and the match.
JoinResult JoinMatch(Client& c);

// The refusals, shown in a message box.
inline constexpr const char* kNotThisSession = "現在ネット対戦には参加できません。";
inline constexpr const char* kInPreparation = "準備中です。";
inline constexpr const char* kTooManyPlayers
    = "参加者人数が制限を超えました。　　次のチャンスにご参加下さい。";
inline constexpr const char* kBadNickname = "ニックネーム異常です。ニックネーム登録をして下さい。";

} // namespace tsukikage
