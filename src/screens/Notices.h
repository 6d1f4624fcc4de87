#pragma once

namespace tsukikage {

class Client;

// Reloads the group's notice from the server and shows it with its close
// label (a press on the message label Label2).
void OpenNotice(Client& c);

} // namespace tsukikage
