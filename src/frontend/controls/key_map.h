// KeyMap: the user's remapping of PC keys and gamepad buttons onto CPC keys
// (the settings file's [keys] and [joystick] sections).
//
// A CPC key is a place in the keyboard matrix (chips/keyboard.h), named as
// its legend on the CPC 6128 says, in any letter case:
//
//   letters A-Z, digits 0-9, F0-F9 and "F." (the keypad's function keys),
//   SPACE RETURN ENTER (the keypad's) ESC TAB CAPSLOCK SHIFT CONTROL COPY
//   CLR DEL UP DOWN LEFT RIGHT, the symbols ^ - @ [ ] ; : \ / . , and the
//   joystick lines JOY0UP JOY0DOWN JOY0LEFT JOY0RIGHT JOY0FIRE1 JOY0FIRE2
//   (row 9) and JOY1UP ... JOY1FIRE2 (row 6, the lines of 6 5 R T F G)
//
// A PC key is named as pc_keys.h names it (RightAlt, Menu, Pad5 ...); the
// emulator's own keys (F1-F12, Pause, keypad + and -) cannot be remapped.
// A gamepad button is "buttonN", N from 0 (the first button); a remapped
// button presses its CPC key instead of its fire line, on every gamepad.
//
// A remapped key is its CPC key in both keyboard modes: positional, the key
// in that place; typing, the key acts as that CPC key for as long as it is
// held, and types no character of its own.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "frontend/host/pc_keys.h"

struct CpcKeyPlace {
  int8_t row = -1;  // -1: not remapped
  uint8_t bit = 0;
  bool mapped() const { return row >= 0; }
};

// The CPC key named (any letter case); false for a name that is none.
bool cpcKeyFromName(const std::string& name, CpcKeyPlace& place);

struct KeyMap {
  static constexpr int buttonCount = 32;
  std::array<CpcKeyPlace, pcKeyCount> keys{};
  std::array<CpcKeyPlace, buttonCount> buttons{};

  // One line of a section: "" when it was taken, else what is wrong with
  // it, as a sentence's end ("RightAltt is not a PC key ZUNO knows").
  std::string remapKey(const std::string& pcKey, const std::string& cpcKey);
  std::string remapButton(const std::string& button, const std::string& cpcKey);
  bool any() const;
};
