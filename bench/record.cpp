// What keeping the player's own record costs the match on its own thread:
// every call the match makes into the recorder for one card (the card comes
// up, its reading plays and sounds, a fault and a claim, the card ends and
// is written in its own transaction), timed card by card over 20 whole
// matches of 44 cards into a fresh database in a temporary folder. Prints
// the median, the 99th percentile and the worst per card in ms, and the
// same for the card-end write alone, and for the match's end, where the
// write-ahead log is checkpointed (no card is in play then). The match must lose less than 1 ms a
// card to it.
#include "record/MatchRecord.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace tsukikage;
using Steady = std::chrono::steady_clock;

namespace {

double Ms(Steady::duration span)
{
    return std::chrono::duration<double, std::milli>(span).count();
}

void Print(const char* what, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const auto at
        = [&](double share) { return ms[std::min(ms.size() - 1, size_t(share * double(ms.size())))]; };
    std::printf("%-28s median %.3f ms   p99 %.3f ms   worst %.3f ms   (%zu)\n", what, at(0.5), at(0.99),
        ms.back(), ms.size());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("record.sqlite"));
    constexpr int kMatches = 20;
    constexpr int kCards = 44;
    std::vector<double> perCard, cardEnd, matchEnd;
    {
        SqliteMatchRecorder recorder(file);
        if (!recorder.IsOpen()) {
            std::fprintf(stderr, "bench/record: cannot open %s\n", qPrintable(file));
            return 1;
        }
        using namespace std::chrono_literals;
        std::chrono::nanoseconds now = 1s;
        for (int match = 0; match < kMatches; ++match) {
            recorder.MatchStarted({ QStringLiteral("2026/12/13"), QStringLiteral("19:30:00"),
                                      QStringLiteral("A"), QStringLiteral("g1") },
                now);
            for (int card = 1; card <= kCards; ++card) {
                now += 4s;
                const auto start = Steady::now();
                recorder.ReadingPlayed(now);
                recorder.CardStarted(card, card, now + 100ms);
                recorder.ReadingSoundStarted(now + 150ms);
                recorder.Pressed(card % 44 + 1, true, now + 400ms);
                recorder.Pressed(card, false, now + 900ms);
                const auto written = Steady::now();
                recorder.CardEnded(
                    card % 3 ? MatchRecorder::Outcome::OwnTake : MatchRecorder::Outcome::OtherTake, now + 1s);
                const auto end = Steady::now();
                perCard.push_back(Ms(end - start));
                cardEnd.push_back(Ms(end - written));
            }
            const auto ending = Steady::now();
            recorder.MatchEnded(MatchRecorder::End::Results, now);
            matchEnd.push_back(Ms(Steady::now() - ending));
            recorder.Results(30, 1, 3);
        }
    }
    std::printf("recording on the match's thread (database %s)\n", qPrintable(file));
    Print("every call of one card", perCard);
    Print("the card's write alone", cardEnd);
    Print("the match's end (checkpoint)", matchEnd);
    return 0;
}
