#pragma once
#include "core/Level.h" // the client's core: not one of the server's layers
#include "server/Top.h" // a layer reaching the top of server/: listed
#include "server/match/Round.h" // the server's ground reaching up to its matches: listed
