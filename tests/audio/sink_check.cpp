// tsukikage-sink-check: what a player heard during a match, card by card.
//
//   record RATE LEVELS  reads 16-bit mono samples at RATE from standard input
//                       (parec of the audio sink's monitor) until its end and
//                       writes LEVELS: one line per 10 ms, "SECONDS PEAK",
//                       SECONDS on the machine's monotonic clock, PEAK 0..1.
//   check --server-log FILE --client-log FILE [--levels FILE] --bound-ms MS
//                       sets the match as the server logged it (each card's
//                       reading signal, "t=... card=N signal=CODE") beside
//                       the sound at the sink and the client's own log
//                       (QT_LOGGING_RULES tsukikage.audio.debug): a card is
//                       heard when sound starts at the sink within MS of its
//                       signal and before the next card's. Without LEVELS
//                       (no audio server) the player's reported position
//                       stands in for the sound. Prints a line per card and
//                       the delays from signal to client play, to the first
//                       move of the player's position and to the first sound;
//                       exits 1 naming the silent cards.
//   in-play --server-log FILE --client-log FILE [--most-pause-ms MS]
//           [--stall FROM:TO]
//                       whether the client asked for every card's recording
//                       while the card was in play: after its reading signal
//                       and before its end ("signal=no end=..."). Prints a
//                       line per card with the pause before it (the previous
//                       card's end to this signal) and the time from the
//                       signal to the client's play. Exits 1 naming the
//                       cards it missed, or when a pause was longer than MS.
//                       With a stall of the player's link from FROM to TO
//                       (monotonic seconds) the cards in play during it and
//                       the first two whose signal came after it may be
//                       missed: the player is in step again from the third.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

double MonotonicNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int Record(int rate, const std::string& out)
{
    const long block = rate / 100;
    std::vector<float> peaks;
    long total = 0;
    float peak = 0;
    long inBlock = 0;
    // Sample k reached this process no earlier than it was played, so
    // "arrival - samples so far / rate" bounds the time of the first sample
    // from above; the least of those bounds is the closest.
    double start = 1e300;
    std::vector<std::int16_t> buffer(4096);
    char* bytes = reinterpret_cast<char*>(buffer.data());
    size_t pending = 0; // bytes of an unfinished sample carried over
    for (;;) {
        const ssize_t got = read(0, bytes + pending, buffer.size() * 2 - pending);
        if (got <= 0)
            break;
        const double now = MonotonicNow();
        const size_t available = pending + static_cast<size_t>(got);
        const size_t samples = available / 2;
        for (size_t i = 0; i < samples; ++i) {
            peak = std::max(peak, std::abs(static_cast<float>(buffer[i])) / 32768.0f);
            if (++inBlock == block) {
                peaks.push_back(peak);
                peak = 0;
                inBlock = 0;
            }
        }
        total += static_cast<long>(samples);
        start = std::min(start, now - static_cast<double>(total) / rate);
        pending = available % 2;
        if (pending)
            bytes[0] = bytes[samples * 2];
    }
    std::ofstream file(out);
    file << "# rate " << rate << ", " << total << " samples, 10 ms a line\n";
    file.setf(std::ios::fixed);
    file.precision(6);
    for (size_t i = 0; i < peaks.size(); ++i)
        file << start + static_cast<double>(i) / 100.0 << ' ' << peaks[i] << '\n';
    return file ? 0 : 1;
}

// "t=SECONDS" anywhere in a line.
std::optional<double> StampOf(const std::string& line)
{
    const size_t at = line.find("t=");
    if (at == std::string::npos)
        return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(line.c_str() + at + 2, &end);
    if (end == line.c_str() + at + 2)
        return std::nullopt;
    return value;
}

std::string ValueOf(const std::string& line, const std::string& key)
{
    const std::string look = " " + key + "=";
    const size_t at = line.find(look);
    if (at == std::string::npos)
        return {};
    const size_t from = at + look.size();
    return line.substr(from, line.find(' ', from) - from);
}

struct Card {
    double signal = -1;
    std::string code;
    double counter = -1;
};

