#pragma once

namespace tsukikage {

class Client;

// Lets more than n hundredths of a second pass while the event loop runs:
// paints, timer ticks and clicks are handled inside the wait (each to its
// end). Pending events are handled at least once, even for n = 0. The CPU
// stays idle; elapsed time is measured on the monotonic clock, so midnight
// or a change of the time of day cannot break it.
void WaitHundredths(Client& c, double n);

} // namespace tsukikage
