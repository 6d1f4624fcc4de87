// Prints what a poll costs on loopback: FetchText through the client's fetch
// layer against raw libcurl with a fresh handle per request (a client that
// reconnects every time) and with one reused handle (the floor), plus the
// CPU time a two-second WaitHundredths uses.
#include "net/Fetch.h"
#include "core/Client.h"
#include "support/ScriptedServer.h"
#include "support/TestClient.h"
#include "util/Wait.h"

#include <QCoreApplication>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

using namespace tsukikage;
using namespace tsukikage::test;

namespace {

// libcurl write callback that claims every byte as consumed, so the transfer goes on and the body
// is dropped; returning less than size * count would make libcurl end the transfer with an error.
size_t Discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

// Times each call on the steady clock and returns the middle of the sorted times: with 2000 rounds
// that is element 1000, the upper of the two middle values. rounds must be above zero.
double MedianMicros(int rounds, const std::function<void()>& once)
{
    std::vector<double> times;
    times.reserve(rounds);
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        once();
        times.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The options are set again on every call, so the same function serves a fresh handle and a reused
// one.
void RawGet(CURL* curl, const std::string& url)
{
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Discard);
    curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_perform(curl);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = 2000;
    ScriptedServer server;
    server.SetText("/nbr.txt", "12");
    const std::string url = server.Root() + "nbr.txt";

    auto t = MakeTestClient({ .server = &server });
    const double layer = MedianMicros(rounds, [&] { FetchText(*t, QStringLiteral("nbr.txt")); });

    // Init and cleanup run inside the timed call, so every round pays for setting up a new
    // connection.
    const double fresh = MedianMicros(rounds, [&] {
        CURL* curl = curl_easy_init();
        RawGet(curl, url);
        curl_easy_cleanup(curl);
    });

    // One handle for all rounds lets libcurl keep its connection between performs, so each round
    // pays for the request alone.
    CURL* reused = curl_easy_init();
    const double floor = MedianMicros(rounds, [&] { RawGet(reused, url); });
    curl_easy_cleanup(reused);

    // std::clock counts this process's CPU time, while the steady clock counts elapsed time; a
    // wait that sleeps shows far less CPU than wall time.
    const std::clock_t cpuBefore = std::clock();
    const auto wallBefore = std::chrono::steady_clock::now();
    WaitHundredths(*t, 200);
    const double cpu = double(std::clock() - cpuBefore) / CLOCKS_PER_SEC;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();

    std::printf("FetchText (fetch layer, kept connection)   median %8.1f us\n", layer);
    std::printf("raw libcurl, fresh handle per request      median %8.1f us\n", fresh);
    std::printf("raw libcurl, one reused handle (floor)     median %8.1f us\n", floor);
    std::printf("fetch layer / floor                        %8.2f x\n", layer / floor);
    std::printf("fresh handle / fetch layer                 %8.2f x\n", fresh / layer);
    std::printf("WaitHundredths(200): %.3f s wall, %.4f s CPU\n", wall, cpu);
    return 0;
}
