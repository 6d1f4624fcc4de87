/*
 * Builds a test client whose platform services are doubles and keeps raw pointers to them, so the
 * test can steer the doubles after the client owns them. HTTP is real curl wrapped in TimedHttp,
 * which advances the fake clock by the round trip, half before the request and the rest after it.
 * Both TimedHttp and TestClient hold the round trip through one shared_ptr, so a test that changes
 * it changes every later request.
 */
#include "support/TestClient.h"

#include "app/Windows.h"
#include "platform/CurlHttp.h"
#include "platform/QtSound.h"

namespace tsukikage::test {

namespace {

// The client's HTTP, each request taking its round trip on the test clock.
class TimedHttp final : public Http {
public:
    TimedHttp(
        std::unique_ptr<Http> http, FakeClock& clock, std::shared_ptr<std::chrono::nanoseconds> roundTrip)
        : http_(std::move(http))
        , clock_(clock)
        , roundTrip_(std::move(roundTrip))
    {
    }

    std::optional<std::string> Get(const std::string& url) override
    {
        // Integer halving puts any remainder after the request: a round trip of 101 ns passes 50
        // ns before and 51 ns after, 101 ns in all.
        const auto half = *roundTrip_ / 2;
        clock_.Pass(half);
        auto answer = http_->Get(url);
        clock_.Pass(*roundTrip_ - half);
        return answer;
    }

    bool Download(const std::string& url, const std::string& path) override
    {
        const auto half = *roundTrip_ / 2;
        clock_.Pass(half);
        const bool stored = http_->Download(url, path);
        clock_.Pass(*roundTrip_ - half);
        return stored;
    }

    // These two calls pass straight through and take no clock time.
    bool TrustAlso(const std::string& pemFile) override { return http_->TrustAlso(pemFile); }
    void SetRequestWait(RequestWait* wait) override { http_->SetRequestWait(wait); }

private:
    std::unique_ptr<Http> http_;
    FakeClock& clock_;
    std::shared_ptr<std::chrono::nanoseconds> roundTrip_;
};

} // namespace

TestClient MakeTestClient(const TestClientOptions& options)
{
    TestClient result;
    Platform platform;
    auto clock = std::make_unique<FakeClock>();
    result.roundTrip = std::make_shared<std::chrono::nanoseconds>(options.roundTrip);
    platform.http = std::make_unique<TimedHttp>(std::make_unique<CurlHttp>(), *clock, result.roundTrip);
    auto mounts = std::make_unique<FakeMounts>();
    auto dialogs = std::make_unique<RecordingDialogs>();
    // The raw pointers are taken before the unique_ptrs are moved into the platform, since the
    // locals are empty after the move.
    result.clock = clock.get();
    result.mounts = mounts.get();
    result.dialogs = dialogs.get();
    platform.clock = std::move(clock);
    platform.mounts = std::move(mounts);
    platform.dialogs = std::move(dialogs);
    // With real sounds, result.sounds stays null.
    if (options.realSounds) {
        platform.sounds = std::make_unique<QtSoundCommands>();
    } else {
        auto sounds = std::make_unique<RecordingSounds>();
        result.sounds = sounds.get();
        platform.sounds = std::move(sounds);
    }
    auto player = std::make_unique<RecordingStreamPlayer>();
    result.player = player.get();
    platform.player = std::move(player);
    result.client = MakeClient(std::move(platform), options.client);
    if (options.server)
        result.client->session.ServerRoot = QString::fromStdString(options.server->Root());
    return result;
}

} // namespace tsukikage::test
