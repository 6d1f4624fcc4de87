#include "match/ReadingAudio.h"

#include "core/Client.h"
#include "core/Protocol.h"
#include "core/Text.h"
#include "net/Fetch.h"
#include "screens/MainWindow.h"
#include "util/Sound.h"
#include "util/Wait.h"

namespace tsukikage {

namespace {

// Polls the signal once; on a change stops the player and starts the new
// recording. Whether a recording was started.
bool FollowReadingSignal(Client& c)
{
    MatchState& m = c.match;
    // A failed read keeps the signal read before: the reading goes on.
    if (const auto signal = FetchReadingSignal(c))
        m.ReadingSignal = *signal;
    m.ReadingCode = TrimBlanks(m.ReadingSignal);
    if (m.ReadingCode == m.LastReadingCode)
        return false;
    m.LastReadingCode = m.ReadingCode;
    StreamPlayer& player = c.player();
    player.Stop();
    if (m.ReadingSignal == kNoReading) {
        c.recorder().ReadingStopped(c.clock().Monotonic());
        return false;
    }

    QString recording;
    if (m.ReadingCode == QLatin1String("1"))
        recording = QLatin1String(paths::kRecording) + QLatin1String(paths::kRecordingType);
    else if (m.ReadingCode > QLatin1String("1"))
        recording = QLatin1String(paths::kRecording) + m.ReadingCode + QLatin1String(paths::kRecordingType);
    else {
        // Sorts before "1" (an empty signal, "0"): silence.
        c.recorder().ReadingStopped(c.clock().Monotonic());
        return false;
    }
    player.SetAutoStart(false);
    player.SetVolume(80);
    player.SetUrl(ReadingAudioUrl(c, recording));
    // The record times each card's reaction from the reading's first sound.
    c.recorder().ReadingPlayed(c.clock().Monotonic());
    player.SetFirstSoundHandler([&c] { c.recorder().ReadingSoundStarted(c.clock().Monotonic()); });
    player.Play();
    return true;
}

} // namespace

void ReadingAudioStep(Client& c, double pauseHundredths)
{
    if (FollowReadingSignal(c))
        WaitHundredths(c, pauseHundredths);
}

void ReadingAudioTick(Client& c)
{
    MainWindow& main = c.window<MainWindow>();
    main.HoldReadingSignal();
    // After a recording starts the next poll comes 50 hundredths later: by
    // a later restart, not a wait here, which would hold every wait this
    // tick interrupted (a join's waits for "go" among them).
    const bool started = FollowReadingSignal(c);
    main.PollReadingSignalAfter(std::chrono::milliseconds(started ? 500 : 0));
}

void PlayLocalReading(Client& c)
{
    if (!c.match.ReadingSoundFile.isEmpty())
        PlaySoundFile(c, c.match.ReadingSoundFile);
}

} // namespace tsukikage
