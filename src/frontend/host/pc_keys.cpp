#include "frontend/host/pc_keys.h"

#include <strings.h>

namespace {

struct KeyEntry {
  PcKey key;
  const char* name;
  int8_t row;  // CPC matrix row, -1: no CPC key
  uint8_t bit;
};

// In PcKey order. Where several PC keys press one CPC key (Shift, Control,
// Esc), the first is the one pcKeyForMatrix names.
constexpr KeyEntry keys[pcKeyCount] = {
    {PcKey::None, "None", -1, 0},
    {PcKey::Esc, "Esc", 8, 2},
    {PcKey::F1, "F1", -1, 0},
    {PcKey::F2, "F2", -1, 0},
    {PcKey::F3, "F3", -1, 0},
    {PcKey::F4, "F4", -1, 0},
    {PcKey::F5, "F5", -1, 0},
    {PcKey::F6, "F6", -1, 0},
    {PcKey::F7, "F7", -1, 0},
    {PcKey::F8, "F8", -1, 0},
    {PcKey::F9, "F9", -1, 0},
    {PcKey::F10, "F10", -1, 0},
    {PcKey::F11, "F11", -1, 0},
    {PcKey::F12, "F12", -1, 0},
    {PcKey::PrintScreen, "PrintScreen", 9, 6},
    {PcKey::ScrollLock, "ScrollLock", 9, 0},
    {PcKey::Pause, "Pause", -1, 0},
    {PcKey::Backquote, "Backquote", 8, 2},
    {PcKey::Num1, "1", 8, 0},
    {PcKey::Num2, "2", 8, 1},
    {PcKey::Num3, "3", 7, 1},
    {PcKey::Num4, "4", 7, 0},
    {PcKey::Num5, "5", 6, 1},
    {PcKey::Num6, "6", 6, 0},
    {PcKey::Num7, "7", 5, 1},
    {PcKey::Num8, "8", 5, 0},
    {PcKey::Num9, "9", 4, 1},
    {PcKey::Num0, "0", 4, 0},
    {PcKey::Minus, "Minus", 3, 1},
    {PcKey::Equals, "Equals", 3, 0},
    {PcKey::Backspace, "Backspace", 9, 7},
    {PcKey::Tab, "Tab", 8, 4},
    {PcKey::Q, "Q", 8, 3},
    {PcKey::W, "W", 7, 3},
    {PcKey::E, "E", 7, 2},
    {PcKey::R, "R", 6, 2},
    {PcKey::T, "T", 6, 3},
    {PcKey::Y, "Y", 5, 3},
    {PcKey::U, "U", 5, 2},
    {PcKey::I, "I", 4, 3},
    {PcKey::O, "O", 4, 2},
    {PcKey::P, "P", 3, 3},
    {PcKey::OpenBracket, "OpenBracket", 3, 2},
    {PcKey::CloseBracket, "CloseBracket", 2, 1},
    {PcKey::Enter, "Return", 2, 2},
    {PcKey::CapsLock, "CapsLock", 8, 6},
    {PcKey::A, "A", 8, 5},
    {PcKey::S, "S", 7, 4},
    {PcKey::D, "D", 7, 5},
    {PcKey::F, "F", 6, 5},
    {PcKey::G, "G", 6, 4},
    {PcKey::H, "H", 5, 4},
    {PcKey::J, "J", 5, 5},
    {PcKey::K, "K", 4, 5},
    {PcKey::L, "L", 4, 4},
    {PcKey::Semicolon, "Semicolon", 3, 5},
    {PcKey::Apostrophe, "Apostrophe", 3, 4},
    {PcKey::Backslash, "Backslash", 2, 3},
    {PcKey::LeftShift, "LeftShift", 2, 5},
    {PcKey::Backslash2, "Backslash2", 2, 6},
    {PcKey::Z, "Z", 8, 7},
    {PcKey::X, "X", 7, 7},
    {PcKey::C, "C", 7, 6},
    {PcKey::V, "V", 6, 7},
    {PcKey::B, "B", 6, 6},
    {PcKey::N, "N", 5, 6},
    {PcKey::M, "M", 4, 6},
    {PcKey::Comma, "Comma", 4, 7},
    {PcKey::Stop, "Stop", 3, 7},
    {PcKey::Slash, "Slash", 3, 6},
    {PcKey::RightShift, "RightShift", 2, 5},
    {PcKey::LeftCtrl, "LeftCtrl", 2, 7},
    {PcKey::LeftWin, "LeftWin", -1, 0},
    {PcKey::LeftAlt, "LeftAlt", 1, 1},
    {PcKey::Space, "Space", 5, 7},
    {PcKey::RightAlt, "RightAlt", -1, 0},
    {PcKey::RightWin, "RightWin", -1, 0},
    {PcKey::Menu, "Menu", -1, 0},
    {PcKey::RightCtrl, "RightCtrl", 2, 7},
    {PcKey::Insert, "Insert", 9, 2},
    {PcKey::Home, "Home", 9, 4},
    {PcKey::PageUp, "PageUp", 9, 3},
    {PcKey::Delete, "Delete", 2, 0},
    {PcKey::End, "End", 9, 1},
    {PcKey::PageDown, "PageDown", 9, 5},
    {PcKey::Up, "Up", 0, 0},
    {PcKey::Left, "Left", 1, 0},
    {PcKey::Down, "Down", 0, 2},
    {PcKey::Right, "Right", 0, 1},
    {PcKey::NumLock, "NumLock", -1, 0},
    {PcKey::PadSlash, "PadSlash", -1, 0},
    {PcKey::PadStar, "PadStar", -1, 0},
    {PcKey::PadMinus, "PadMinus", -1, 0},
    {PcKey::PadPlus, "PadPlus", -1, 0},
    {PcKey::PadEnter, "PadEnter", 0, 6},
    {PcKey::PadPoint, "PadPoint", 0, 7},
    {PcKey::Pad0, "Pad0", 1, 7},
    {PcKey::Pad1, "Pad1", 1, 5},
    {PcKey::Pad2, "Pad2", 1, 6},
    {PcKey::Pad3, "Pad3", 0, 5},
    {PcKey::Pad4, "Pad4", 2, 4},
    {PcKey::Pad5, "Pad5", 1, 4},
    {PcKey::Pad6, "Pad6", 0, 4},
    {PcKey::Pad7, "Pad7", 1, 2},
    {PcKey::Pad8, "Pad8", 1, 3},
    {PcKey::Pad9, "Pad9", 0, 3},
};

constexpr bool inPcKeyOrder() {
  for (int k = 0; k < pcKeyCount; ++k)
    if (static_cast<int>(keys[k].key) != k) return false;
  return true;
}
static_assert(inPcKeyOrder(), "the key table follows the PcKey order");

}  // namespace

const char* pcKeyName(PcKey key) {
  const int k = static_cast<int>(key);
  return k < pcKeyCount ? keys[k].name : "None";
}

PcKey pcKeyFromName(const char* name) {
  if (strcasecmp(name, "Enter") == 0) return PcKey::Enter;
  if (strcasecmp(name, "Escape") == 0) return PcKey::Esc;
  for (int k = 1; k < pcKeyCount; ++k)
    if (strcasecmp(name, keys[k].name) == 0) return static_cast<PcKey>(k);
  return PcKey::None;
}

bool cpcKeyOf(PcKey key, int& row, int& bit) {
  const int k = static_cast<int>(key);
  if (k >= pcKeyCount || keys[k].row < 0) return false;
  row = keys[k].row;
  bit = keys[k].bit;
  return true;
}

PcKey pcKeyForMatrix(int row, int bit) {
  for (const KeyEntry& entry : keys)
    if (entry.row >= 0 && entry.row == row && entry.bit == bit) return entry.key;
  return PcKey::None;
}
