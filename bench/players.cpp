// N simulated players in one match: each keeps one HTTP/1.1 connection
// alive and walks the client's reading and taking loop against it, with the
// same requests in the same order and the same pauses, as fast as the
// answers come (the client polls back to back during a match):
//
// - counter wait, pass by pass: the reading signal, then the card counter;
//   when the signal changes to a recording, 200 ms pass before the counter
//   is read; when the counter moves, the signal is read once more;
// - 100 ms, the card is in play, the go signal once;
// - claim wait, pass by pass: the take count (or, after a press, the claim
//   "busy2/count.php"), then the go signal; after another player's take
//   500 ms; after an own take the five member digits, 100 ms, the special-
//   card flag (and 1 s of the effect on a special card);
// - card end: the venue text, 100 ms; after card 44 the results.
// A pass in which nothing was answered is followed by 100 ms, as the
// client's server watch does. Some players press the card in play after a
// reaction time; the press is taken up at the top of the next claim-wait
// pass, as the client's event loop does between requests.
//
// With --reaction every player presses every card, a fixed time after the
// counter answer that showed it the card came (the times of the list in
// turn, card by card), and --events writes what each card's race looked
// like to this player: when the card was shown, pressed and claimed, the
// claim's answer, and its last answer that showed the card still free and
// the first that showed it taken, on the machine's monotonic clock, so the
// logs of players in other processes (another network namespace) line up.
//
// One thread and one epoll loop drive every connection; each player is a
// coroutine suspended on its request or its pause. Prints the answer times
// (p50, p99, max), requests per second, the CPU of the processes named with
// --cpu (per 1000 requests and as a share of the machine's cores), whether
// every player saw the counter reach each card and the end, and the time
// from a press to its claim going out. Figures cover the match itself: from
// the first player seeing card 1 to the last player seeing the end.
//
// With --static DIR the program also plays the server's part for a plain
// file server (nginx) that serves DIR: it writes the match's files there on
// the server's timetable (signal, counter after the lead, a take after an
// opponent-like reaction, the pause), so the same polling runs against
// static answers.
//
// Exit status 0 when every player saw every card and the end, 1 otherwise.

#include "core/Protocol.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <coroutine>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <queue>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace tsukikage;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Settings {
    std::string host = "127.0.0.1";
    int port = 0;
    std::string root = "/karuta/";
    int players = 20;
    double pressShare = 0.03;
    milliseconds minPass { 0 };
    std::string member = "01234";
    std::uint64_t seed = 1;
    std::chrono::seconds giveUp { 600 };
    // --reaction MS[,MS...]: every card pressed, card n after the (n-1)th
    // time of the list (round), counted from the card being shown.
    std::vector<milliseconds> reactions;
    std::string eventsFile; // --events FILE
    // --cpu LABEL:PID[,PID...]
    std::vector<std::pair<std::string, std::vector<int>>> cpu;
    // --static DIR and its timetable.
    std::string staticDir;
    milliseconds startAfter { 5000 };
    milliseconds leadIn { 3000 };
    milliseconds lead { 250 };
    milliseconds pace { 3000 };
    milliseconds gap { 1000 };
};

// ------------------------------------------------------------ coroutines

// A coroutine that starts suspended and, when awaited, runs to its end and
// resumes its caller (symmetric transfer), so a player's steps can be split
// into functions as the client's are.
struct Task {
    struct promise_type {
        std::coroutine_handle<> continuation = std::noop_coroutine();
        Task get_return_object() { return Task { std::coroutine_handle<promise_type>::from_promise(*this) }; }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct Final {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept
            {
                return h.promise().continuation;
            }
            void await_resume() noexcept { }
        };
        Final final_suspend() noexcept { return {}; }
        void return_void() { }
        void unhandled_exception() { std::terminate(); }
    };
    explicit Task(std::coroutine_handle<promise_type> h)
        : handle(h)
    {
    }
    Task(Task&& other) noexcept
        : handle(std::exchange(other.handle, nullptr))
    {
    }
    Task(const Task&) = delete;
    ~Task()
    {
        if (handle)
            handle.destroy();
    }
    bool await_ready() { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> caller)
    {
        handle.promise().continuation = caller;
        return handle;
    }
    void await_resume() { }
    std::coroutine_handle<promise_type> handle;
};

// ------------------------------------------------------------ statistics

struct Figures {
    bool measuring = false;
    Clock::time_point windowStart;
    Clock::time_point windowEnd;
    std::uint64_t requests = 0;
    std::uint64_t failed = 0;
    std::vector<std::uint32_t> answerMicros;
    std::vector<std::uint32_t> pressToClaimMicros;
    int ownTakes = 0;
};

// ------------------------------------------------------------ players

class Loop;

