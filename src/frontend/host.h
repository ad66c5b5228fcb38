// The host: everything the emulated machine needs from the outside world.
//
// The machine itself is plain C++. It reaches the PC only through this one
// interface: the 50 Hz tick, the state of the physical PC keys and the mouse
// buttons, an 800x600 frame buffer of 8-bit palette indexes with its palette,
// the keyboard lights, the window title, and the file selector and alert used
// by the disk dialog. The program runs on the Allegro host (allegro_host.cpp,
// the only file that includes <allegro.h>); tests and zuno-batch run on the
// headless host (headless_host.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/pc_keys.h"


// Keyboard light bits for Host::setLeds (the PC keyboard controller's order).
constexpr int ledScrollLock = 0x100;
constexpr int ledNumLock = 0x200;
constexpr int ledCapsLock = 0x400;

constexpr int screenWidth = 800;
constexpr int screenHeight = 600;

class Host {
public:
  virtual ~Host() = default;

  // The graphics library's identification string, for the log.
  virtual const char* libraryId() = 0;

  // Display: 800x600 with a 256-entry palette. screenLine(y) is the start of
  // the 800 palette indexes of screen line y; present() shows what they hold.
  virtual bool setGraphicsMode() = 0;
  virtual bool setTextMode() = 0;
  virtual void setColour(int index, int red, int green, int blue) = 0;  // levels 0-63
  virtual uint8_t* screenLine(int y) = 0;
  virtual void clearScreen(uint8_t colour) = 0;
  virtual void present() = 0;

  // The 50 Hz tick: handler runs 50 times a second outside the main loop.
  // idle() is called by the main loop while it waits for a tick.
  virtual bool installTick(void (*handler)()) = 0;
  virtual void removeTick() = 0;
  virtual void idle() = 0;

  // Keyboard and mouse.
  virtual void installKeyboard() = 0;
  virtual bool keyDown(PcKey key) = 0;
  virtual void installMouse() = 0;
  virtual int mouseButtons() = 0;  // bit 0 left, bit 1 right
  virtual void setMouseRange(int x1, int y1, int x2, int y2) = 0;
  // The window's close button was used (the program quits as with F10).
  virtual bool closeRequested() = 0;

  // Keyboard lights (led* bits) and the window title.
  virtual void setLeds(int leds) = 0;
  virtual void setTitle(const char* title) = 0;

  // Dialogs, drawn in the palette entries given to setDialogColours.
  virtual void setDialogColours(int foreground, int background) = 0;
  // Lets the user choose a file; path holds the starting path and receives
  // the choice (at most size - 1 characters). False when cancelled.
  virtual bool fileSelect(const char* title, char* path, std::size_t size,
                          const char* extensions) = 0;
  // Returns 1 or 2 for the button chosen.
  virtual int alert(const char* line1, const char* line2, const char* line3,
                    const char* button1, const char* button2, int key1, int key2) = 0;
};

// The host the machine runs on; set once by the program, the batch runner or a test.
Host& host();
void setHost(Host* h);
