#pragma once

namespace tsukikage {

class Client;

// Asks the server whether it is at rest (the leading number of "/rest.txt"
// is 1). If so, says so in the message window for two seconds and ends the
// program; true then, and the caller returns at once.
bool EndIfServerAtRest(Client& c);
inline constexpr const char* kServerAtRest = "現在の時間、サーバーが無効です。";

// The message window's "Ok": hides the window unless the server says it is
// at rest.
void MessageWindowOk(Client& c);

} // namespace tsukikage
