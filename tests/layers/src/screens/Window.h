#pragma once
#include "core/Level.h" // downward: allowed