struct Event {
    double at;
    std::string what; // "play" or "position"
    std::string file; // recording file name
    double position = 0; // seconds, for "position"
};

std::string RecordingOf(const std::string& code)
{
    return code == "1" ? "rcod.mp3" : "rcod" + code + ".mp3";
}

std::string Milliseconds(std::optional<double> seconds)
{
    if (!seconds)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", *seconds * 1000.0);
    return text;
}

void Summary(const char* name, std::vector<double> values)
{
    if (values.empty()) {
        std::printf("  %-34s none\n", name);
        return;
    }
    std::sort(values.begin(), values.end());
    const double median = values.size() % 2 ? values[values.size() / 2]
                                            : (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
    std::printf("  %-34s min %4.0f  median %4.0f  max %4.0f ms  (%zu cards)\n", name, values.front() * 1000,
        median * 1000, values.back() * 1000, values.size());
}

int Check(const std::map<std::string, std::string>& args)
{
    const auto arg = [&args](const std::string& name) {
        const auto found = args.find(name);
        return found == args.end() ? std::string() : found->second;
    };
    const double bound = std::atof(arg("--bound-ms").c_str()) / 1000.0;
    const double threshold = args.count("--threshold") ? std::atof(arg("--threshold").c_str()) : 0.01;

    std::map<int, Card> cards;
    double matchEnd = -1;
    {
        std::ifstream in(arg("--server-log"));
        for (std::string line; std::getline(in, line);) {
            const auto at = StampOf(line);
            if (!at)
                continue;
            const std::string card = ValueOf(line, "card");
            const std::string signal = ValueOf(line, "signal");
            if (!card.empty() && !signal.empty() && signal != "no") {
                cards[std::stoi(card)].signal = *at;
                cards[std::stoi(card)].code = signal;
            } else if (!card.empty() && !ValueOf(line, "counter").empty()) {
                cards[std::stoi(card)].counter = *at;
            } else if (line.find(" end") != std::string::npos && card.empty()) {
                matchEnd = *at;
            }
        }
    }
    std::vector<Event> events;
    {
        std::ifstream in(arg("--client-log"));
        for (std::string line; std::getline(in, line);) {
            const auto at = StampOf(line);
            if (!at)
                continue;
            std::istringstream words(line.substr(line.find("t=")));
            std::string stamp, what;
            words >> stamp >> what;
            if (what == "play") {
                std::string url;
                words >> url;
                events.push_back({ *at, what, url.substr(url.rfind('/') + 1), 0 });
            } else if (what == "position") {
                double ms = 0;
                std::string unit, file;
                words >> ms >> unit >> file;
                events.push_back({ *at, what, file, ms / 1000.0 });
            }
        }
    }
    std::vector<std::pair<double, float>> levels;
    const bool sink = !arg("--levels").empty();
    if (sink) {
        std::ifstream in(arg("--levels"));
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#')
                continue;
            std::istringstream fields(line);
            double at = 0;
            float peak = 0;
            if (fields >> at >> peak)
                levels.emplace_back(at, peak);
        }
        if (levels.empty()) {
            std::printf("no sound levels recorded\n");
            return 1;
        }
    }

    std::vector<int> silent;
    std::vector<double> toPlay, toPosition, toSound, counterToSound;
    std::printf("card recording       signal(s)   lead  play  position  sound (ms after the signal)\n");
    for (int k = 1; k <= 44; ++k) {
        const auto found = cards.find(k);
        if (found == cards.end() || found->second.signal < 0) {
            std::printf("%4d  no reading signal in the server's log\n", k);
            silent.push_back(k);
            continue;
        }
        const Card& card = found->second;
        const auto nextCard = cards.find(k + 1);
        const double next = nextCard != cards.end() && nextCard->second.signal > 0
            ? nextCard->second.signal
            : (matchEnd > 0 ? matchEnd : card.signal + 30);
        const std::string recording = RecordingOf(card.code);

        std::optional<double> play, positionStart;
        for (const Event& e : events) {
            if (e.at < card.signal || e.at >= next || e.file != recording)
                continue;
            if (e.what == "play" && !play)
                play = e.at - card.signal;
            if (e.what == "position" && play && !positionStart)
                positionStart = e.at - e.position - card.signal;
        }
        std::optional<double> sound;
        std::string problem;
        if (sink) {
            // Only what sounds after the client started this card's
            // recording is this card's: until then the card before may
            // still be heard, now and then with a pause in its speech at
            // the very signal. Starting the recording ends the one before;
            // what the sink already held of that goes out within moments,
            // and no recording has ever sounded within 100 ms of its start.
            std::optional<double> from;
            if (play)
                from = card.signal + *play + 0.05;
            else
                problem = "the client never started this card's recording";
            if (from) {
                for (const auto& [at, peak] : levels)
                    if (at >= *from && at < next && peak >= threshold) {
                        sound = at - card.signal;
                        break;
                    }
            }
        } else {
            sound = positionStart;
        }
        const bool heard = sound && *sound <= bound;
        if (!heard) {
            silent.push_back(k);
            if (problem.empty())
                problem = sound ? "sound only after the bound" : "no sound before the next card";
        } else {
            toSound.push_back(*sound);
            if (card.counter > 0)
                counterToSound.push_back(*sound - (card.counter - card.signal));
        }
        if (play)
            toPlay.push_back(*play);
        if (positionStart)
            toPosition.push_back(*positionStart);
        std::printf("%4d  %-14s %11.3f %6s %5s %9s %6s  %s\n", k, recording.c_str(), card.signal,
            Milliseconds(card.counter > 0 ? std::optional<double>(card.counter - card.signal) : std::nullopt)
                .c_str(),
            Milliseconds(play).c_str(), Milliseconds(positionStart).c_str(), Milliseconds(sound).c_str(),
            heard ? "heard" : ("SILENT: " + problem).c_str());
    }
    std::printf("from the card's reading signal:\n");
    Summary("to the client's play", toPlay);
    Summary("to the position's start (est.)", toPosition);
    Summary(sink ? "to the first sound at the sink" : "to the first sound (by position)", toSound);
    Summary("counter's move to the first sound", counterToSound);
    std::printf("heard %d of 44 cards%s\n", 44 - static_cast<int>(silent.size()),
        sink ? "" : " (no audio server: judged by the player's position)");
    if (!silent.empty()) {
        std::printf("silent cards:");
        for (const int k : silent)
            std::printf(" %d (%s)", k, cards.count(k) ? RecordingOf(cards[k].code).c_str() : "?");
        std::printf("\n");
        return 1;
    }
    return 0;
}

