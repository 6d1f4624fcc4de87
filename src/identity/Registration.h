#pragma once

#include <QString>

namespace tsukikage {

class Client;

// A symbol's code on the server's positions as two digits: its place in
// the nickname alphabet (kNicknameSymbols, "g" is 17); any other character
// is "00".
QString NicknameSymbolCode(QChar symbol);

// The member number for a member counter: the counter minus 1 as five digits
// (12 gives "00011"). Empty unless the counter is a whole number from 1 to
// 100000, so that no broken number is ever stored.
QString MemberNumberFromCounter(const QString& memberCounter);

// "登録" (RegisterLabel): sends the nickname typed into NicknameInput to the server's
// positions symbol by symbol, has the server check it, and on success stores
// the member number and the nickname in the state file and hides the
// registration controls. Progress and outcome appear in the message window.
void RegisterNickname(Client& c);

} // namespace tsukikage