// One card's race as one player saw it; times on the monotonic clock, unset
// when it did not happen.
struct CardRace {
    std::optional<Clock::time_point> shown; // the counter answer showing the card came
    std::optional<Clock::time_point> press;
    std::optional<Clock::time_point> claimSent, claimAnswered;
    int claimAnswer = 0; // "busy2/count.php": 1 took the card
    // The last take count answered 0 (the card still free) and the first
    // answer that showed it taken by another (take count above 0, or a
    // claim answered above 1).
    std::optional<Clock::time_point> freeSent, freeAnswered;
    std::optional<Clock::time_point> takenSent, takenAnswered;
    int reactionMs = -1;
};

struct Player {
    int index = 0;
    int fd = -1;
    bool connected = false;
    std::string out; // bytes not yet written
    std::string in; // bytes read, not yet an answer
    bool awaitingAnswer = false;
    Clock::time_point sentAt;
    Clock::time_point answeredAt; // the last answer's
    std::optional<std::string> answer; // handed to the coroutine on resume
    std::coroutine_handle<> waiting;
    std::mt19937_64 random;

    // The client's state.
    int card = 0;
    std::string lastReadingCode = words::kNone;
    std::string readingOrder[kCardCount + 1];
    bool claimPending = false;
    std::optional<Clock::time_point> pressAt;
    bool pressCounted = false;
    std::uint64_t answeredBefore = 0; // the server watch
    std::uint64_t answered = 0;
    Clock::time_point passStartedAt;

    // What it saw.
    std::array<bool, kCardCount + 2> seen {}; // 1..44, 45 the end
    std::array<CardRace, kCardCount + 1> races {}; // 1..44
    bool done = false;
    std::string trouble;
};

struct Timer {
    Clock::time_point due;
    int who; // a player, or -1 for the static match
    bool operator>(const Timer& other) const { return due > other.due; }
};

int CounterValue(const std::optional<std::string>& answer)
{
    if (!answer)
        return 0;
    // The leading number's integer part; the server answers plain digits.
    const std::string& text = *answer;
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    long value = 0;
    bool any = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 1000000) {
        value = value * 10 + (text[i] - '0');
        ++i;
        any = true;
    }
    return any ? static_cast<int>(value) : 0;
}

std::string Trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

bool IsSpecialCard(const std::string& code)
{
    return code == "1" || code == "5" || code == "7" || code == "11" || code == "36";
}

class Loop {
public:
    explicit Loop(const Settings& settings)
        : settings_(settings)
        , players_(static_cast<size_t>(settings.players))
    {
        epoll_ = epoll_create1(EPOLL_CLOEXEC);
        address_.sin_family = AF_INET;
        address_.sin_port = htons(static_cast<std::uint16_t>(settings.port));
        if (inet_pton(AF_INET, settings.host.c_str(), &address_.sin_addr) != 1) {
            std::fprintf(stderr, "players: not an IPv4 address: %s\n", settings.host.c_str());
            std::exit(2);
        }
        std::mt19937_64 seeds(settings.seed);
        for (size_t i = 0; i < players_.size(); ++i) {
            players_[i].index = static_cast<int>(i);
            players_[i].random.seed(seeds());
        }
    }

    const Settings& settings() const { return settings_; }
    Figures& figures() { return figures_; }
    std::vector<Player>& players() { return players_; }

    // Awaitable: one GET of ROOT + path, the answer's body or nothing.
    struct Get {
        Loop& loop;
        Player& p;
        std::string path;
        bool await_ready() { return false; }
        void await_suspend(std::coroutine_handle<> h)
        {
            p.waiting = h;
            loop.Send(p, path);
        }
        std::optional<std::string> await_resume() { return std::move(p.answer); }
    };

    // Awaitable: a pause (the client's waits).
    struct Sleep {
        Loop& loop;
        Player& p;
        Clock::time_point until;
        bool await_ready() { return Clock::now() >= until; }
        void await_suspend(std::coroutine_handle<> h)
        {
            p.waiting = h;
            loop.timers_.push({ until, p.index });
        }
        void await_resume() { }
    };

    Get Fetch(Player& p, std::string_view path) { return Get { *this, p, std::string(path) }; }
    Sleep Wait(Player& p, milliseconds pause) { return Sleep { *this, p, Clock::now() + pause }; }
    Sleep WaitUntil(Player& p, Clock::time_point until) { return Sleep { *this, p, until }; }

    void AtStatic(std::function<Clock::time_point()> step, Clock::time_point first)
    {
        staticStep_ = std::move(step);
        timers_.push({ first, -1 });
    }

    // A player saw card 1 come into play: the figures start.
    void FirstCardSeen()
    {
        if (figures_.measuring || figures_.windowEnd != Clock::time_point {})
            return;
        figures_.measuring = true;
        figures_.windowStart = Clock::now();
        cpuAtStart_ = CpuNow();
        loadAtStart_ = LoadAverage();
    }

    void PlayerDone()
    {
        if (++done_ < static_cast<int>(players_.size()))
            return;
        StopMeasuring();
    }

