#pragma once

// What the client, the installation preparer and the group server agree on:
// the paths below a group's server root, the words the server answers with,
// the nickname alphabet, the group key, the card count and the member
// number. Plain C++, so that all three include it: the server builds
// std::string from these, the client compares through QLatin1String.

#include <cstddef>
#include <string_view>

namespace tsukikage {

// The cards of a match: the 44 proverbs, numbered 1 to 44.
inline constexpr int kCardCount = 44;

// A member number: five decimal digits, "00000" to "99999". The client
// reports it digit by digit, places 1 to 5.
inline constexpr int kMemberNumberDigits = 5;
inline constexpr int kHighestMemberNumber = 99999;

// A nickname travels as the server's text form, one symbol of this alphabet
// per position; a symbol's code is its 1-based place (code 17 is "g"), and
// code 0 empties a position. Positions 1 to kNicknamePositions.
inline constexpr char kNicknameSymbols[] = "1234567890ABCDEFgh";
inline constexpr int kNicknameSymbolCount = static_cast<int>(sizeof kNicknameSymbols) - 1;
inline constexpr int kNicknamePositions = 40;

// The code of a symbol: its place in kNicknameSymbols, 0 when it has none.
constexpr int NicknameCodeOf(char symbol)
{
    for (int place = 0; place < kNicknameSymbolCount; ++place)
        if (kNicknameSymbols[place] == symbol)
            return place + 1;
    return 0;
}

// The state file of an installation: the server root, the group key and the
// player's nickname record, beside the card pictures and readings.
inline constexpr char kStateFileName[] = "120.rmt";

// The kit's file of the certificate authority that signed the group server's
// certificate, for a server whose certificate comes from an authority of the
// group's own: the client trusts it besides the system's (PEM, beside the
// state file). A server with a certificate from a public authority needs none.
inline constexpr char kGroupCertificatesFile[] = "group-ca.pem";

// The group key names the group's folder below "serial/" in every URL and
// is stored in the state file's 55-character field: 1 to 55 of the letters
// A-Z and a-z, the digits and "-", "_" and "."; "." and ".." are not keys.
// Nothing else, so that a key can neither end the path, start a query, climb
// out of "serial/" nor need escaping.
inline constexpr std::size_t kLongestGroupKey = 55;
inline constexpr char kGroupKeyRule[]
    = "1 to 55 of the letters A-Z and a-z, digits, \"-\", \"_\" and \".\" (not \".\" or \"..\")";

constexpr bool IsGroupKeyCharacter(char ch)
{
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-'
        || ch == '_' || ch == '.';
}

constexpr bool IsGroupKey(std::string_view key)
{
    if (key.empty() || key.size() > kLongestGroupKey || key == "." || key == "..")
        return false;
    for (const char ch : key)
        if (!IsGroupKeyCharacter(ch))
            return false;
    return true;
}

// The group that is admitted to every session, whatever its session label.
inline constexpr char kEverySessionGroup[] = "line_me";

// The words of the server's answers.
namespace words {

// "001.txt", the go signal: the match starts at "go", "neargo" just before
// it, "wait" until then, "nogo" when the match was stopped (time over),
// "end" once it has read its last card.
inline constexpr char kGo[] = "go";
inline constexpr char kNearGo[] = "neargo";
inline constexpr char kWait[] = "wait";
inline constexpr char kNoGo[] = "nogo";
inline constexpr char kEnd[] = "end";
// "start.dat": the session is open ("Onn") or not ("Off").
inline constexpr char kSessionOpen[] = "Onn";
inline constexpr char kSessionClosed[] = "Off";
// "jikoku.txt": a session every group may join.
inline constexpr char kEverySession[] = "all";
// "yotei.txt" when no match is scheduled.
inline constexpr char kNotInService[] = "Not in service";
// The card lists' answer while they are not ready: the client asks again.
inline constexpr char kNoCardList[] = "xyz";
// "freeOne/gazou.dat": no shared picture; "busyvoice/count.dat": the
// reader is silent.
inline constexpr char kNone[] = "no";
// "freeOne/gazou.dat": clear the picture, and every player joins the match.
inline constexpr char kEveryoneJoins[] = "siroji";
// "kaijou.txt" containing this: the client also plays its local readings.
inline constexpr char kLocalReadings[] = "remortdesu";

} // namespace words

// The paths below the server root. The client appends them to ServerRoot
// as they are (some with a leading "/", which makes a doubled slash the
// server reads as one); the server routes them.
namespace paths {

// The group's own files, in kGroupFolder + key + "/".
inline constexpr char kGroupFolder[] = "serial/";
inline constexpr char kGroupWeekdays[] = "youbi.txt";
inline constexpr char kGroupSessionLabel[] = "jikoku.txt";
inline constexpr char kGroupNotice[] = "naiyou.txt";

// Schedule and service.
inline constexpr char kSessionLabel[] = "jikoku.txt";
inline constexpr char kSchedule[] = "yotei.txt";
inline constexpr char kRestartSignal[] = "restart.dat";
inline constexpr char kRestFlag[] = "rest.txt";
// A card's explanation: the card number + kExplanationSuffix ("12.txt").
inline constexpr char kExplanationSuffix[] = ".txt";

// Registration.
inline constexpr char kRegistrationBusy[] = "nicka/busyin.dat";
inline constexpr char kTakeRegistrationLock[] = "nicka/busyin.php";
inline constexpr char kReleaseRegistrationLock[] = "nicka/busyinclr.php";
inline constexpr char kRequestNicknameCheck[] = "nicka/checkirai.php";
inline constexpr char kNicknameCheckState[] = "nicka/checkirai.dat";
inline constexpr char kNicknameTaken[] = "nicka/mbr.dat";
inline constexpr char kMemberCounter[] = "nicka/mbrnbr.dat";
// A nickname position: kNicknamePosition + position + kNicknameSymbol +
// two-digit code + kScript ("nicka/nick7/nick17.php").
inline constexpr char kNicknamePosition[] = "nicka/nick";
inline constexpr char kNicknameSymbol[] = "/nick";
// A digit of the member number: kMemberDigit + place + kMemberDigitValue +
// digit + kScript ("nicka/mbrnbr3set5.php").
inline constexpr char kMemberDigit[] = "nicka/mbrnbr";
inline constexpr char kMemberDigitValue[] = "set";
inline constexpr char kScript[] = ".php";

// The match.
inline constexpr char kRegisterParticipant[] = "rmt01/count.php";
inline constexpr char kParticipantRecord[] = "rmt01/count.dat";
inline constexpr char kVenue[] = "kaijou.txt";
inline constexpr char kStartFlag[] = "start.dat";
inline constexpr char kBoardList[] = "saikoro.txt";
inline constexpr char kReadingList[] = "saikoro2.txt";
inline constexpr char kGoSignal[] = "001.txt";
inline constexpr char kFaceSet[] = "moji.txt";
inline constexpr char kAnnounceEntry[] = "busy3/count.php";
inline constexpr char kReadingSignal[] = "busyvoice/count.dat";
inline constexpr char kCardCounter[] = "nbr.txt";
inline constexpr char kReportTake[] = "busy2/count.php";
inline constexpr char kTakeCount[] = "busy2/count.dat";
inline constexpr char kSpecialCardFlag[] = "yakuhuda.dat";
inline constexpr char kReport[] = "report.txt";

// The shared picture and the readings, in kAssets: the picture's key
// "gazou.dat", a picture kSharedPicture + key + kSharedPictureType, a
// reading kRecording + signal + kRecordingType ("rcod.mp3" for the first
// card, "rcod12.mp3").
inline constexpr char kAssets[] = "freeOne/";
inline constexpr char kSharedImageKey[] = "freeOne/gazou.dat";
inline constexpr char kSharedPicture[] = "fl";
inline constexpr char kSharedPictureType[] = ".jpg";
inline constexpr char kRecording[] = "rcod";
inline constexpr char kRecordingType[] = ".mp3";

// The time service, at the root of the server's host (not below the server
// root): the server time in seconds since 1970 as JSON.
inline constexpr char kTimeService[] = "/cgi-bin/json";

} // namespace paths

} // namespace tsukikage
