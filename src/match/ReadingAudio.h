#pragma once

namespace tsukikage {

class Client;

// The reader's recording: the server names the current one in its reading
// signal ("no": silence, "1": rcod.mp3, a later value N: rcodN.mp3 below
// "freeOne/"), and every client streams it when the signal changes.

// Polls the signal once; on a change stops the player and starts the new
// recording (auto-start off, volume 80), then waits `pauseHundredths`.
void ReadingAudioStep(Client& c, double pauseHundredths);

// ReadingSignalTimer: one poll, the timer off while it runs; after a
// recording starts the timer comes back 50 hundredths later.
void ReadingAudioTick(Client& c);

// Venue mode: the card's own recording from the local folder "音声".
void PlayLocalReading(Client& c);

} // namespace tsukikage
