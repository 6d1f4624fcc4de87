#pragma once

#include <optional>
#include <string>

namespace tsukikage::server {

// The organiser's console secret: 32 random bytes as 64 hexadecimal digits,
// kept in a file only the server's user may read. Every admin request but
// the console's own page carries it (header X-Console-Secret).

// The secret in path, made at the first start. A new file is written in
// full under a temporary name created 0600 with O_EXCL, then linked into
// place, so no other user can read it at any moment and a second server
// starting at the same time reads the first one's whole secret. An existing
// file must be a regular file of this user readable by nobody else (a
// secret others could read is no secret: the error says to remove it).
std::optional<std::string> LoadOrCreateConsoleSecret(const std::string& path, std::string& error);

// Reads the secret of a running server for the admin client; the error
// names the file and why it cannot be read.
std::optional<std::string> ReadConsoleSecret(const std::string& path, std::string& error);

// The default file: beside the members' database.
std::string DefaultConsoleSecretFile(const std::string& database);

// Compares a given secret with the real one in a time that depends only on
// the real one's length, so the answer's timing tells nothing of how many
// leading characters were right.
bool SameSecret(const std::string& given, const std::string& secret);

} // namespace tsukikage::server
