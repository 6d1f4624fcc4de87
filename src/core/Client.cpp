/*
 * Client keeps the platform services, the options, the window host and a recorder. A NoRecord
 * stands in whenever no real recorder is set, so recorder() always has an object to call and a
 * match can report each card without checking.
 */
#include "core/Client.h"

#include "core/Protocol.h"

namespace tsukikage {

namespace {

// The recorder of a client that keeps no record.
class NoRecord final : public MatchRecorder {
public:
    // Empty, the value that means no database is kept; every other call does nothing.
    QString DatabaseFile() const override { return {}; }
    void MatchStarted(const MatchFacts&, Moment) override { }
    void ReadingPlayed(Moment) override { }
    void ReadingStopped(Moment) override { }
    void ReadingSoundStarted(Moment) override { }
    void CardStarted(int, int, Moment) override { }
    void Pressed(int, bool, Moment) override { }
    void CardEnded(Outcome, Moment) override { }
    void MatchEnded(End, Moment) override { }
    void Results(int, int, int) override { }
};

} // namespace

Client::Client(Platform platform, ClientOptions options)
    : platform_(std::move(platform))
    , options_(std::move(options))
    , recorder_(std::make_unique<NoRecord>())
{
}

Client::~Client()
{
    // Windows go before the services they may use.
    screens_.reset();
    // Released after the windows, which may still call it while they are torn down.
    recorder_.reset();
}

void Client::SetRecorder(std::unique_ptr<MatchRecorder> recorder)
{
    // Passing null puts NoRecord back rather than leaving recorder() to dereference nothing.
    recorder_ = recorder ? std::move(recorder) : std::make_unique<NoRecord>();
}

void Client::SetScreens(std::unique_ptr<ScreenHost> screens)
{
    screens_ = std::move(screens);
}

QString Client::StateFile() const
{
    // An AppFolder of "/app" gives "/app/120.rmt".
    return session.AppFolder + QLatin1Char('/') + QLatin1String(kStateFileName);
}

} // namespace tsukikage
