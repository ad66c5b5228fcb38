// Controls: the PC's keys, mouse buttons and gamepads as the emulator and the
// CPC see them, once per 50 Hz tick.
//
// The emulator's own controls are function keys and mouse buttons; poll()
// tells which of them were used at this tick (a key counts once per press):
//
//   F1 / left button     disk for drive A      F7    save a snapshot
//   F2 / right button    disk for drive B      F8    load a snapshot
//   F3   speed limiter                         F9    blank disk (Shift: drive B)
//   F4   scan lines      F5 reset              F10 / close button   quit
//   F6   sound           F11 full screen       F12   save the picture
//   Print Screen  draw rule   keypad - / +  frame skip   Pause  pause
//
// and with Ctrl:
//
//   Ctrl+F1  choose a tape     Ctrl+F4  eject the tape    Ctrl+F7  paste
//   Ctrl+F2  PLAY / STOP       Ctrl+F5  fast loading      Ctrl+F8  insert and run
//   Ctrl+F3  rewind            Ctrl+F6  typing mode       Ctrl+F9  debugger
//                                                         Ctrl+F12 help
//
// A Ctrl+F key does only its own action (not the F key's), and the Ctrl
// held for it is kept from the CPC until it is let go.
// F1 and F2 with left Alt (the CPC's Copy key) stay with the CPC. A key or
// mouse button that is down when a dialog or alert closes went down for the
// dialog: it is ignored, by the controls and the CPC alike, until it has
// been seen up. The CPC's keyboard matrix is rebuilt from the keys held and
// the first two gamepads (joystick.h). A key that went down since the last
// scan stays down in the matrix until the firmware has read its row in two
// frames (its scan and its debounce), even when it was let go before the
// scan: quick presses are never lost on a busy PC.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

#include "frontend/host/pc_keys.h"

class Keyboard;

// The F keys that make the emulator's Ctrl combinations.
inline constexpr PcKey ctrlCombinationKeys[] = {PcKey::F1, PcKey::F2, PcKey::F3, PcKey::F4, PcKey::F5,
                                                PcKey::F6, PcKey::F7, PcKey::F8, PcKey::F9, PcKey::F12};

enum class Control : uint8_t {
  diskA,
  diskB,
  speedLimit,
  scanLines,
  reset,
  quit,
  drawRule,
  skipLess,
  skipMore,
  pause,
  fullScreen,
  screenshot,
  sound,
  saveSnapshot,
  loadSnapshot,
  blankDiskA,
  blankDiskB,
  chooseTape,
  tapePlay,
  tapeRewind,
  tapeEject,
  fastLoading,
  typingMode,
  paste,
  insertAndRun,
  help,
  debugger,
  count
};

class ControlSet {
public:
  bool operator[](Control c) const { return bits[static_cast<std::size_t>(c)]; }
  void set(Control c) { bits.set(static_cast<std::size_t>(c)); }
  bool any() const { return bits.any(); }

private:
  std::bitset<static_cast<std::size_t>(Control::count)> bits;
};

// The emulator's keys in one paragraph, as --help and the help key show them.
const char* controlKeysSummary();

// Rebuilds the CPC keyboard matrix from the PC keys held on the host, every
// key as the host reports it (Controls::scanKeys also leaves out keys held
// over a dialog and adds the joysticks).
void scanKeyboard(Keyboard& keyboard);

class Controls {
public:
  // The controls used at this tick.
  ControlSet poll();
  // Every watched key counted as up (as at start-up).
  void forget();

  // Input as the machine and the controls see it (held-over input ignored).
  bool keyDown(PcKey key);
  int mouseButtons();
  // What is down now went down for a dialog: ignored until released.
  void ignoreHeldInput();
  // The CPC keyboard matrix from the keys held and the joysticks.
  void scanKeys(Keyboard& keyboard);
  // Typing mode (the default): a key that types a character presses the
  // CPC key and Shift that make that character, whatever the desktop's
  // layout, for as long as it is held; the keypad and the keys that type
  // nothing (arrows, Return, Shift, Ctrl ...) keep their places, and Caps
  // Lock stays the PC's. Off: every key presses the CPC key in its place
  // (pc_keys.h), as games that use keys by place want.
  bool typingMode() const { return typing; }
  void setTypingMode(bool on) { typing = on; }
  // The rows the firmware had read when scanKeys last rebuilt the matrix
  // (bit n: row n), for what presses keys after it (the typist).
  uint16_t rowsReadAtLastScan() const { return lastRowsRead; }

private:
  static constexpr int watchedCount = 16;
  bool typing = true;
  uint8_t keyPressed[watchedCount] = {};
  uint8_t keyHeld[watchedCount] = {};
  std::array<bool, pcKeyCount> ignoredUntilUp{};
  int ignoredButtons = 0;
  // Per key: frames in which the firmware must still read its row before a
  // press that went down since the last scan may be let go.
  std::array<uint8_t, pcKeyCount> heldForReads{};
  uint16_t lastRowsRead = 0;
};
