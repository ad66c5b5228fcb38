// The host: everything the emulated machine needs from the outside world.
//
// The machine itself is plain C++. It reaches the PC only through this one
// interface: the 50 Hz tick, the input as a stream of events (the physical
// PC keys going down and up, the characters they type, the mouse buttons and
// the joysticks), an 800x600 frame buffer of 8-bit palette
// indexes with its palette, a line of text over the picture, a panel of
// text over all of it (the debugger), the keyboard
// lights (shown as a drive light), the window title and full screen, the
// desktop's file dialogs (open and save) and the message box used by the
// disk dialog, and a sound device. The program
// runs on the Allegro 5 host (allegro_host.cpp, the only file that includes
// Allegro); tests and zuno-batch run on the headless host (headless_host.h).
// There is no host of the program as a whole: whoever makes one (the window
// program, zuno-batch, a test, a benchmark) hands it to the parts that use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/host/input_event.h"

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
  // the 800 palette indexes of screen line y; present() shows what they hold
  // (the host turns the indexes into pixels and scales them to its window).
  virtual bool setGraphicsMode() = 0;
  virtual bool setTextMode() = 0;
  // Palette entry index = red, green and blue levels 0-255; colourLevels
  // reads an entry back as it was set (0, 0, 0: never set). setColour takes
  // levels 0-63 (the classic CPC's colours), scaled as 63 -> 255, 32 -> 130.
  virtual void setColourLevels(int index, uint8_t red, uint8_t green, uint8_t blue) = 0;
  virtual void colourLevels(int index, uint8_t levels[3]) const = 0;
  void setColour(int index, int red, int green, int blue) {
    setColourLevels(index, sixBitLevel(red), sixBitLevel(green), sixBitLevel(blue));
  }
  static uint8_t sixBitLevel(int v) {
    v = v < 0 ? 0 : v > 63 ? 63 : v;
    return static_cast<uint8_t>((v * 255 + 31) / 63);
  }
  virtual uint8_t* screenLine(int y) = 0;
  virtual void clearScreen(uint8_t colour) = 0;
  virtual void present() = 0;

  // One line of text shown over the picture until it is replaced; "" shows
  // none. The front end decides what it says and for how long.
  virtual void setOverlay(const char* text) = 0;
  // A panel of text over the whole picture (the debugger): lines in the
  // host's fixed 8x8 font on a dark ground, panelColumns by panelRows at
  // 800x600, scaled with the picture; the span given (a line, its first
  // column and length) is drawn highlighted. No lines: no panel.
  struct PanelSpan {
    int row = -1, column = 0, length = 0;
  };
  static constexpr int panelColumns = 100;
  static constexpr int panelRows = 75;
  virtual void setPanel(const std::vector<std::string>& lines, PanelSpan highlight) = 0;
  // Switches the window between full screen and its size before; returns
  // whether it is full screen now.
  virtual bool toggleFullScreen() = 0;

  // The 50 Hz tick: handler runs 50 times a second outside the main loop.
  // idle() is called by the main loop while it waits for a tick.
  virtual bool installTick(void (*handler)()) = 0;
  virtual void removeTick() = 0;
  virtual void idle() = 0;
  // Takes in what happened since the last call (keys, characters, buttons,
  // joysticks coming and going, the window resized or uncovered); called at
  // every tick step, before the input is looked at.
  virtual void pollEvents() = 0;

  // Input: the keyboard, the mouse and the joysticks as one ordered stream
  // of events (input_event.h), each stamped with the PC's time. nextInput
  // takes the oldest event gathered by pollEvents (false: none left). The
  // front end's keyboard unit (controls/keyboard_input.h) is their only
  // reader; nothing else looks at a key.
  virtual void installKeyboard() = 0;
  virtual void installMouse() = 0;
  virtual bool nextInput(InputEvent& event) = 0;
  // The PC's time now, in seconds, on the clock of the events.
  virtual double inputTime() = 0;
  // The window's close button was used (the program quits as with F10).
  virtual bool closeRequested() = 0;

  // The desktop's clipboard as text (UTF-8); false when it holds none.
  virtual bool clipboardText(std::string& text) = 0;

  // Keyboard lights (led* bits; Scroll Lock is the disk motor, which the
  // window also shows as a drive light) and the window title.
  virtual void setLeds(int leds) = 0;
  virtual void setTitle(const char* title) = 0;

  // Dialogs. The colours are palette entries for hosts that draw their own
  // dialogs; the desktop's dialogs keep the desktop's colours.
  virtual void setDialogColours(int foreground, int background) = 0;
  // Lets the user choose a file, starting at start (a folder ending in '/',
  // or a file); patterns like "*.[dD][sS][kK]", separated by ';'. False
  // when cancelled.
  virtual bool fileSelect(const char* title, const std::string& start, const char* patterns, std::string& chosen) = 0;
  // Asks for the name of a file to be made (the desktop's save dialog),
  // starting as fileSelect does. False when cancelled. The name chosen may
  // be that of a file that exists: the caller decides what to do then.
  virtual bool fileSave(const char* title, const std::string& start, const char* patterns, std::string& chosen) = 0;
  // Returns 1 or 2 for the button chosen (2 when the box is closed).
  virtual int alert(const char* line1, const char* line2, const char* line3, const char* button1, const char* button2,
                    int key1, int key2) = 0;
  // Asks for one of a few choices (the expansion ROM dialog's slot): a
  // message box with a button for each choice and Cancel. The index of the
  // choice taken, or -1 when cancelled or closed.
  virtual int choose(const char* title, const char* question, const std::vector<std::string>& choices) = 0;

  // Sound: a stream of interleaved 16-bit stereo frames (left, right) that
  // the device plays at its own pace. openAudio starts the device and gives
  // its rate in frames per second; false, with the cause in words, when
  // there is none. audioQueued is the number of frames written but not yet
  // played; queueAudio appends frames (those the host has no room for are
  // dropped). closeAudio stops the device; what is queued is not played.
  // audioDryOuts counts the times since openAudio that the device found
  // nothing queued when it needed sound and played silence instead.
  virtual bool openAudio(int& rate, std::string& why) = 0;
  virtual std::size_t audioQueued() = 0;
  virtual uint64_t audioDryOuts() = 0;
  virtual void queueAudio(const int16_t* frames, std::size_t count) = 0;
  virtual void closeAudio() = 0;
};
