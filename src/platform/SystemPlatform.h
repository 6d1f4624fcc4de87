#pragma once

#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Http.h"
#include "platform/Mounts.h"
#include "platform/Sound.h"
#include "platform/StreamPlayer.h"

#include <memory>

namespace tsukikage {

// The services the client takes from the computer. Tests replace some of
// them with doubles.
struct Platform {
    std::unique_ptr<Http> http;
    std::unique_ptr<Clock> clock;
    std::unique_ptr<Mounts> mounts;
    std::unique_ptr<Dialogs> dialogs;
    std::unique_ptr<SoundCommands> sounds;
    std::unique_ptr<StreamPlayer> player;
};

class SystemClock final : public Clock {
public:
    double SecondsSinceMidnight() const override;
    int Weekday() const override;
    std::chrono::nanoseconds Monotonic() const override;
};

// Reads /proc/self/mountinfo.
class ProcMounts final : public Mounts {
public:
    std::vector<Mount> List() const override;
};

// Parses the text of a mountinfo file (see proc(5)).
std::vector<Mount> ParseMountInfo(const std::string& text);

class SystemDialogs final : public Dialogs {
public:
    void ShowMessage(const QString& text) override;
    void EndProgram() override;
};

// Every real service.
Platform MakeSystemPlatform();

} // namespace tsukikage
