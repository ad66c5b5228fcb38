// The physical PC keys, listed once: each key's name (as zuno-batch's --key
// step and the tests name it) and the CPC key it presses, as a position in
// the CPC keyboard matrix (chips/keyboard.h), by position on the keyboard
// rather than by legend. Hosts map their own key codes to these.
#pragma once

#include <cstdint>

// Physical PC keys, named by their US legends.
enum class PcKey : uint8_t {
  None = 0,
  Esc,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  PrintScreen,
  ScrollLock,
  Pause,
  Backquote,
  Num1,
  Num2,
  Num3,
  Num4,
  Num5,
  Num6,
  Num7,
  Num8,
  Num9,
  Num0,
  Minus,
  Equals,
  Backspace,
  Tab,
  Q,
  W,
  E,
  R,
  T,
  Y,
  U,
  I,
  O,
  P,
  OpenBracket,
  CloseBracket,
  Enter,
  CapsLock,
  A,
  S,
  D,
  F,
  G,
  H,
  J,
  K,
  L,
  Semicolon,
  Apostrophe,
  Backslash,
  LeftShift,
  Backslash2,
  Z,
  X,
  C,
  V,
  B,
  N,
  M,
  Comma,
  Stop,
  Slash,
  RightShift,
  LeftCtrl,
  LeftWin,
  LeftAlt,
  Space,
  RightAlt,
  RightWin,
  Menu,
  RightCtrl,
  Insert,
  Home,
  PageUp,
  Delete,
  End,
  PageDown,
  Up,
  Left,
  Down,
  Right,
  NumLock,
  PadSlash,
  PadStar,
  PadMinus,
  PadPlus,
  PadEnter,
  PadPoint,
  Pad0,
  Pad1,
  Pad2,
  Pad3,
  Pad4,
  Pad5,
  Pad6,
  Pad7,
  Pad8,
  Pad9,
  Count
};
constexpr int pcKeyCount = static_cast<int>(PcKey::Count);

// The key's name ("F1", "Esc", "Return", "Up", "Pause", "PadPlus", ...);
// pcKeyFromName accepts any letter case (and "Enter", "Escape") and returns
// PcKey::None for an unknown name.
const char* pcKeyName(PcKey key);
PcKey pcKeyFromName(const char* name);

// The CPC key a PC key presses: row 0-9 and bit 0-7 of the matrix; false
// for a key that presses none (the emulator's own keys, for instance).
bool cpcKeyOf(PcKey key, int& row, int& bit);
// The PC key that presses the CPC key at row / bit (the first in the
// table where several do); PcKey::None outside the matrix.
PcKey pcKeyForMatrix(int row, int bit);
