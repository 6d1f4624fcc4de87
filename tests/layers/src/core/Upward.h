#pragma once
#include "core/Level.h"
#include "screens/Window.h" // the core reaching up to the screens: listed
