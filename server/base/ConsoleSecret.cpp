/*
 * Makes, stores, reads and compares the console secret. LoadOrCreateConsoleSecret reads an
 * existing file through ReadSecretFile with the owner and mode check, or draws 32 bytes from
 * getrandom, hex-encodes them, writes them to a private temporary file and links that into place.
 * ReadConsoleSecret reads the same file without the privacy check, and SameSecret compares a given
 * secret with the real one.
 */
#include "server/base/ConsoleSecret.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace tsukikage::server {

namespace {

constexpr size_t kSecretBytes = 32;
constexpr size_t kSecretDigits = kSecretBytes * 2;

// Only lower-case hex digits are accepted, the form NewSecret writes.
bool IsSecretText(const std::string& text)
{
    if (text.size() != kSecretDigits)
        return false;
    for (const char ch : text) {
        if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f')))
            return false;
    }
    return true;
}

std::optional<std::string> NewSecret(std::string& error)
{
    unsigned char bytes[kSecretBytes];
    size_t have = 0;
    // getrandom may return fewer bytes than asked or be interrupted by a signal; the loop retries
    // EINTR and adds up partial reads until all 32 bytes are in.
    while (have < sizeof bytes) {
        const ssize_t got = getrandom(bytes + have, sizeof bytes - have, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            error = std::string("no random bytes for the console secret: ") + std::strerror(errno);
            return std::nullopt;
        }
        have += static_cast<size_t>(got);
    }
    static const char kDigits[] = "0123456789abcdef";
    std::string secret;
    for (const unsigned char byte : bytes) {
        // High nibble first, so byte 0xa5 becomes "a5".
        secret += kDigits[byte >> 4];
        secret += kDigits[byte & 15];
    }
    return secret;
}

// Reads the file; when privateOnly, refuses one that others may read. Only
// a regular file is opened, and without waiting: a named pipe or a device
// at the secret's place would hold the start until someone writes into it.
std::optional<std::string> ReadSecretFile(const std::string& path, bool privateOnly, std::string& error)
{
    struct stat before { };
    // A symbolic link fails here too, since lstat does not follow it; a missing file passes and is
    // reported by open below.
    if (lstat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) {
        error = "the console secret file " + path + " is not a regular file";
        return std::nullopt;
    }
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (file < 0) {
        error = "cannot read the console secret file " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat status { };
    std::string text;
    // The type is checked again on the opened descriptor, because the path may have been replaced
    // between lstat and open.
    if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        error = "the console secret file " + path + " is not a regular file";
    } else if (privateOnly && ((status.st_mode & 077) != 0 || status.st_uid != geteuid())) {
        error = "the console secret file " + path
            + " is readable by other users or belongs to another user; remove it and a new secret is made";
    } else {
        char buffer[256];
        ssize_t got = 0;
        // Reading stops at end of file, on an error, or once 1024 bytes are held; a longer file
        // cannot pass IsSecretText anyway.
        while ((got = read(file, buffer, sizeof buffer)) > 0 && text.size() < 1024)
            text.append(buffer, static_cast<size_t>(got));
        // Trailing line ends and blanks are dropped, so a file ending in "\n" or "\r\n" still
        // reads; leading ones are kept and make the text fail.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
            text.pop_back();
        if (got < 0)
            error = "cannot read the console secret file " + path + ": " + std::strerror(errno);
        else if (!IsSecretText(text))
            error = "the console secret file " + path + " holds no secret (64 hexadecimal digits)";
    }
    close(file);
    // Failure is judged by error being set, so the caller must pass an empty error.
    if (!error.empty())
        return std::nullopt;
    return text;
}

} // namespace

std::string DefaultConsoleSecretFile(const std::string& database)
{
    return database + ".console-secret";
}

std::optional<std::string> ReadConsoleSecret(const std::string& path, std::string& error)
{
    return ReadSecretFile(path, false, error);
}

std::optional<std::string> LoadOrCreateConsoleSecret(const std::string& path, std::string& error)
{
    struct stat status { };
    // An existing entry of any kind goes to ReadSecretFile, which refuses anything but a private
    // regular file; only ENOENT leads to a new secret.
    if (lstat(path.c_str(), &status) == 0)
        return ReadSecretFile(path, true, error);
    if (errno != ENOENT) {
        error = "cannot read the console secret file " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    const auto secret = NewSecret(error);
    if (!secret)
        return std::nullopt;
    // A temporary name of this process's own, created private from the
    // start: the umask can only narrow 0600.
    std::random_device random;
    // The pid and a random number make the name differ between processes starting together, and
    // O_EXCL below refuses a name that exists anyway.
    const std::string temporary = path + ".new-" + std::to_string(getpid()) + "-" + std::to_string(random());
    const int file = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (file < 0) {
        error = "cannot create the console secret file " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    const std::string line = *secret + "\n";
    // One write must take the whole 65-byte line; a short write counts as failure, and fsync puts
    // the content on disk before the name appears.
    const bool written
        = write(file, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && fsync(file) == 0;
    // errno is saved before close, which may overwrite it.
    const int writeError = errno;
    close(file);
    if (!written) {
        unlink(temporary.c_str());
        error = "cannot write the console secret file " + path + ": " + std::strerror(writeError);
        return std::nullopt;
    }
    // link() never replaces: a server that made the file first wins and
    // both use its secret.
    const bool linked = link(temporary.c_str(), path.c_str()) == 0;
    const int linkError = errno;
    // The temporary name goes in either case; after a successful link the file lives on under
    // path.
    unlink(temporary.c_str());
    if (!linked) {
        // Another process linked first: its file is read instead, with the same privacy check.
        if (linkError == EEXIST)
            return ReadSecretFile(path, true, error);
        error = "cannot create the console secret file " + path + ": " + std::strerror(linkError);
        return std::nullopt;
    }
    return secret;
}

bool SameSecret(const std::string& given, const std::string& secret)
{
    // A length mismatch sets a bit from the start; the loop always runs over the real secret's
    // length, reads given as zero past its end, and never branches on a character. For "ab"
    // against "abc" the length bit alone makes the answer false. An empty real secret never
    // matches.
    unsigned char difference = given.size() == secret.size() ? 0 : 1;
    for (size_t i = 0; i < secret.size(); ++i) {
        const unsigned char other = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        difference |= static_cast<unsigned char>(other ^ static_cast<unsigned char>(secret[i]));
    }
    return difference == 0 && !secret.empty();
}

} // namespace tsukikage::server
