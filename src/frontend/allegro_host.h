// The Allegro 4.4 host: an 800x600 window with 256 colours, the 50 Hz timer,
// the keyboard and mouse, the keyboard lights and Allegro's own file selector
// and alert. Only allegro_host.cpp includes <allegro.h>.
#pragma once

#include <memory>

#include "frontend/host.h"

// Initialises Allegro (allegro_init) and returns the host, or null when the
// library cannot be started.
std::unique_ptr<Host> startAllegroHost();
