// Writes a new 120.rmt for a group's installation: the server root and the
// group key scrambled at their fields, the unregistered marker in the record
// area, and random filler everywhere else.

#include "core/StateFile.h"

#include <QString>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <string_view>

using namespace tsukikage;

namespace {

constexpr int kExitCannotWrite = 1;
constexpr int kExitRefused = 2;

void PrintUsage(std::ostream& out)
{
    out << "usage: tsukikage-prepare-state --server-root URL --group ID FILE\n"
           "  URL   absolute http:// or https:// URL of the group's folder, ending with \"/\"\n"
           "  ID    the group's folder below \"serial/\" on that server\n"
           "  FILE  the state file to write (replaced if it exists)\n";
}

int Refuse(const std::string& reason)
{
    std::cerr << "tsukikage-prepare-state: " << reason << "\n";
    PrintUsage(std::cerr);
    return kExitRefused;
}

bool IsVisibleAscii(const std::string& text)
{
    for (const char ch : text) {
        if (ch < 0x21 || ch > 0x7e)
            return false;
    }
    return true;
}

bool StartsWith(const std::string& text, std::string_view prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Every server path is appended to the root as is, so it has to be a folder
// URL the client can fetch from: scheme, host, trailing "/".
std::string ServerRootProblem(const std::string& root)
{
    std::size_t hostStart = 0;
    if (StartsWith(root, "http://"))
        hostStart = 7;
    else if (StartsWith(root, "https://"))
        hostStart = 8;
    else
        return "the server root must start with http:// or https://";
    if (root.size() <= hostStart || root[hostStart] == '/')
        return "the server root has no host";
    if (root.back() != '/')
        return "the server root must end with \"/\"";
    if (!IsVisibleAscii(root))
        return "the server root may hold only visible ASCII characters";
    if (root.size() > static_cast<std::size_t>(kScrambledValueMaximum))
        return "the server root is longer than 55 characters";
    return {};
}

// The key becomes one path segment below "serial/".
std::string GroupProblem(const std::string& group)
{
    if (group.empty())
        return "the group must not be empty";
    // The group names a folder in the server's URLs: characters that would
    // end the path, start a query or climb out of "serial/" are refused.
    const bool safe = std::all_of(group.begin(), group.end(), [](char ch) {
        return std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_' || ch == '.';
    });
    if (!safe || group == "." || group == "..")
        return "the group may hold only the letters A-Z and a-z, digits, \"-\", \"_\" and \".\"";
    if (group.size() > static_cast<std::size_t>(kScrambledValueMaximum))
        return "the group is longer than 55 characters";
    return {};
}

std::string RandomJunkValue(std::mt19937& random)
{
    std::uniform_int_distribution<int> length(0, kScrambledValueMaximum);
    std::uniform_int_distribution<int> character(0x21, 0x7e);
    std::string value(static_cast<std::size_t>(length(random)), '\0');
    for (char& ch : value)
        ch = static_cast<char>(character(random));
    return value;
}

void Put(std::string& contents, std::int64_t position, const std::string& bytes)
{
    contents.replace(static_cast<std::size_t>(position - 1), bytes.size(), bytes);
}

} // namespace

int main(int argc, char** argv)
{
    std::string serverRoot;
    std::string group;
    std::string file;
    bool haveServerRoot = false;
    bool haveGroup = false;
    bool haveFile = false;

    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            PrintUsage(std::cout);
            return 0;
        }
        if (argument == "--server-root" || argument == "--group") {
            if (i + 1 >= argc)
                return Refuse(argument + " needs a value");
            (argument == "--server-root" ? serverRoot : group) = argv[++i];
            (argument == "--server-root" ? haveServerRoot : haveGroup) = true;
        } else if (StartsWith(argument, "-") && argument != "-") {
            return Refuse("unknown option " + argument);
        } else if (haveFile) {
            return Refuse("only one FILE may be given");
        } else {
            file = argument;
            haveFile = true;
        }
    }
    if (!haveServerRoot)
        return Refuse("--server-root is missing");
    if (!haveGroup)
        return Refuse("--group is missing");
    if (!haveFile || file.empty())
        return Refuse("FILE is missing");
    if (const std::string problem = ServerRootProblem(serverRoot); !problem.empty())
        return Refuse(problem);
    if (const std::string problem = GroupProblem(group); !problem.empty())
        return Refuse(problem);

    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<int> filler(0x21, 0x7e);
    std::string contents(static_cast<std::size_t>(kStateFileMinimumSize), '\0');
    for (char& ch : contents)
        ch = static_cast<char>(filler(random));

    Put(contents, kNicknameRecordPosition, std::string(kUnregisteredMarkerLength, 'i'));
    for (const std::int64_t position : kReservedFieldPositions)
        Put(contents, position, *ScrambleField(RandomJunkValue(random), random));
    Put(contents, kServerRootPosition, *ScrambleField(serverRoot, random));
    Put(contents, kGroupIdPosition, *ScrambleField(group, random));

    // Written beside the target and renamed into place, so a failed write
    // never destroys an existing state file.
    const std::string temporary = file + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (out)
            out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            std::cerr << "tsukikage-prepare-state: cannot write " << file << "\n";
            return kExitCannotWrite;
        }
    }

    // Read it back the way the client will, so a bad file never leaves here.
    const QString path = QString::fromLocal8Bit(temporary.c_str());
    const StateResult<QString> readRoot = ReadScrambledField(path, kServerRootPosition);
    const StateResult<QString> readGroup = ReadScrambledField(path, kGroupIdPosition);
    if (CheckStateFile(path) != StateFileError::None || readRoot.value.toStdString() != serverRoot
        || readGroup.value.toStdString() != group) {
        std::remove(temporary.c_str());
        std::cerr << "tsukikage-prepare-state: " << file << " does not read back as written\n";
        return kExitCannotWrite;
    }
    if (std::rename(temporary.c_str(), file.c_str()) != 0) {
        std::remove(temporary.c_str());
        std::cerr << "tsukikage-prepare-state: cannot write " << file << "\n";
        return kExitCannotWrite;
    }
    return 0;
}