    void StopMeasuring()
    {
        if (!figures_.measuring)
            return;
        figures_.measuring = false;
        figures_.windowEnd = Clock::now();
        cpuAtEnd_ = CpuNow();
        loadAtEnd_ = LoadAverage();
    }

    // Runs until every player is done or the time is up.
    void Run(std::vector<Task>& tasks)
    {
        for (auto& p : players_)
            Connect(p);
        for (auto& task : tasks)
            task.handle.resume();
        const auto giveUpAt = Clock::now() + settings_.giveUp;
        std::vector<epoll_event> events(1024);
        while (done_ < static_cast<int>(players_.size())) {
            const auto now = Clock::now();
            if (now >= giveUpAt) {
                std::fprintf(stderr, "players: gave up after %lld s\n",
                    static_cast<long long>(settings_.giveUp.count()));
                StopMeasuring();
                return;
            }
            while (!timers_.empty() && timers_.top().due <= now) {
                const Timer timer = timers_.top();
                timers_.pop();
                if (timer.who < 0) {
                    const auto next = staticStep_();
                    if (next != Clock::time_point::max())
                        timers_.push({ next, -1 });
                } else {
                    Resume(players_[static_cast<size_t>(timer.who)]);
                }
            }
            auto until = giveUpAt;
            if (!timers_.empty())
                until = std::min(until, timers_.top().due);
            const auto wait = std::max<Clock::duration>(until - Clock::now(), Clock::duration::zero());
            const timespec timeout { static_cast<time_t>(wait.count() / 1000000000),
                static_cast<long>(wait.count() % 1000000000) };
            const int ready
                = epoll_pwait2(epoll_, events.data(), static_cast<int>(events.size()), &timeout, nullptr);
            if (ready < 0 && errno != EINTR) {
                std::perror("players: epoll_pwait2");
                std::exit(1);
            }
            for (int i = 0; i < ready; ++i) {
                Player& p = players_[events[static_cast<size_t>(i)].data.u32];
                const std::uint32_t what = events[static_cast<size_t>(i)].events;
                if (what & (EPOLLERR | EPOLLHUP)) {
                    if (!p.connected || p.awaitingAnswer || !p.in.empty()) {
                        Broken(p, "connection error");
                        continue;
                    }
                }
                if (what & EPOLLOUT)
                    Writable(p);
                if (what & EPOLLIN)
                    Readable(p);
            }
        }
    }

    // The CPU time (utime + stime, in seconds) of each labelled group.
    std::vector<double> CpuNow() const
    {
        static const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
        std::vector<double> seconds;
        for (const auto& [label, pids] : settings_.cpu) {
            double sum = 0;
            for (const int pid : pids) {
                std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
                std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
                const auto close = text.rfind(')');
                if (close == std::string::npos)
                    continue;
                std::istringstream fields(text.substr(close + 2));
                std::string field;
                unsigned long long utime = 0, stime = 0;
                for (int n = 3; fields >> field; ++n) {
                    if (n == 14)
                        utime = std::stoull(field);
                    if (n == 15) {
                        stime = std::stoull(field);
                        break;
                    }
                }
                sum += static_cast<double>(utime + stime) / ticks;
            }
            seconds.push_back(sum);
        }
        rusage own {};
        getrusage(RUSAGE_SELF, &own);
        seconds.push_back(static_cast<double>(own.ru_utime.tv_sec + own.ru_stime.tv_sec)
            + static_cast<double>(own.ru_utime.tv_usec + own.ru_stime.tv_usec) / 1e6);
        return seconds;
    }

    static std::string LoadAverage()
    {
        std::ifstream file("/proc/loadavg");
        std::string one;
        file >> one;
        return one;
    }

    std::vector<double> cpuAtStart_, cpuAtEnd_;
    std::string loadAtStart_, loadAtEnd_;

private:
    void Resume(Player& p)
    {
        auto h = std::exchange(p.waiting, nullptr);
        if (h)
            h.resume();
    }

    void Connect(Player& p)
    {
        p.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (p.fd < 0) {
            std::perror("players: socket");
            std::exit(1);
        }
        const int one = 1;
        setsockopt(p.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        p.connected = false;
        if (connect(p.fd, reinterpret_cast<const sockaddr*>(&address_), sizeof address_) < 0
            && errno != EINPROGRESS) {
            std::perror("players: connect");
            std::exit(1);
        }
        epoll_event event {};
        event.events = EPOLLIN | EPOLLOUT | EPOLLET | EPOLLRDHUP;
        event.data.u32 = static_cast<std::uint32_t>(p.index);
        epoll_ctl(epoll_, EPOLL_CTL_ADD, p.fd, &event);
    }

    void Send(Player& p, const std::string& path)
    {
        p.out += "GET " + settings_.root + path + " HTTP/1.1\r\nHost: " + settings_.host + ":"
            + std::to_string(settings_.port) + "\r\nAccept: */*\r\n\r\n";
        p.awaitingAnswer = true;
        p.sentAt = Clock::now();
        if (p.connected)
            Flush(p);
    }

    void Flush(Player& p)
    {
        while (!p.out.empty()) {
            const ssize_t n = send(p.fd, p.out.data(), p.out.size(), MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR)
                    return;
                Broken(p, "send failed");
                return;
            }
            p.out.erase(0, static_cast<size_t>(n));
        }
    }