// The server's log as cards: signal, counter and end of each.
struct Timeline {
    std::map<int, Card> cards;
    std::map<int, double> ends; // card -> its "signal=no end=" line
};

Timeline ReadServerLog(const std::string& path)
{
    Timeline timeline;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const auto at = StampOf(line);
        const std::string card = ValueOf(line, "card");
        if (!at || card.empty())
            continue;
        const int k = std::stoi(card);
        const std::string signal = ValueOf(line, "signal");
        if (signal == "no" && !ValueOf(line, "end").empty())
            timeline.ends[k] = *at;
        else if (!signal.empty() && signal != "no") {
            timeline.cards[k].signal = *at;
            timeline.cards[k].code = signal;
        } else if (!ValueOf(line, "counter").empty())
            timeline.cards[k].counter = *at;
    }
    return timeline;
}

int InPlay(const std::map<std::string, std::string>& args)
{
    const auto arg = [&args](const std::string& name) {
        const auto found = args.find(name);
        return found == args.end() ? std::string() : found->second;
    };
    const Timeline timeline = ReadServerLog(arg("--server-log"));
    std::vector<std::pair<double, std::string>> plays; // client's play: time, recording
    {
        std::ifstream in(arg("--client-log"));
        for (std::string line; std::getline(in, line);) {
            const auto at = StampOf(line);
            if (!at)
                continue;
            std::istringstream words(line.substr(line.find("t=")));
            std::string stamp, what, url;
            words >> stamp >> what >> url;
            if (what == "play")
                plays.emplace_back(*at, url.substr(url.rfind('/') + 1));
        }
    }
    const double mostPause
        = args.count("--most-pause-ms") ? std::atof(arg("--most-pause-ms").c_str()) / 1000 : -1;
    double stallFrom = -1, stallTo = -1;
    if (const std::string stall = arg("--stall"); !stall.empty()) {
        stallFrom = std::atof(stall.c_str());
        stallTo = std::atof(stall.substr(stall.find(':') + 1).c_str());
    }
    // The first two cards read after the stall may still be missed.
    int firstAfter = 0;
    for (const auto& [k, card] : timeline.cards)
        if (stallTo > 0 && card.signal >= stallTo) {
            firstAfter = k;
            break;
        }

    std::vector<int> missed;
    std::vector<double> pauses, toPlay;
    int inPlay = 0;
    bool pauseTooLong = false;
    std::printf("card recording       signal(s)  pause(ms)  play(ms)\n");
    for (int k = 1; k <= 44; ++k) {
        const auto found = timeline.cards.find(k);
        const auto end = timeline.ends.find(k);
        if (found == timeline.cards.end() || end == timeline.ends.end()) {
            std::printf("%4d  not read to its end in the server's log\n", k);
            missed.push_back(k);
            continue;
        }
        const Card& card = found->second;
        const std::string recording = RecordingOf(card.code);
        std::optional<double> pause;
        if (const auto before = timeline.ends.find(k - 1); before != timeline.ends.end()) {
            pause = card.signal - before->second;
            pauses.push_back(*pause);
            pauseTooLong = pauseTooLong || (mostPause > 0 && *pause > mostPause);
        }
        std::optional<double> play;
        for (const auto& [at, file] : plays)
            if (file == recording && at >= card.signal && at <= end->second) {
                play = at - card.signal;
                break;
            }
        const bool stalled = stallFrom > 0 && card.signal <= stallTo && end->second >= stallFrom;
        const bool excused = stalled || (firstAfter > 0 && (k == firstAfter || k == firstAfter + 1));
        std::string verdict = "in play";
        if (play) {
            ++inPlay;
            toPlay.push_back(*play);
        } else {
            verdict = excused ? (stalled ? "missed (stalled)" : "missed (after the stall)") : "MISSED";
            if (!excused)
                missed.push_back(k);
        }
        std::printf("%4d  %-14s %11.3f %9s %9s  %s\n", k, recording.c_str(), card.signal,
            Milliseconds(pause).c_str(), Milliseconds(play).c_str(), verdict.c_str());
    }
    Summary("pause before a card's signal", pauses);
    Summary("signal to the client's play", toPlay);
    std::printf("requested in play: %d of 44 cards\n", inPlay);
    if (pauseTooLong)
        std::printf("a pause was longer than %.0f ms\n", mostPause * 1000);
    if (!missed.empty()) {
        std::printf("missed:");
        for (const int k : missed)
            std::printf(" %d", k);
        std::printf("\n");
    }
    return missed.empty() && !pauseTooLong ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "record" && argc == 4)
        return Record(std::atoi(argv[2]), argv[3]);
    if (mode == "check") {
        std::map<std::string, std::string> args;
        for (int i = 2; i + 1 < argc; i += 2)
            args[argv[i]] = argv[i + 1];
        if (args.count("--server-log") && args.count("--client-log") && args.count("--bound-ms"))
            return Check(args);
    }
    if (mode == "in-play") {
        std::map<std::string, std::string> args;
        for (int i = 2; i + 1 < argc; i += 2)
            args[argv[i]] = argv[i + 1];
        if (args.count("--server-log") && args.count("--client-log"))
            return InPlay(args);
    }
    std::fprintf(stderr,
        "usage: tsukikage-sink-check record RATE LEVELS < samples\n"
        "       tsukikage-sink-check check --server-log FILE --client-log FILE [--levels FILE] --bound-ms MS "
        "[--threshold PEAK]\n"
        "       tsukikage-sink-check in-play --server-log FILE --client-log FILE [--most-pause-ms MS] "
        "[--stall FROM:TO]\n");
    return 2;
}
