#include "support/TestClient.h"

#include "app/Windows.h"
#include "platform/CurlHttp.h"
#include "platform/QtSound.h"

namespace tsukikage::test {

TestClient MakeTestClient(const TestClientOptions& options)
{
    TestClient result;
    Platform platform;
    platform.http = std::make_unique<CurlHttp>();
    auto clock = std::make_unique<FakeClock>(options.clockRate);
    auto mounts = std::make_unique<FakeMounts>();
    auto dialogs = std::make_unique<RecordingDialogs>();
    result.clock = clock.get();
    result.mounts = mounts.get();
    result.dialogs = dialogs.get();
    platform.clock = std::move(clock);
    platform.mounts = std::move(mounts);
    platform.dialogs = std::move(dialogs);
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