    void Writable(Player& p)
    {
        if (!p.connected) {
            int error = 0;
            socklen_t size = sizeof error;
            getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &size);
            if (error != 0) {
                Broken(p, std::string("connect: ") + std::strerror(error));
                return;
            }
            p.connected = true;
        }
        Flush(p);
    }

    void Readable(Player& p)
    {
        char buffer[16384];
        for (;;) {
            const ssize_t n = recv(p.fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                p.in.append(buffer, static_cast<size_t>(n));
                continue;
            }
            if (n == 0) {
                Answer(p);
                if (p.fd >= 0)
                    Broken(p, "closed by the server");
                return;
            }
            if (errno == EAGAIN || errno == EINTR)
                break;
            Broken(p, "receive failed");
            return;
        }
        Answer(p);
    }

    // An answer complete in p.in: its body goes to the player.
    void Answer(Player& p)
    {
        if (!p.awaitingAnswer)
            return;
        const auto headerEnd = p.in.find("\r\n\r\n");
        if (headerEnd == std::string::npos)
            return;
        const std::string_view header(p.in.data(), headerEnd);
        int status = 0;
        if (header.size() > 12 && header.substr(0, 5) == "HTTP/")
            status = std::atoi(std::string(header.substr(9, 3)).c_str());
        long length = -1;
        bool close = false;
        size_t at = header.find("\r\n");
        while (at != std::string_view::npos && at < header.size()) {
            const size_t next = header.find("\r\n", at + 2);
            std::string line(
                header.substr(at + 2, (next == std::string_view::npos ? header.size() : next) - at - 2));
            std::transform(
                line.begin(), line.end(), line.begin(), [](unsigned char ch) { return std::tolower(ch); });
            if (line.rfind("content-length:", 0) == 0)
                length = std::atol(line.c_str() + 15);
            else if (line.rfind("connection:", 0) == 0 && line.find("close") != std::string::npos)
                close = true;
            else if (line.rfind("transfer-encoding:", 0) == 0) {
                Broken(p, "an answer without Content-Length");
                return;
            }
            at = next;
        }
        if (length < 0) {
            Broken(p, "an answer without Content-Length");
            return;
        }
        const size_t total = headerEnd + 4 + static_cast<size_t>(length);
        if (p.in.size() < total)
            return;
        std::string body = p.in.substr(headerEnd + 4, static_cast<size_t>(length));
        p.in.erase(0, total);
        p.awaitingAnswer = false;
        const auto now = Clock::now();
        p.answeredAt = now;
        if (figures_.measuring) {
            ++figures_.requests;
            figures_.answerMicros.push_back(static_cast<std::uint32_t>(
                std::chrono::duration_cast<std::chrono::microseconds>(now - p.sentAt).count()));
        }
        if (status == 200) {
            p.answer = std::move(body);
            ++p.answered;
        } else {
            p.answer.reset();
            if (figures_.measuring)
                ++figures_.failed;
            if (p.trouble.empty())
                p.trouble = "answer " + std::to_string(status);
        }
        if (close) {
            Reconnect(p);
        }
        Resume(p);
    }

    void Reconnect(Player& p)
    {
        epoll_ctl(epoll_, EPOLL_CTL_DEL, p.fd, nullptr);
        ::close(p.fd);
        p.in.clear();
        p.out.clear();
        Connect(p);
    }

    // The connection failed: a request in flight fails (an empty answer, as
    // the client takes it) and a new connection replaces it.
    void Broken(Player& p, const std::string& why)
    {
        if (p.trouble.empty())
            p.trouble = why;
        const bool wasWaiting = p.awaitingAnswer;
        p.awaitingAnswer = false;
        Reconnect(p);
        if (wasWaiting) {
            if (figures_.measuring) {
                ++figures_.requests;
                ++figures_.failed;
            }
            p.answer.reset();
            // Resumed from the loop, not from inside the event handling.
            timers_.push({ Clock::now() + milliseconds(10), p.index });
        }
    }

    const Settings& settings_;
    std::vector<Player> players_;
    int epoll_ = -1;
    sockaddr_in address_ {};
    std::priority_queue<Timer, std::vector<Timer>, std::greater<>> timers_;
    std::function<Clock::time_point()> staticStep_;
    Figures figures_;
    int done_ = 0;
};

// ------------------------------------------------------------ the client's loop

