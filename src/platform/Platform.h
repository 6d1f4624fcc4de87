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

} // namespace tsukikage
