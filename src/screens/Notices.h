#pragma once

namespace tsukikage {

class Client;

// Fetches the group's notice from the server and puts it, decoded, into the
// notice box Text11 (empty when the server gave nothing).
void LoadNotice(Client& c);

// A press on the message label Label2: reloads the notice and shows it with
// its close label.
void OpenNotice(Client& c);

} // namespace tsukikage
