#pragma once
#include "server/match/Round.h" // the top of server/ includes any layer
