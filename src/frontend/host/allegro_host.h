// The Allegro 5 host: the CPC's picture in a resizable desktop window.
//
// The renderer draws 8-bit palette indexes into an 800x600 buffer; at each
// present the host turns them into pixels of a bitmap of the same size and
// draws that scaled to fit the window with its aspect kept (black bars
// where the shapes differ), sharp: nearest neighbour, so that at a whole
// multiple every CPC pixel is a block of equal PC pixels. Over the picture
// it draws the front end's overlay line and, while the disk motor runs, a
// small drive light in the picture's lower right corner.
//
// The 50 Hz tick comes from a thread of its own that only calls the tick
// handler. Keys, mouse buttons, joysticks coming and going and the window's
// events are taken in on the main thread by pollEvents(). The disk dialog is
// the desktop's own file dialog and message box (Allegro's native dialog
// addon). The sound is an audio stream of 16-bit stereo on Allegro's default
// mixer (Allegro's audio addon), fed whole fragments from a ring as sound is
// queued and, by a thread of its own, whenever the stream gives fragments
// back; where there is no sound device openAudio fails with the cause and
// the program runs silent. Only allegro_host.cpp includes Allegro.
#pragma once

#include <memory>
#include <string>

#include "frontend/host/host.h"

struct AllegroHostOptions {
  int scale = 1;            // the window starts at scale times 800x600
  bool fullScreen = false;  // start full screen
};

// Starts Allegro and its addons and returns the host; null, with the cause
// in error, when the library cannot be started. The window opens at the
// renderer's setGraphicsMode().
std::unique_ptr<Host> startAllegroHost(const AllegroHostOptions& options, std::string& error);

// A message that stops the program (or that the user must not miss) in the
// desktop's message box, for a program started from the desktop's menu,
// whose standard error nobody reads. Before the window opens too: Allegro
// is started for the box alone. Nothing without a display.
void showStopMessage(const std::string& heading, const std::string& text);