// The reading-audio step of the counter wait: polls the signal; a change to
// a recording starts it, and the loop pauses 200 ms.
Task ReadingStep(Loop& loop, Player& p)
{
    const auto signal = co_await loop.Fetch(p, paths::kReadingSignal);
    if (!signal)
        co_return;
    const std::string code = Trim(*signal);
    if (code == p.lastReadingCode)
        co_return;
    p.lastReadingCode = code;
    if (*signal == words::kNone || code < "1")
        co_return;
    co_await loop.Wait(p, milliseconds(200));
}

void StartPass(Player& p)
{
    p.answeredBefore = p.answered;
    p.passStartedAt = Clock::now();
}

// The end of a pass: 100 ms when nothing was answered in it (the client's
// server watch); with a minimum period between passes (a variant measured
// here, not the client's), the rest of that period.
Task FinishPass(Loop& loop, Player& p)
{
    if (p.answered == p.answeredBefore) {
        co_await loop.Wait(p, milliseconds(100));
        co_return;
    }
    if (loop.settings().minPass.count() > 0)
        co_await loop.WaitUntil(p, p.passStartedAt + loop.settings().minPass);
}

// The press: some cards, after a reaction time from the card coming up;
// with fixed reaction times every card, that long after it was shown.
void MaybePress(Loop& loop, Player& p, Clock::time_point shownAt)
{
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    p.pressAt.reset();
    p.pressCounted = false;
    const auto& reactions = loop.settings().reactions;
    if (!reactions.empty()) {
        const milliseconds reaction = reactions[static_cast<size_t>(p.card - 1) % reactions.size()];
        p.pressAt = shownAt + reaction;
        p.races[static_cast<size_t>(p.card)].press = p.pressAt;
        p.races[static_cast<size_t>(p.card)].reactionMs = static_cast<int>(reaction.count());
        return;
    }
    if (chance(p.random) < loop.settings().pressShare) {
        std::uniform_int_distribution<int> reaction(200, 900);
        p.pressAt = Clock::now() + milliseconds(reaction(p.random));
    }
}

Task TakenByYou(Loop& loop, Player& p)
{
    if (loop.figures().measuring)
        ++loop.figures().ownTakes;
    const std::string& number = loop.settings().member;
    for (int place = 1; place <= kMemberNumberDigits; ++place) {
        const std::string path = std::string(paths::kMemberDigit) + std::to_string(place)
            + paths::kMemberDigitValue + number.substr(static_cast<size_t>(place - 1), 1) + paths::kScript;
        co_await loop.Fetch(p, path);
    }
    co_await loop.Wait(p, milliseconds(100));
    const auto flag = co_await loop.Fetch(p, paths::kSpecialCardFlag);
    if (flag && Trim(*flag) == "1" && IsSpecialCard(p.readingOrder[p.card]))
        co_await loop.Wait(p, milliseconds(1000));
}

