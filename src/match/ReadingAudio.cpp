#include "match/ReadingAudio.h"

#include "core/Client.h"
#include "core/Text.h"
#include "net/Fetch.h"
#include "screens/MainWindow.h"
#include "util/Sound.h"
#include "util/Wait.h"

namespace tsukikage {

void ReadingAudioStep(Client& c, double pauseHundredths)
{
    FetchReadingSignal(c);
    MatchState& m = c.match;
    m.ReadingCode = TrimBlanks(c.answers.ReadingSignal);
    if (m.ReadingCode == m.LastReadingCode)
        return;
    m.LastReadingCode = m.ReadingCode;
    StreamPlayer& player = c.player();
    player.Stop();
    if (c.answers.ReadingSignal == kNoReading)
        return;

    QString recording;
    if (m.ReadingCode == QLatin1String("1"))
        recording = QStringLiteral("rcod.mp3");
    else if (m.ReadingCode > QLatin1String("1"))
        recording = QStringLiteral("rcod") + m.ReadingCode + QStringLiteral(".mp3");
    else
        return; // sorts before "1" (an empty signal, "0"): silence
    player.SetAutoStart(false);
    player.SetVolume(80);
    player.SetUrl(ReadingAudioUrl(c, recording));
    player.Play();
    WaitHundredths(c, pauseHundredths);
}

void ReadingAudioTick(Client& c)
{
    MainWindow& main = c.mainWindow();
    main.ReadingSignalTimer.stop();
    ReadingAudioStep(c, 50);
    main.ReadingSignalTimer.start();
}

void PlayLocalReading(Client& c)
{
    if (!c.match.ReadingSoundFile.isEmpty())
        PlaySoundFile(c, c.match.ReadingSoundFile);
}

} // namespace tsukikage
