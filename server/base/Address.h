#pragma once

#include <string>

namespace tsukikage::server {

// What the server counts as one player's address when it limits
// connections and registrations: an IPv4 address as it is, an IPv6 address
// by its /64 network (one household or one host's range of addresses), an
// IPv4-mapped IPv6 address as the IPv4 address. Text that is no address is
// its own key.
std::string AddressKey(const std::string& address);

// Whether an address is on this machine's loopback (127.0.0.0/8 or ::1).
bool IsLoopback(const std::string& address);

// Whether text is a host name with an optional port as --console-host takes
// it: letters, digits, '.', '-', or a bracketed IPv6 address, then ":PORT".
bool IsConsoleHost(const std::string& text);

} // namespace tsukikage::server