Task Play(Loop& loop, Player& p)
{
    // The entry read the reading order; the card codes tell the special cards.
    for (;;) {
        const auto list = co_await loop.Fetch(p, paths::kReadingList);
        if (list && list->find(words::kNoCardList) == std::string::npos) {
            std::istringstream items(*list);
            std::string item;
            int i = 0;
            while (std::getline(items, item, ',') && i < kCardCount)
                if (!item.empty())
                    p.readingOrder[++i] = item;
            if (i == kCardCount)
                break;
        }
        co_await loop.Wait(p, milliseconds(100));
    }

    for (;;) {
        co_await loop.Wait(p, milliseconds(100));
        int n = 0;
        Clock::time_point shownAt;
        for (;;) {
            StartPass(p);
            co_await ReadingStep(loop, p);
            n = CounterValue(co_await loop.Fetch(p, paths::kCardCounter));
            if (n > p.card) {
                shownAt = p.answeredAt;
                if (n <= kCardCount)
                    co_await ReadingStep(loop, p);
                break;
            }
            co_await FinishPass(loop, p);
        }
        if (n > kCardCount) {
            p.seen[kCardCount + 1] = true;
            break;
        }
        co_await loop.Wait(p, milliseconds(100));
        p.card = n;
        p.seen[static_cast<size_t>(n)] = true;
        CardRace& race = p.races[static_cast<size_t>(n)];
        race.shown = shownAt;
        if (n == 1)
            loop.FirstCardSeen();
        MaybePress(loop, p, shownAt);

        if (Trim((co_await loop.Fetch(p, paths::kGoSignal)).value_or("")) == words::kNoGo) {
            p.trouble = "time over";
            break;
        }
        p.claimPending = false;
        bool timeOver = false;
        for (;;) {
            // The press lands when the loop yields, at the top of the pass.
            const auto now = Clock::now();
            if (p.pressAt && !p.pressCounted && now >= *p.pressAt) {
                p.claimPending = true;
                p.pressCounted = true;
                if (loop.figures().measuring)
                    loop.figures().pressToClaimMicros.push_back(static_cast<std::uint32_t>(
                        std::chrono::duration_cast<std::chrono::microseconds>(now - *p.pressAt).count()));
            }
            StartPass(p);
            if (p.claimPending) {
                const auto answer = co_await loop.Fetch(p, paths::kReportTake);
                const int taken = CounterValue(answer);
                if (answer && !race.claimSent) {
                    race.claimSent = p.sentAt;
                    race.claimAnswered = p.answeredAt;
                    race.claimAnswer = taken;
                }
                if (answer && taken > 1 && !race.takenSent) {
                    race.takenSent = p.sentAt;
                    race.takenAnswered = p.answeredAt;
                }
                if (taken > 1) {
                    co_await loop.Wait(p, milliseconds(500));
                    break;
                }
                if (taken == 1) {
                    co_await TakenByYou(loop, p);
                    break;
                }
            } else {
                const auto answer = co_await loop.Fetch(p, paths::kTakeCount);
                const int count = CounterValue(answer);
                if (answer && count == 0) {
                    race.freeSent = p.sentAt;
                    race.freeAnswered = p.answeredAt;
                } else if (answer && !race.takenSent) {
                    race.takenSent = p.sentAt;
                    race.takenAnswered = p.answeredAt;
                }
                if (count > 0) {
                    co_await loop.Wait(p, milliseconds(500));
                    break;
                }
            }
            if (Trim((co_await loop.Fetch(p, paths::kGoSignal)).value_or("")) == words::kNoGo) {
                timeOver = true;
                break;
            }
            co_await FinishPass(loop, p);
        }
        if (timeOver) {
            p.trouble = "time over";
            break;
        }
        co_await loop.Fetch(p, paths::kVenue);
        co_await loop.Wait(p, milliseconds(100));
        if (n == kCardCount) {
            // The results: the client asks for the report 6.5 s on and the
            // counter no more; the bench reads the counter until the end
            // shows, 100 ms apart, then the report.
            co_await loop.Wait(p, milliseconds(500));
            for (int tries = 0; tries < 200; ++tries) {
                if (CounterValue(co_await loop.Fetch(p, paths::kCardCounter)) > kCardCount) {
                    p.seen[kCardCount + 1] = true;
                    break;
                }
                co_await loop.Wait(p, milliseconds(100));
            }
            co_await loop.Fetch(p, paths::kReport);
            break;
        }
    }
    p.done = true;
    loop.PlayerDone();
}

// ------------------------------------------------------------ the static match

// Writes the match's files into a folder a plain file server serves, on the
// group server's timetable: the reading signal, the counter after the lead,
// an opponent's take after a reaction, the pause, and the end at 45.
class StaticMatch {
public:
    StaticMatch(const Settings& settings, std::uint64_t seed)
        : settings_(settings)
        , dir_(settings.staticDir)
        , random_(seed)
    {
        for (int i = 1; i <= kCardCount; ++i)
            order_.push_back(i);
        std::shuffle(order_.begin(), order_.end(), random_);
        std::string list = ",";
        for (const int card : order_)
            list += std::to_string(card) + ",";
        Write(paths::kReadingList, list);
        Write(paths::kBoardList, list);
        Write(paths::kCardCounter, "0");
        Write(paths::kReadingSignal, words::kNone);
        Write(paths::kTakeCount, "0");
        // A file cannot count claims: every claim is the first.
        Write(paths::kReportTake, "1");
        Write(paths::kGoSignal, words::kWait);
        Write(paths::kVenue, "");
        Write(paths::kSpecialCardFlag, "1");
        Write(paths::kReport, "");
        for (int place = 1; place <= kMemberNumberDigits; ++place)
            for (char digit = '0'; digit <= '9'; ++digit)
                Write(std::string(paths::kMemberDigit) + std::to_string(place) + paths::kMemberDigitValue
                        + digit + paths::kScript,
                    "");
    }

    // Does what is due and says when the next step is.
    Clock::time_point Step()
    {
        const auto now = Clock::now();
        switch (state_) {
        case State::Waiting:
            Write(paths::kGoSignal, words::kGo);
            state_ = State::Between;
            return now + settings_.leadIn;
        case State::Between:
            if (ordinal_ == kCardCount) {
                Write(paths::kCardCounter, std::to_string(kCardCount + 1));
                Write(paths::kGoSignal, "end");
                return Clock::time_point::max();
            }
            Write(paths::kReadingSignal, std::to_string(order_[static_cast<size_t>(ordinal_)]));
            state_ = State::Announced;
            return now + settings_.lead;
        case State::Announced: {
            ++ordinal_;
            Write(paths::kTakeCount, "0");
            Write(paths::kCardCounter, std::to_string(ordinal_));
            state_ = State::InPlay;
            // A middling opponent: about a quarter of the pace.
            std::lognormal_distribution<double> spread(0.0, 0.25);
            const double share = std::clamp(0.24 * spread(random_), 0.06, 0.9);
            return now
                + milliseconds(static_cast<long long>(share * static_cast<double>(settings_.pace.count())));
        }
        case State::InPlay:
            Write(paths::kTakeCount, "1");
            Write(paths::kReadingSignal, words::kNone);
            state_ = State::Between;
            return now + settings_.gap;
        }
        return Clock::time_point::max();
    }

private:
    enum class State { Waiting, Between, Announced, InPlay };

