// tsukikage-prepare-state: prepares a group's installations.
//
// FILE mode writes a new state file (kStateFileName): the server root and the group key
// scrambled at their fields, the unregistered marker in the record area, and
// random filler everywhere else.
//
// --kit mode writes the folder an organiser hands to a player: that state
// file, the card pictures "イメージ" and the readings "音声" (copied from the
// given folders, else from the demo assets), a README for the player and,
// for a server whose certificate comes from an authority of the group's own,
// that authority's certificate (group-ca.pem), which the client trusts.

#include "core/Protocol.h"
#include "core/StateFile.h"

#include <QString>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace tsukikage;
namespace fs = std::filesystem;

namespace {

constexpr int kExitCannotWrite = 1;
constexpr int kExitRefused = 2;

void PrintUsage(std::ostream& out)
{
    out << "usage: tsukikage-prepare-state --server-root URL --group ID FILE\n"
           "       tsukikage-prepare-state --kit DIR --server-root URL --group ID [--faces DIR] [--readings "
           "DIR]\n"
           "                               [--ca FILE]\n"
           "  URL   absolute http:// or https:// URL of the group's folder, ending with \"/\"\n"
           "  ID    the group's folder below \"serial/\" on that server\n"
           "  FILE  the state file to write (replaced if it exists)\n"
           "  --kit DIR       write a player's kit into DIR (new or empty): "
        << kStateFileName
        << ", the\n"
           "                  folders \"イメージ\" and \"音声\" and README.txt\n"
           "  --faces DIR     the card pictures N.jpg and Ne.jpg (default: the demo assets)\n"
           "  --readings DIR  the readings bN.mp3 (default: the demo assets)\n"
           "  --ca FILE       the certificate (PEM) of the authority that signed the server's\n"
           "                  certificate, when it is the group's own: the kit's group-ca.pem\n"
           "The demo assets are those of scripts/make-assets (build/demo-assets) or of the\n"
           "tsukikage-server package (/usr/share/tsukikage-server/demo-assets).\n";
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

// The key becomes one path segment below "serial/" and fills one field of
// the state file; the server holds its --group to the same rule.
std::string GroupProblem(const std::string& group)
{
    if (!IsGroupKey(group))
        return std::string("the group must be ") + kGroupKeyRule;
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

// Writes the state file (through FILE.new, renamed into place) and reads it
// back; 0 or the exit status.
int WriteStateFile(const std::string& file, const std::string& serverRoot, const std::string& group)
{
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
    // std::filesystem's rename replaces a file that is there on Windows too
    // (the C library's refuses to).
    std::error_code renamed;
    fs::rename(temporary, file, renamed);
    if (renamed) {
        std::remove(temporary.c_str());
        std::cerr << "tsukikage-prepare-state: cannot write " << file << "\n";
        return kExitCannotWrite;
    }
    return 0;
}

// The folder of this program (/proc/self/exe), for the demo assets near it.
fs::path ProgramDirectory()
{
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : exe.parent_path();
}

// The demo assets: beside the program in a build tree (build/demo-assets,
// made by scripts/make-assets), or those the server package installs.
fs::path FindDemoAssets()
{
    const fs::path program = ProgramDirectory();
    if (program.empty())
        return {};
    for (const fs::path& candidate :
        { program / "demo-assets", program.parent_path() / "share" / "tsukikage-server" / "demo-assets" }) {
        std::error_code error;
        if (fs::is_directory(candidate / "イメージ", error) && fs::is_directory(candidate / "音声", error))
            return candidate;
    }
    return {};
}

// Copies the regular files of `from` (links followed, subfolders left out)
// into the new folder `to`; false with a message on failure.
bool CopyFolderFiles(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    fs::create_directory(to, error);
    if (error) {
        std::cerr << "tsukikage-prepare-state: cannot create " << to.string() << ": " << error.message()
                  << "\n";
        return false;
    }
    fs::directory_iterator entries(from, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        std::error_code kind;
        if (!entries->is_regular_file(kind))
            continue;
        fs::copy_file(entries->path(), to / entries->path().filename(), error);
        if (error) {
            std::cerr << "tsukikage-prepare-state: cannot copy " << entries->path().string() << ": "
                      << error.message() << "\n";
            return false;
        }
    }
    if (error) {
        std::cerr << "tsukikage-prepare-state: cannot read " << from.string() << ": " << error.message()
                  << "\n";
        return false;
    }
    return true;
}

// Names the files of the 44 cards the client looks for and the folder lacks;
// a kit with gaps still works, the player just sees or hears less.
void WarnAboutMissing(const fs::path& folder, const std::vector<std::string>& patterns)
{
    std::vector<std::string> missing;
    for (int card = 1; card <= 44; ++card)
        for (const std::string& pattern : patterns) {
            const std::size_t at = pattern.find('N');
            const std::string name = pattern.substr(0, at) + std::to_string(card) + pattern.substr(at + 1);
            std::error_code error;
            if (!fs::is_regular_file(folder / name, error))
                missing.push_back(name);
        }
    if (missing.empty())
        return;
    std::cerr << "tsukikage-prepare-state: warning: " << folder.filename().string() << " lacks "
              << missing.size() << " of " << 44 * patterns.size() << " card files:";
    for (std::size_t i = 0; i < missing.size() && i < 6; ++i)
        std::cerr << " " << missing[i];
    std::cerr << (missing.size() > 6 ? " ...\n" : "\n");
}

std::string PlayerReadme(const std::string& serverRoot, const std::string& group)
{
    return "ツキカゲ　参加キット（グループ「" + group
        + "」）\n"
          "\n"
          "このフォルダは、グループ「"
        + group
        + "」のオンラインかるた対戦に参加するためのキットです。\n"
          "サーバー: "
        + serverRoot
        + "\n"
          "\n"
          "使い方（Debian 12）\n"
          "\n"
          "1. 管理者から受け取ったパッケージでツキカゲをインストールします。\n"
          "     sudo apt install ./tsukikage_*.deb\n"
          "\n"
          "2. このフォルダの中身（"
        + kStateFileName
        + "、「イメージ」と「音声」のフォルダ）を\n"
          "   ~/.local/share/tsukikage/ に入れます。\n"
          "     mkdir -p ~/.local/share/tsukikage\n"
          "     cp -r "
        + kStateFileName
        + " イメージ 音声 ~/.local/share/tsukikage/\n"
          "\n"
          "3. デスクトップのメニュー（ゲーム）から「ツキカゲ」を起動します。\n"
          "   初めての起動では、ニックネームを登録して下さい。個人情報の入力は必要ありません。\n"
          "\n"
          "使い方（Windows 10 / 11）\n"
          "\n"
          "1. 管理者から受け取ったインストーラー tsukikage-*-windows-x64-setup.exe を\n"
          "   このフォルダの中に置いてから実行します（管理者の権限は要りません）。\n"
          "   インストーラーが "
        + kStateFileName + "（あれば " + kGroupCertificatesFile
        + " も）と「イメージ」「音声」のフォルダを\n"
          "   %LOCALAPPDATA%\\tsukikage にコピーします。\n"
          "   インストーラーを別の場所で実行した場合は、このフォルダの中身を自分で\n"
          "   %LOCALAPPDATA%\\tsukikage に入れて下さい（エクスプローラーのアドレス欄に\n"
          "   %LOCALAPPDATA%\\tsukikage と入力すると開きます）。\n"
          "   zip 版の場合は、展開した tsukikage フォルダの tsukikage.exe の隣に入れても使えます。\n"
          "\n"
          "2. スタートメニューの「ツキカゲ」から起動します。\n"
          "   初めての起動では、ニックネームを登録して下さい。\n"
          "\n"
          "ご注意\n"
          "\n"
          "- "
        + kStateFileName
        + " には登録したニックネームが記録されます。キットは一人に一つです。\n"
          "  登録した後の "
        + kStateFileName
        + " を他の人に渡さないで下さい。\n"
          "- インターネット接続が必要です。ツキカゲはグループの対戦日にだけ使えます。\n";
}

// The group's authority for the kit: certificates only. A private key in the
// file would go out to every player, so the file is refused.
std::string AuthorityProblem(const fs::path& file, std::string& text)
{
    constexpr std::size_t kLongest = 1u << 20;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return "cannot read --ca " + file.string();
    text.assign(kLongest + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kLongest)
        return "--ca " + file.string() + " is larger than any certificate file";
    if (text.find("PRIVATE KEY-----") != std::string::npos)
        return "--ca " + file.string()
            + " holds a private key: give the authority's certificate only, never its key";
    if (text.find("-----BEGIN CERTIFICATE-----") == std::string::npos)
        return "--ca " + file.string() + " holds no certificate (PEM, -----BEGIN CERTIFICATE-----)";
    return {};
}

// The kit is put together in a hidden folder beside DIR and renamed into
// place at the end, so a failure leaves no half-made kit behind.
int WriteKit(fs::path kit, const std::string& serverRoot, const std::string& group, fs::path faces,
    fs::path readings, const fs::path& authority)
{
    if (!kit.has_filename()) // "DIR/"
        kit = kit.parent_path();
    std::error_code error;
    if (fs::exists(kit, error) && (!fs::is_directory(kit, error) || !fs::is_empty(kit, error)))
        return Refuse(
            "the kit folder " + kit.string() + " exists and is not empty; give a new or empty folder");
    if (faces.empty() || readings.empty()) {
        const fs::path demo = FindDemoAssets();
        if (demo.empty())
            return Refuse("no demo assets found (make them with scripts/make-assets, or install "
                          "tsukikage-server); or give --faces DIR and --readings DIR");
        if (faces.empty())
            faces = demo / "イメージ";
        if (readings.empty())
            readings = demo / "音声";
    }
    for (const fs::path& source : { faces, readings })
        if (!fs::is_directory(source, error))
            return Refuse(source.string() + " is not a folder");
    std::string authorityText;
    if (!authority.empty())
        if (const std::string problem = AuthorityProblem(authority, authorityText); !problem.empty())
            return Refuse(problem);

    const fs::path parent = kit.has_parent_path() ? kit.parent_path() : fs::path(".");
    std::random_device seed;
    const fs::path work = parent / ("." + kit.filename().string() + ".partial-" + std::to_string(seed()));
    const auto fail = [&work](int status) {
        std::error_code ignored;
        fs::remove_all(work, ignored);
        return status;
    };
    if (!fs::create_directory(work, error)) {
        std::cerr << "tsukikage-prepare-state: cannot create a folder in " << parent.string() << ": "
                  << error.message() << "\n";
        return kExitCannotWrite;
    }
    if (const int status = WriteStateFile((work / kStateFileName).string(), serverRoot, group); status != 0)
        return fail(status);
    if (!CopyFolderFiles(faces, work / "イメージ") || !CopyFolderFiles(readings, work / "音声"))
        return fail(kExitCannotWrite);
    if (!authority.empty()) {
        std::ofstream out(work / kGroupCertificatesFile, std::ios::binary | std::ios::trunc);
        out << authorityText;
        out.close();
        if (!out) {
            std::cerr << "tsukikage-prepare-state: cannot write " << kGroupCertificatesFile << "\n";
            return fail(kExitCannotWrite);
        }
    }
    {
        std::ofstream readme(work / "README.txt", std::ios::binary | std::ios::trunc);
        readme << PlayerReadme(serverRoot, group);
        readme.close();
        if (!readme) {
            std::cerr << "tsukikage-prepare-state: cannot write README.txt\n";
            return fail(kExitCannotWrite);
        }
    }
    if (fs::exists(kit, error))
        fs::remove(kit, error); // the empty folder given
    fs::rename(work, kit, error);
    if (error) {
        std::cerr << "tsukikage-prepare-state: cannot write " << kit.string() << ": " << error.message()
                  << "\n";
        return fail(kExitCannotWrite);
    }
    WarnAboutMissing(kit / "イメージ", { "N.jpg", "Ne.jpg" });
    WarnAboutMissing(kit / "音声", { "bN.mp3" });
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string serverRoot;
    std::string group;
    std::string file;
    std::string kit;
    std::string faces;
    std::string readings;
    std::string authority;
    bool haveServerRoot = false;
    bool haveGroup = false;
    bool haveFile = false;

    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            PrintUsage(std::cout);
            return 0;
        }
        if (argument == "--server-root" || argument == "--group" || argument == "--kit"
            || argument == "--faces" || argument == "--readings" || argument == "--ca") {
            if (i + 1 >= argc)
                return Refuse(argument + " needs a value");
            const std::string value = argv[++i];
            if (argument == "--server-root") {
                serverRoot = value;
                haveServerRoot = true;
            } else if (argument == "--group") {
                group = value;
                haveGroup = true;
            } else if (value.empty()) {
                return Refuse(argument + (argument == "--ca" ? " needs a file" : " needs a folder"));
            } else if (argument == "--ca") {
                authority = value;
            } else {
                (argument == "--kit" ? kit : argument == "--faces" ? faces : readings) = value;
            }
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
    if (kit.empty() && (!faces.empty() || !readings.empty()))
        return Refuse("--faces and --readings go with --kit");
    if (kit.empty() && !authority.empty())
        return Refuse("--ca goes with --kit");
    if (!kit.empty() && haveFile)
        return Refuse("give either --kit DIR or FILE");
    if (kit.empty() && (!haveFile || file.empty()))
        return Refuse("FILE is missing");
    if (const std::string problem = ServerRootProblem(serverRoot); !problem.empty())
        return Refuse(problem);
    if (const std::string problem = GroupProblem(group); !problem.empty())
        return Refuse(problem);

    if (!kit.empty())
        return WriteKit(kit, serverRoot, group, faces, readings, authority);
    return WriteStateFile(file, serverRoot, group);
}
