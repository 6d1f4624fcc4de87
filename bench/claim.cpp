// How long a player's press on the right card takes to reach the server:
// from a mouse press posted to Qt's event queue (as the window system would
// deliver it, at a random moment of the claim wait) to the arrival of
// "busy2/count.php" at a loopback server. Whole matches are played, once
// with a server that answers at once and once with 30 ms added to every
// answer; prints the median and the worst, in ms and as a multiple of the
// server's answer time, and how many requests the client started between a
// press and its claim (the loop's structure allows one: the rest of the pass
// in which the press arrived). On a virtual machine a 30 ms sleep of the
// server now and then lasts 80 ms or more; the requests counted show whether
// a slow claim was the loop's doing or the machine's.
#include "app/Startup.h"
#include "core/Client.h"
#include "core/StateFile.h"
#include "match/Entry.h"
#include "net/ServerTextCodec.h"
#include "screens/MainScreen.h"
#include "screens/MainWindow.h"
#include "support/Controls.h"
#include "support/Installation.h"
#include "support/ScriptedServer.h"
#include "support/TestClient.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

using namespace tsukikage;
using namespace tsukikage::test;
using SteadyClock = std::chrono::steady_clock;

namespace {

// The server side: card k is in play until its claim arrives; every claim
// wins. The first "busy2/count.dat" of a card tells that the client waits for
// a take, and hands the card to the presser.
class ClaimServer {
public:
    ClaimServer(ScriptedServer& server, std::chrono::milliseconds delay)
    {
        const auto answer = [delay](std::string body) {
            ScriptedServer::Answer a;
            a.body = std::move(body);
            a.delay = delay;
            return a;
        };
        for (const char* path : { "/busyvoice/count.dat", "//rest.txt", "/jikoku.txt", "/rmt01/count.php",
                 "/rmt01/count.dat", "/kaijou.txt", "/start.dat", "/saikoro.txt", "/saikoro2.txt", "/001.txt",
                 "//moji.txt", "/busy3/count.php", "/yakuhuda.dat", "/report.txt", "/nicka/mbrnbr1set0.php",
                 "/nicka/mbrnbr2set0.php", "/nicka/mbrnbr3set0.php", "/nicka/mbrnbr4set0.php",
                 "/nicka/mbrnbr5set7.php" }) {
            std::string body;
            const std::string p = path;
            if (p == "/busyvoice/count.dat")
                body = "no";
            else if (p == "//rest.txt")
                body = "0";
            else if (p == "/jikoku.txt")
                body = "A";
            else if (p == "/start.dat")
                body = "Onn";
            else if (p == "/001.txt")
                body = "go";
            else if (p == "/saikoro.txt" || p == "/saikoro2.txt") {
                body = ",";
                for (int i = 1; i <= 44; ++i)
                    body += std::to_string(i) + ",";
            } else if (p == "/rmt01/count.dat")
                body = "1";
            server.SetAnswer(path, answer(body));
        }
        server.SetCallback("/nbr.txt", [this, answer](const auto&) {
            std::lock_guard lock(mutex_);
            return answer(std::to_string(card_));
        });
        server.SetCallback("/busy2/count.dat", [this, answer](const auto&) {
            {
                std::lock_guard lock(mutex_);
                if (waitingCard_ != card_) {
                    waitingCard_ = card_;
                    changed_.notify_all();
                }
            }
            return answer("0");
        });
        server.SetCallback("/busy2/count.php", [this, answer](const auto&) {
            std::lock_guard lock(mutex_);
            arrivals_.push_back(SteadyClock::now());
            ++card_;
            return answer("1");
        });
    }

    void Reset()
    {
        std::lock_guard lock(mutex_);
        card_ = 1;
        waitingCard_ = 0;
    }

    // Blocks until the client waits for the take of a new card; 0 at stop.
    int NextWaitingCard(int after, const std::atomic<bool>& stop)
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(30), [&] { return waitingCard_ != after || stop; });
        return stop ? 0 : waitingCard_;
    }

    std::vector<SteadyClock::time_point> Arrivals()
    {
        std::lock_guard lock(mutex_);
        return arrivals_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int card_ = 1;
    int waitingCard_ = 0;
    std::vector<SteadyClock::time_point> arrivals_;
};

struct Figures {
    double median = 0;
    double p90 = 0;
    double worst = 0;
    size_t presses = 0;
    std::vector<double> slowest;
    std::map<int, int> requestsBetween; // requests started between a press and its claim -> presses
};