    void Write(const std::string& relative, const std::string& text)
    {
        const std::filesystem::path target = dir_ / relative;
        std::filesystem::create_directories(target.parent_path());
        const std::filesystem::path temporary = dir_ / ".writing";
        {
            std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
            file << text;
        }
        std::filesystem::permissions(temporary, std::filesystem::perms(0644));
        std::filesystem::rename(temporary, target);
    }

    const Settings& settings_;
    std::filesystem::path dir_;
    std::mt19937_64 random_;
    std::vector<int> order_;
    State state_ = State::Waiting;
    int ordinal_ = 0;
};

// ------------------------------------------------------------ main

double Percentile(std::vector<std::uint32_t>& values, double share)
{
    if (values.empty())
        return 0;
    const size_t at
        = std::min(values.size() - 1, static_cast<size_t>(share * static_cast<double>(values.size())));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
    return values[at] / 1000.0;
}

milliseconds ParseMillis(const std::string& text)
{
    // 300ms, 3s or plain milliseconds.
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    const std::string unit = end ? end : "";
    if (unit == "s")
        return milliseconds(static_cast<long long>(value * 1000));
    return milliseconds(static_cast<long long>(value));
}

// Microseconds on the monotonic clock, -1 when unset.
long long Micros(const std::optional<Clock::time_point>& at)
{
    if (!at)
        return -1;
    return std::chrono::duration_cast<std::chrono::microseconds>(at->time_since_epoch()).count();
}

// One line per card a player was shown: "player card reaction_ms shown
// press claim_sent claim_answered claim_answer free_sent free_answered
// taken_sent taken_answered" (times in microseconds on CLOCK_MONOTONIC).
bool WriteEvents(const std::string& file, const std::vector<Player>& players)
{
    std::ofstream out(file, std::ios::trunc);
    out << "# player card reaction_ms shown_us press_us claim_sent_us claim_answered_us claim_answer"
           " free_sent_us free_answered_us taken_sent_us taken_answered_us\n";
    for (const Player& p : players)
        for (int card = 1; card <= kCardCount; ++card) {
            const CardRace& r = p.races[static_cast<size_t>(card)];
            if (!r.shown)
                continue;
            out << p.index << ' ' << card << ' ' << r.reactionMs << ' ' << Micros(r.shown) << ' '
                << Micros(r.press) << ' ' << Micros(r.claimSent) << ' ' << Micros(r.claimAnswered) << ' '
                << r.claimAnswer << ' ' << Micros(r.freeSent) << ' ' << Micros(r.freeAnswered) << ' '
                << Micros(r.takenSent) << ' ' << Micros(r.takenAnswered) << '\n';
        }
    out.flush();
    return static_cast<bool>(out);
}

// "400", "200,400,600", "1s": the reaction times of --reaction.
std::vector<milliseconds> ParseReactions(const std::string& text)
{
    std::vector<milliseconds> times;
    std::istringstream list(text);
    std::string item;
    while (std::getline(list, item, ','))
        if (!item.empty())
            times.push_back(ParseMillis(item));
    return times;
}

void Usage()
{
    std::fprintf(stderr,
        "usage: players --port N [--host IPV4] [--root /karuta/] [--players N] [--press-share X]\n"
        "               [--reaction MS[,MS...]] [--events FILE]\n"
        "               [--min-pass MS] [--member DIGITS] [--seed N] [--give-up SECONDS]\n"
        "               [--cpu LABEL:PID[,PID...]]...\n"
        "               [--static DIR [--start-after D] [--lead-in D] [--lead D] [--pace D] [--gap D]]\n");
    std::exit(2);
}

} // namespace

