/*
 * Translates between keys and their names through one table indexed by the numeric value of PcKey.
 * Key to name is a direct index; name to key tries two aliases, then scans the table without
 * regard to letter case. Both directions rely on the table's order, which is checked at compile
 * time.
 */
#include "frontend/host/pc_keys.h"

#include <strings.h>

namespace {

// The key member serves just the order check; lookups go by position. The names are string
// literals, so pointers handed out stay valid for the whole run.
struct KeyEntry {
  PcKey key;
  const char* name;
};

// In PcKey order.
constexpr KeyEntry keys[pcKeyCount] = {
    {PcKey::None, "None"},
    {PcKey::Esc, "Esc"},
    {PcKey::F1, "F1"},
    {PcKey::F2, "F2"},
    {PcKey::F3, "F3"},
    {PcKey::F4, "F4"},
    {PcKey::F5, "F5"},
    {PcKey::F6, "F6"},
    {PcKey::F7, "F7"},
    {PcKey::F8, "F8"},
    {PcKey::F9, "F9"},
    {PcKey::F10, "F10"},
    {PcKey::F11, "F11"},
    {PcKey::F12, "F12"},
    {PcKey::PrintScreen, "PrintScreen"},
    {PcKey::ScrollLock, "ScrollLock"},
    {PcKey::Pause, "Pause"},
    {PcKey::Backquote, "Backquote"},
    {PcKey::Num1, "1"},
    {PcKey::Num2, "2"},
    {PcKey::Num3, "3"},
    {PcKey::Num4, "4"},
    {PcKey::Num5, "5"},
    {PcKey::Num6, "6"},
    {PcKey::Num7, "7"},
    {PcKey::Num8, "8"},
    {PcKey::Num9, "9"},
    {PcKey::Num0, "0"},
    {PcKey::Minus, "Minus"},
    {PcKey::Equals, "Equals"},
    {PcKey::Backspace, "Backspace"},
    {PcKey::Tab, "Tab"},
    {PcKey::Q, "Q"},
    {PcKey::W, "W"},
    {PcKey::E, "E"},
    {PcKey::R, "R"},
    {PcKey::T, "T"},
    {PcKey::Y, "Y"},
    {PcKey::U, "U"},
    {PcKey::I, "I"},
    {PcKey::O, "O"},
    {PcKey::P, "P"},
    {PcKey::OpenBracket, "OpenBracket"},
    {PcKey::CloseBracket, "CloseBracket"},
    {PcKey::Enter, "Return"},
    {PcKey::CapsLock, "CapsLock"},
    {PcKey::A, "A"},
    {PcKey::S, "S"},
    {PcKey::D, "D"},
    {PcKey::F, "F"},
    {PcKey::G, "G"},
    {PcKey::H, "H"},
    {PcKey::J, "J"},
    {PcKey::K, "K"},
    {PcKey::L, "L"},
    {PcKey::Semicolon, "Semicolon"},
    {PcKey::Apostrophe, "Apostrophe"},
    {PcKey::Backslash, "Backslash"},
    {PcKey::LeftShift, "LeftShift"},
    {PcKey::Backslash2, "Backslash2"},
    {PcKey::Z, "Z"},
    {PcKey::X, "X"},
    {PcKey::C, "C"},
    {PcKey::V, "V"},
    {PcKey::B, "B"},
    {PcKey::N, "N"},
    {PcKey::M, "M"},
    {PcKey::Comma, "Comma"},
    {PcKey::Stop, "Stop"},
    {PcKey::Slash, "Slash"},
    {PcKey::RightShift, "RightShift"},
    {PcKey::LeftCtrl, "LeftCtrl"},
    {PcKey::LeftWin, "LeftWin"},
    {PcKey::LeftAlt, "LeftAlt"},
    {PcKey::Space, "Space"},
    {PcKey::RightAlt, "RightAlt"},
    {PcKey::RightWin, "RightWin"},
    {PcKey::Menu, "Menu"},
    {PcKey::RightCtrl, "RightCtrl"},
    {PcKey::Insert, "Insert"},
    {PcKey::Home, "Home"},
    {PcKey::PageUp, "PageUp"},
    {PcKey::Delete, "Delete"},
    {PcKey::End, "End"},
    {PcKey::PageDown, "PageDown"},
    {PcKey::Up, "Up"},
    {PcKey::Left, "Left"},
    {PcKey::Down, "Down"},
    {PcKey::Right, "Right"},
    {PcKey::NumLock, "NumLock"},
    {PcKey::PadSlash, "PadSlash"},
    {PcKey::PadStar, "PadStar"},
    {PcKey::PadMinus, "PadMinus"},
    {PcKey::PadPlus, "PadPlus"},
    {PcKey::PadEnter, "PadEnter"},
    {PcKey::PadPoint, "PadPoint"},
    {PcKey::Pad0, "Pad0"},
    {PcKey::Pad1, "Pad1"},
    {PcKey::Pad2, "Pad2"},
    {PcKey::Pad3, "Pad3"},
    {PcKey::Pad4, "Pad4"},
    {PcKey::Pad5, "Pad5"},
    {PcKey::Pad6, "Pad6"},
    {PcKey::Pad7, "Pad7"},
    {PcKey::Pad8, "Pad8"},
    {PcKey::Pad9, "Pad9"},
};

// Swapping the F1 and F2 rows would put key 3 at index 2 and stop the build. A missing row does so
// too, as it leaves a zeroed entry, key None, at the end.
static_assert(inPcKeyOrder(keys), "the key table follows the PcKey order");

}  // namespace

const char* pcKeyName(PcKey key) {
  const int k = static_cast<int>(key);
  // PcKey is unsigned underneath, so k cannot be negative and the upper bound is enough: Count or
  // a value past it gives "None" instead of a read beyond the table.
  return k < pcKeyCount ? keys[k].name : "None";
}

PcKey pcKeyFromName(const char* name) {
  // The table calls this key "Return", so the scan alone would not find "Enter". The name must not
  // be null, as strcasecmp reads it at once.
  if (strcasecmp(name, "Enter") == 0) return PcKey::Enter;
  if (strcasecmp(name, "Escape") == 0) return PcKey::Esc;
  // Index 0 can be skipped because "None" falls through to the same result. Whole names are
  // compared, so "F1" does not stop at "F10", and "1" finds Num1, not Pad1.
  for (int k = 1; k < pcKeyCount; ++k)
    if (strcasecmp(name, keys[k].name) == 0) return static_cast<PcKey>(k);
  return PcKey::None;
}
