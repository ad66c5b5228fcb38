/*
 * Turns pairs of names into matrix places and stores them in two arrays, one indexed by PC key and
 * one by button number. Both remap methods check the PC side first, then look the CPC name up in
 * one shared table, and write only when both are good, so a refused line leaves any earlier
 * mapping as it was. An empty string means success. The arrays take effect only once
 * KeyboardInput::setKeyMap has copied them.
 */
#include "frontend/controls/key_map.h"

#include <strings.h>

#include "frontend/controls/controls.h"

namespace {

// Several names may share a place: "6" and "JOY1UP" are both row 6, bit 0. The names themselves
// must stay unique regardless of case, since the lookup stops at the first match.
struct NamedKey {
  const char* name;
  int8_t row;
  uint8_t bit;
};

// The matrix of chips/keyboard.h, row by row.
constexpr NamedKey cpcKeys[] = {
    {"UP", 0, 0},       {"RIGHT", 0, 1},     {"DOWN", 0, 2},      {"F9", 0, 3},        {"F6", 0, 4},
    {"F3", 0, 5},       {"ENTER", 0, 6},     {"F.", 0, 7},        {"LEFT", 1, 0},      {"COPY", 1, 1},
    {"F7", 1, 2},       {"F8", 1, 3},        {"F5", 1, 4},        {"F1", 1, 5},        {"F2", 1, 6},
    {"F0", 1, 7},       {"CLR", 2, 0},       {"[", 2, 1},         {"RETURN", 2, 2},    {"]", 2, 3},
    {"F4", 2, 4},       {"SHIFT", 2, 5},     {"\\", 2, 6},        {"CONTROL", 2, 7},   {"^", 3, 0},
    {"-", 3, 1},        {"@", 3, 2},         {"P", 3, 3},         {";", 3, 4},         {":", 3, 5},
    {"/", 3, 6},        {".", 3, 7},         {"0", 4, 0},         {"9", 4, 1},         {"O", 4, 2},
    {"I", 4, 3},        {"L", 4, 4},         {"K", 4, 5},         {"M", 4, 6},         {",", 4, 7},
    {"8", 5, 0},        {"7", 5, 1},         {"U", 5, 2},         {"Y", 5, 3},         {"H", 5, 4},
    {"J", 5, 5},        {"N", 5, 6},         {"SPACE", 5, 7},     {"6", 6, 0},         {"5", 6, 1},
    {"R", 6, 2},        {"T", 6, 3},         {"G", 6, 4},         {"F", 6, 5},         {"B", 6, 6},
    {"V", 6, 7},        {"4", 7, 0},         {"3", 7, 1},         {"E", 7, 2},         {"W", 7, 3},
    {"S", 7, 4},        {"D", 7, 5},         {"C", 7, 6},         {"X", 7, 7},         {"1", 8, 0},
    {"2", 8, 1},        {"ESC", 8, 2},       {"Q", 8, 3},         {"TAB", 8, 4},       {"A", 8, 5},
    {"CAPSLOCK", 8, 6}, {"Z", 8, 7},         {"JOY0UP", 9, 0},    {"JOY0DOWN", 9, 1},  {"JOY0LEFT", 9, 2},
    {"JOY0RIGHT", 9, 3}, {"JOY0FIRE2", 9, 4}, {"JOY0FIRE1", 9, 5}, {"DEL", 9, 7},      {"JOY1UP", 6, 0},
    {"JOY1DOWN", 6, 1}, {"JOY1LEFT", 6, 2},  {"JOY1RIGHT", 6, 3}, {"JOY1FIRE2", 6, 4}, {"JOY1FIRE1", 6, 5},
};

}  // namespace

// On failure place is left untouched.
bool cpcKeyFromName(const std::string& name, CpcKeyPlace& place) {
  for (const NamedKey& k : cpcKeys)
    if (strcasecmp(name.c_str(), k.name) == 0) {
      place = {k.row, k.bit};
      return true;
    }
  return false;
}

std::string KeyMap::remapKey(const std::string& pcKey, const std::string& cpcKey) {
  const PcKey key = pcKeyFromName(pcKey.c_str());
  if (key == PcKey::None) return "\"" + pcKey + "\" is not a PC key ZUNO knows (names as RightAlt, Menu, Pad5, Q)";
  // setKeyMap ignores a mapping on a control key, so accepting one here would report success and
  // change nothing.
  if (isControlKey(key)) return pcKey + " is one of the emulator's own keys and cannot be remapped";
  CpcKeyPlace place;
  if (!cpcKeyFromName(cpcKey, place))
    return "\"" + cpcKey + "\" is not a CPC key (names as COPY, SPACE, CLR, F0, JOY0FIRE1, A)";
  // A later line for the same PC key replaces the earlier one.
  keys[static_cast<std::size_t>(key)] = place;
  return "";
}

std::string KeyMap::remapButton(const std::string& button, const std::string& cpcKey) {
  // One or two digits must follow the prefix, which also keeps std::stoi from throwing: "button"
  // and "button-1" fail here, "button07" gives 7, and "button32" passes but fails the range check
  // below.
  const bool named = button.size() > 6 && button.size() <= 8 && strncasecmp(button.c_str(), "button", 6) == 0 &&
                     button.find_first_not_of("0123456789", 6) == std::string::npos;
  const int number = named ? std::stoi(button.substr(6)) : -1;
  if (number < 0 || number >= buttonCount)
    return "\"" + button + "\" is not a gamepad button (button0 to button" + std::to_string(buttonCount - 1) + ")";
  CpcKeyPlace place;
  if (!cpcKeyFromName(cpcKey, place))
    return "\"" + cpcKey + "\" is not a CPC key (names as COPY, SPACE, CLR, F0, JOY0FIRE1, A)";
  buttons[static_cast<std::size_t>(number)] = place;
  return "";
}

// True as soon as one key or button has a place; row 0 counts, as only negative rows mean
// unmapped.
bool KeyMap::any() const {
  for (const CpcKeyPlace& p : keys)
    if (p.mapped()) return true;
  for (const CpcKeyPlace& p : buttons)
    if (p.mapped()) return true;
  return false;
}