int main(int argc, char** argv)
{
    Settings s;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                Usage();
            return argv[++i];
        };
        if (name == "--host")
            s.host = value();
        else if (name == "--port")
            s.port = std::atoi(value().c_str());
        else if (name == "--root")
            s.root = value();
        else if (name == "--players")
            s.players = std::atoi(value().c_str());
        else if (name == "--press-share")
            s.pressShare = std::atof(value().c_str());
        else if (name == "--reaction") {
            s.reactions = ParseReactions(value());
            if (s.reactions.empty()
                || std::any_of(
                    s.reactions.begin(), s.reactions.end(), [](milliseconds t) { return t.count() < 0; }))
                Usage();
        } else if (name == "--events")
            s.eventsFile = value();
        else if (name == "--min-pass")
            s.minPass = ParseMillis(value());
        else if (name == "--member")
            s.member = value();
        else if (name == "--seed")
            s.seed = std::strtoull(value().c_str(), nullptr, 10);
        else if (name == "--give-up")
            s.giveUp = std::chrono::seconds(std::atoi(value().c_str()));
        else if (name == "--cpu") {
            const std::string entry = value();
            const auto colon = entry.find(':');
            if (colon == std::string::npos)
                Usage();
            std::vector<int> pids;
            std::istringstream list(entry.substr(colon + 1));
            std::string pid;
            while (std::getline(list, pid, ','))
                if (!pid.empty())
                    pids.push_back(std::atoi(pid.c_str()));
            s.cpu.emplace_back(entry.substr(0, colon), pids);
        } else if (name == "--static")
            s.staticDir = value();
        else if (name == "--start-after")
            s.startAfter = ParseMillis(value());
        else if (name == "--lead-in")
            s.leadIn = ParseMillis(value());
        else if (name == "--lead")
            s.lead = ParseMillis(value());
        else if (name == "--pace")
            s.pace = ParseMillis(value());
        else if (name == "--gap")
            s.gap = ParseMillis(value());
        else
            Usage();
    }
    if (s.port <= 0 || s.players < 1 || s.member.size() != static_cast<size_t>(kMemberNumberDigits))
        Usage();

    // A descriptor per player and some.
    rlimit limit {};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);

    std::optional<StaticMatch> staticMatch;
    Loop loop(s);
    if (!s.staticDir.empty()) {
        staticMatch.emplace(s, s.seed ^ 0x5eed);
        loop.AtStatic([&] { return staticMatch->Step(); }, Clock::now() + s.startAfter);
    }
    std::vector<Task> tasks;
    tasks.reserve(loop.players().size());
    for (auto& p : loop.players())
        tasks.push_back(Play(loop, p));
    loop.Run(tasks);

    Figures& f = loop.figures();
    int sawAll = 0;
    std::vector<std::string> missed;
    for (const Player& p : loop.players()) {
        bool all = true;
        std::string gaps;
        for (int card = 1; card <= kCardCount + 1; ++card)
            if (!p.seen[static_cast<size_t>(card)]) {
                all = false;
                gaps += (gaps.empty() ? "" : ",") + std::to_string(card);
            }
        if (all)
            ++sawAll;
        else if (missed.size() < 5)
            missed.push_back("player " + std::to_string(p.index) + " missed " + gaps
                + (p.trouble.empty() ? "" : " (" + p.trouble + ")"));
    }
    std::uint64_t troubled = 0;
    for (const Player& p : loop.players())
        troubled += p.trouble.empty() ? 0 : 1;

    const double seconds = std::chrono::duration<double>(f.windowEnd - f.windowStart).count();
    const double cores = static_cast<double>(sysconf(_SC_NPROCESSORS_ONLN));
    std::printf(
        "players=%d window_s=%.1f requests=%llu failed=%llu rps=%.0f p50_ms=%.2f p99_ms=%.2f max_ms=%.2f",
        s.players, seconds, static_cast<unsigned long long>(f.requests),
        static_cast<unsigned long long>(f.failed),
        seconds > 0 ? static_cast<double>(f.requests) / seconds : 0.0, Percentile(f.answerMicros, 0.50),
        Percentile(f.answerMicros, 0.99), Percentile(f.answerMicros, 1.0));
    const auto& a = loop.cpuAtStart_;
    const auto& b = loop.cpuAtEnd_;
    for (size_t i = 0; i < s.cpu.size() && i < a.size() && i < b.size(); ++i) {
        const double used = b[i] - a[i];
        std::printf(" cpu_%s_ms_per_1000=%.2f cpu_%s_share=%.1f", s.cpu[i].first.c_str(),
            f.requests ? used * 1000.0 / static_cast<double>(f.requests) * 1000.0 : 0.0,
            s.cpu[i].first.c_str(), seconds > 0 ? 100.0 * used / seconds / cores : 0.0);
    }
    if (!a.empty() && a.size() == b.size())
        std::printf(
            " cpu_players_share=%.1f", seconds > 0 ? 100.0 * (b.back() - a.back()) / seconds / cores : 0.0);
    std::printf(" press_claims=%zu press_claim_p50_ms=%.1f press_claim_p99_ms=%.1f own_takes=%d saw_all=%d/%d"
                " troubled=%llu load_start=%s load_end=%s\n",
        f.pressToClaimMicros.size(), Percentile(f.pressToClaimMicros, 0.5),
        Percentile(f.pressToClaimMicros, 0.99), f.ownTakes, sawAll, s.players,
        static_cast<unsigned long long>(troubled), loop.loadAtStart_.c_str(), loop.loadAtEnd_.c_str());
    for (const auto& line : missed)
        std::printf("  %s\n", line.c_str());
    std::fflush(stdout);
    if (!s.eventsFile.empty() && !WriteEvents(s.eventsFile, loop.players())) {
        std::fprintf(stderr, "players: cannot write %s\n", s.eventsFile.c_str());
        return 1;
    }
    return sawAll == s.players ? 0 : 1;
}
