// The physical PC keys, listed once, and each key's name (as zuno-batch's
// --key step and the tests name it). Hosts map their own key codes to these;
// which CPC key each presses is the keyboard unit's (controls/cpc_layout.h).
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

// Whether a table indexed by key (entries with a `key` member) lists every
// key in PcKey order: for the tables' static_asserts.
template <class Entry>
constexpr bool inPcKeyOrder(const Entry (&table)[pcKeyCount]) {
  for (int k = 0; k < pcKeyCount; ++k)
    if (static_cast<int>(table[k].key) != k) return false;
  return true;
}

// The key's name ("F1", "Esc", "Return", "Up", "Pause", "PadPlus", ...);
// pcKeyFromName accepts any letter case (and "Enter", "Escape") and returns
// PcKey::None for an unknown name.
const char* pcKeyName(PcKey key);
PcKey pcKeyFromName(const char* name);
