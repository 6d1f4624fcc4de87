#pragma once
#include "server/base/Stamp.h" // downward: allowed
