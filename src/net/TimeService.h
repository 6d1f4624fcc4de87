#pragma once

#include <QString>

namespace tsukikage {

class Client;

// The time service's address: the one the options name, or else
// "/cgi-bin/json" on the group's own server (scheme, host and port of
// ServerRoot, without its path).
QString TimeServiceUrl(const Client& c);

// Asks the time service for the current time and sets ServerDate.
void FetchServerDate(Client& c);

} // namespace tsukikage
