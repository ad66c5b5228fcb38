/*
 * Keeps the one current host for the whole program and translates between PC keys and their names.
 * The two lookups share one table, so a name from pcKeyName reads back as the same key.
 */
#include "frontend/host.h"

#include <strings.h>

namespace {

Host* currentHost = nullptr;

// Indexed by the PcKey value, so the order must follow that enum; a missing entry would leave a
// null pointer for strcasecmp.
const char* const keyNames[pcKeyCount] = {
  "None",
  "Esc", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
  "PrintScreen", "ScrollLock", "Pause",
  "Backquote", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0",
  "Minus", "Equals", "Backspace",
  "Tab", "Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "OpenBracket", "CloseBracket", "Return",
  "CapsLock", "A", "S", "D", "F", "G", "H", "J", "K", "L", "Semicolon", "Apostrophe", "Backslash",
  "LeftShift", "Backslash2", "Z", "X", "C", "V", "B", "N", "M", "Comma", "Stop", "Slash", "RightShift",
  "LeftCtrl", "LeftWin", "LeftAlt", "Space", "RightAlt", "RightWin", "Menu", "RightCtrl",
  "Insert", "Home", "PageUp", "Delete", "End", "PageDown",
  "Up", "Left", "Down", "Right",
  "NumLock", "PadSlash", "PadStar", "PadMinus", "PadPlus", "PadEnter", "PadPoint",
  "Pad0", "Pad1", "Pad2", "Pad3", "Pad4", "Pad5", "Pad6", "Pad7", "Pad8", "Pad9",
};

}  // namespace

// setHost must have been called with a live host before this, as the pointer starts null and is
// not checked.
Host& host() { return *currentHost; }
void setHost(Host* h) { currentHost = h; }

const char* pcKeyName(PcKey key) {
  int k = static_cast<int>(key);
  return k < pcKeyCount ? keyNames[k] : "None";
}

PcKey pcKeyFromName(const char* name) {
  // Aliases: the table calls these keys "Return" and "Esc". Case is ignored, and an unknown name
  // gives None.
  if (strcasecmp(name, "Enter") == 0) return PcKey::Enter;
  if (strcasecmp(name, "Escape") == 0) return PcKey::Esc;
  for (int k = 1; k < pcKeyCount; ++k)
    if (strcasecmp(name, keyNames[k]) == 0) return static_cast<PcKey>(k);
  return PcKey::None;
}
