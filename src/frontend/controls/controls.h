// Controls: the emulator's own keys and mouse buttons.
//
// The emulator's own controls are function keys and mouse buttons; each
// press counts once, however short, when its key or button goes down (the
// keyboard unit, keyboard_input.h, reads them from the host's events):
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
//   Ctrl+F10 record the sound into WAV/ (again: stop)     Ctrl+F12 help
//
// and the drives' and the tape's switches, and the expansion ROMs:
//
//   Shift+F1 / Shift+F2  write-protect drive A / B on/off
//   Ctrl+F11             the tape's blocks, to wind to one
//   Shift+F3             fast-forward the tape to its next block
//   Shift+F4             an expansion ROM (its file and its slot)
//   Shift+F12            start / stop a video recording into VIDEO/
//   Shift+F11            start / stop an input recording into REC/
//
// A Ctrl+F key does only its own action (not the F key's), and the Ctrl
// held for it is kept from the CPC until it is let go. F1 and F2 with left
// Alt (the CPC's Copy key) and the mouse buttons with it do nothing. A
// control's own key never reaches the CPC.
#pragma once

#include <bitset>
#include <cstdint>

#include "frontend/host/pc_keys.h"

// The controls pressed together act in this order (quit ends the set there).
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
  sound,
  saveSnapshot,
  loadSnapshot,
  blankDiskA,
  blankDiskB,
  screenshot,
  chooseTape,
  tapeRewind,
  tapePlay,
  tapeEject,
  fastLoading,
  typingMode,
  paste,
  insertAndRun,
  help,
  debugger,
  // The drives' write-protect switches and the tape's blocks.
  protectA,
  protectB,
  tapeBlocks,
  tapeNextBlock,
  expansionRoms,   // Shift+F4: an expansion ROM fitted
  rewind,          // Shift+F7 (held): time runs backwards
  videoRecording,  // Shift+F12: a video recording started or stopped
  recordInput,     // Shift+F11: an input recording into REC/ started or stopped
  recordSound,     // Ctrl+F10: the window's sound into a WAV file, on/off
  count
};

class ControlSet {
public:
  bool operator[](Control c) const { return bits[static_cast<std::size_t>(c)]; }
  void set(Control c) { bits.set(static_cast<std::size_t>(c)); }
  void clear(Control c) { bits.reset(static_cast<std::size_t>(c)); }
  bool any() const { return bits.any(); }

private:
  std::bitset<static_cast<std::size_t>(Control::count)> bits;
};

// The emulator's keys in one paragraph, as --help and the help key show them.
const char* controlKeysSummary();

// Whether a PC key is one of the emulator's controls (it never reaches the CPC).
bool isControlKey(PcKey key);
// The control a press of key makes with the modifiers held (false: none,
// as for F1 with left Alt); combination tells a Ctrl+F key.
bool controlOfKey(PcKey key, bool ctrl, bool shift, bool alt, Control& control, bool& combination);