Figures Run(std::chrono::milliseconds delay, int matches)
{
    ScriptedServer server;
    ClaimServer claims(server, delay);
    server.SetText("/serial/g1/youbi.txt", "1234567");
    server.SetText("/serial/g1/jikoku.txt", "A");
    server.SetText("/cgi-bin/json", R"({"st": 1700000000})");
    server.SetText("/yotei.txt", "19:30:00");
    server.SetText("/serial/g1/naiyou.txt", "");
    server.SetText("//restart.dat", "0");

    QTemporaryDir folder;
    // The client's waits end at once on the test clock: only the path from a
    // press to its request counts.
    TestClient t = MakeTestClient({ .client = { .programFolder = folder.path() } });
    const QString stateFile
        = PrepareInstallation(folder.path(), QString::fromStdString(server.Root()), QStringLiteral("g1"));
    if (stateFile.isEmpty()
        || WriteNicknameRecord(stateFile, QStringLiteral("00007"), EncodeServerText(QStringLiteral("測")))
            != StateFileError::None
        || !SplashLoad(*t)) {
        std::fprintf(stderr, "claim: cannot start the client\n");
        return {};
    }
    MainWindow& main = t->window<MainWindow>();
    SetMainTimers(main, false);

    // The presser: a random moment into each card's claim wait, a press on
    // the card's slot (slot i holds card i) posted from outside the GUI thread.
    std::atomic<bool> stop { false };
    std::mutex pressesMutex;
    std::vector<SteadyClock::time_point> presses;
    std::thread presser([&] {
        std::mt19937 random(7);
        std::uniform_int_distribution<int> after(
            0, static_cast<int>(std::max<long>(delay.count(), 1) * 2000));
        int card = 0;
        while ((card = claims.NextWaitingCard(card, stop)) > 0) {
            if (card > 44)
                continue;
            std::this_thread::sleep_for(std::chrono::microseconds(after(random)));
            const QPointF at(5, 5);
            {
                std::lock_guard lock(pressesMutex);
                presses.push_back(SteadyClock::now());
            }
            QCoreApplication::postEvent(Control<PictureBox>(main, "BoardSlots", card),
                new QMouseEvent(QEvent::MouseButtonPress, at,
                    Control<PictureBox>(main, "BoardSlots", card)->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier));
        }
    });

    for (int m = 0; m < matches; ++m) {
        claims.Reset();
        JoinMatch(*t);
        SetMainTimers(main, false);
    }
    stop = true;
    presser.join();

    const auto arrivals = claims.Arrivals();
    const auto log = server.Requests();
    std::vector<double> latencies;
    for (size_t i = 0; i < std::min(presses.size(), arrivals.size()); ++i)
        latencies.push_back(std::chrono::duration<double, std::milli>(arrivals[i] - presses[i]).count());
    std::sort(latencies.begin(), latencies.end());
    Figures figures;
    figures.presses = latencies.size();
    for (size_t i = 0; i < std::min(presses.size(), arrivals.size()); ++i) {
        // The claim itself is logged just before its arrival is noted: not counted.
        int between = -1;
        for (const auto& request : log)
            between += request.time > presses[i] && request.time < arrivals[i] ? 1 : 0;
        ++figures.requestsBetween[between];
    }
    if (!latencies.empty()) {
        figures.median = latencies[latencies.size() / 2];
        figures.p90 = latencies[latencies.size() * 9 / 10];
        for (size_t i = latencies.size() > 6 ? latencies.size() - 6 : 0; i < latencies.size(); ++i)
            figures.slowest.push_back(latencies[i]);
        figures.worst = latencies.back();
    }
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    ScreenArguments arguments(argc, argv);
    QApplication app(arguments.argc(), arguments.argv());
    const int matches = 5; // 220 presses
    std::printf("press to claim request (%d matches of 44 cards)\n", matches);
    for (const auto delay : { std::chrono::milliseconds(0), std::chrono::milliseconds(30) }) {
        const Figures f = Run(delay, matches);
        if (delay.count() == 0) {
            std::printf("  server answers at once: %zu presses, median %.2f ms, p90 %.2f ms, worst %.2f ms\n",
                f.presses, f.median, f.p90, f.worst);
        } else {
            const double d = static_cast<double>(delay.count());
            std::printf("  server answers after %lld ms: %zu presses, median %.1f ms (%.2f x), p90 %.1f ms "
                        "(%.2f x), worst %.1f ms (%.2f x)\n",
                static_cast<long long>(delay.count()), f.presses, f.median, f.median / d, f.p90, f.p90 / d,
                f.worst, f.worst / d);
        }
        std::printf("    other requests started between a press and its claim:");
        for (const auto& [requests, count] : f.requestsBetween)
            std::printf(" %d (%d presses)", requests, count);
        std::printf("\n");
        std::printf("    slowest:");
        for (const double ms : f.slowest)
            std::printf(" %.1f", ms);
        std::printf(" ms\n");
    }
    return 0;
}
