#pragma once
#include "screens/Window.h" // the core reaching up to the screens: listed
#include "core/Level.h"
