// The cost on the players' polling path of noting who asked (the admin's
// "connected" list): ClientActivity::Note per request, beside the poll's own
// work for "nbr.txt" (Match::CardCounter), each called from several threads
// at once by 500 addresses, as a full room of players polls. Prints ns per
// call for both.
#include "server/base/ClientActivity.h"
#include "server/match/Match.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace tsukikage::server;

namespace {

constexpr int kAddresses = 500;
constexpr int kCallsPerThread = 2'000'000;

template <typename Call> double NanosPerCall(int threads, Call call)
{
    std::vector<std::string> addresses;
    for (int i = 0; i < kAddresses; ++i)
        addresses.push_back("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256));
    std::atomic<bool> go { false };
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < kCallsPerThread; ++i)
                call(addresses[(i * 7 + t * 13) % kAddresses]);
        });
    }
    const auto start = std::chrono::steady_clock::now();
    go = true;
    for (auto& worker : workers)
        worker.join();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count())
        / (static_cast<double>(kCallsPerThread) * threads);
}

} // namespace

int main()
{
    const SystemServerClock clock;
    ClientActivity activity(clock);
    Match match(MatchTiming {}, {}, clock, 1);
    std::printf("threads  note (ns/call)  nbr.txt answer (ns/call)\n");
    for (const int threads : { 1, 2, 4 }) {
        const double note = NanosPerCall(threads, [&](const std::string& client) { activity.Note(client); });
        const double poll = NanosPerCall(threads, [&](const std::string&) {
            const std::string counter = match.CardCounter();
            if (counter.empty())
                std::abort();
        });
        std::printf("%7d  %14.1f  %24.1f\n", threads, note, poll);
    }
    return 0;
}
