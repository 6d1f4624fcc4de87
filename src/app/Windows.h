#pragma once

#include "core/Client.h"

#include <memory>

namespace tsukikage {

// A client whose windows are made on first use and wired to the operations:
// every click, press and timer tick of a window reaches its operation here.
std::unique_ptr<Client> MakeClient(Platform platform, ClientOptions options = {});

} // namespace tsukikage
