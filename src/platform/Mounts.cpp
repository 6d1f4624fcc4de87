/*
 * Turns mountinfo text into Mount records and tells whether a folder lies on optical media.
 * ParseMountInfo splits each line on whitespace, finds the separator and unescapes the mount point
 * and source. IsOnCdRom picks the longest mount point holding the folder's path and tests that one
 * mount.
 */
#include "platform/Mounts.h"

#include <QDir>
#include <QFileInfo>

#include <sstream>

namespace tsukikage {

namespace {

bool IsOctal(char c)
{
    return c >= '0' && c <= '7';
}

// mountinfo escapes blanks and a few other characters as \ooo.
std::string Unescape(const std::string& field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // Only a backslash with three octal digits after it is decoded, e.g. \040 gives 4*8 = 32,
        // a blank; anything else is copied as it is.
        if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) && IsOctal(field[i + 2])
            && IsOctal(field[i + 3])) {
            const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            out.push_back(static_cast<char>(value));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

bool IsUnder(const QString& path, const QString& mountPoint)
{
    // The root holds every absolute path; elsewhere the slash keeps /media/cd from matching
    // /media/cdrom0.
    if (mountPoint == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == mountPoint || path.startsWith(mountPoint + QLatin1Char('/'));
}

} // namespace

std::vector<Mount> ParseMountInfo(const std::string& text)
{
    std::vector<Mount> mounts;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // id parent major:minor root mountpoint options [optional...] - fstype source superopts
        std::istringstream fields(line);
        std::vector<std::string> parts;
        std::string part;
        while (fields >> part)
            parts.push_back(part);
        if (parts.size() < 7)
            continue;
        // Optional fields start at index 6, so the separator's place varies and is searched for.
        size_t dash = 6;
        while (dash < parts.size() && parts[dash] != "-")
            ++dash;
        // Lines without the separator, or without a type and source after it, are skipped.
        if (dash + 2 >= parts.size())
            continue;
        mounts.push_back({ Unescape(parts[4]), parts[dash + 1], Unescape(parts[dash + 2]) });
    }
    return mounts;
}

bool IsOnCdRom(const QString& folder, const std::vector<Mount>& mounts)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QString path = canonical.isEmpty() ? QDir::cleanPath(folder) : canonical;
    const Mount* holder = nullptr;
    for (const Mount& mount : mounts) {
        const QString point = QString::fromStdString(mount.mountPoint);
        // The longest holding mount point wins; with >= a later entry of equal length replaces an
        // earlier one.
        if (IsUnder(path, point)
            && (!holder || point.size() >= static_cast<qsizetype>(holder->mountPoint.size())))
            holder = &mount;
    }
    if (!holder)
        return false;
    return holder->fileSystem == "iso9660" || holder->fileSystem == "udf" || holder->fileSystem == "cdrom"
        || holder->source.rfind("/dev/sr", 0) == 0;
}

} // namespace tsukikage
