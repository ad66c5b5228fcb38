/*
 * Finds the stroke for a character in stages: letters and digits by offset into a table, a few
 * characters by switch, control codes by range, then the other symbols by a linear scan. The
 * switch must come before the range, because tab, newline and carriage return (9, 10, 13) lie
 * within 1-26 and would otherwise become Control with I, J and M. What matches nothing falls
 * through to the default stroke.
 */
#include "frontend/controls/cpc_chars.h"

namespace {

// Letters a-z and digits 0-9 by key number.
constexpr int8_t letterKeys[26] = {69, 54, 62, 61, 58, 53, 52, 44, 35, 45, 37, 36, 38,
                                   46, 34, 27, 67, 50, 60, 51, 42, 55, 59, 63, 43, 71};
// Starts at 0, so the digit's value is the index: '7' gives 41, row 5 bit 1.
constexpr int8_t digitKeys[10] = {32, 64, 65, 57, 56, 49, 48, 41, 40, 33};

// The other printable ASCII characters: the key and whether Shift is held.
struct Symbol {
  char c;
  int8_t key;
  bool shift;
};
constexpr Symbol symbols[] = {
    {' ', 47, false},  {'!', 64, true},  {'"', 65, true},  {'#', 57, true},  {'$', 56, true},  {'%', 49, true},
    {'&', 48, true},   {'\'', 41, true}, {'(', 40, true},  {')', 33, true},  {'*', 29, true},  {'+', 28, true},
    {',', 39, false},  {'-', 25, false}, {'.', 31, false}, {'/', 30, false}, {':', 29, false}, {';', 28, false},
    {'<', 39, true},   {'=', 25, true},  {'>', 31, true},  {'?', 30, true},  {'@', 26, false}, {'[', 17, false},
    {'\\', 22, false}, {']', 19, false}, {'^', 24, false}, {'_', 32, true},  {'`', 22, true},  {'{', 17, true},
    {'|', 26, true},   {'}', 19, true},
};

}  // namespace

CpcStroke cpcStrokeFor(char32_t c) {
  if (c >= U'a' && c <= U'z') return {letterKeys[c - U'a'], false, false};
  if (c >= U'A' && c <= U'Z') return {letterKeys[c - U'A'], true, false};
  if (c >= U'0' && c <= U'9') return {digitKeys[c - U'0'], false, false};
  switch (c) {
    case U'\n':
    case U'\r': return {cpcReturnKey, false, false};
    case U'\t': return {68, false, false};
    case 0x1B: return {66, false, false};
    case 0x7F: return {79, false, false};
    case 0xA3: return {24, true, false};  // the pound sign
    default: break;
  }
  // The other control codes are Control with the letter: Control-A is 1.
  if (c >= 1 && c <= 26) return {letterKeys[c - 1], false, true};
  // Zero and characters beyond ASCII, such as an accented letter, match no entry here.
  for (const Symbol& s : symbols)
    if (static_cast<char32_t>(s.c) == c) return {s.key, s.shift, false};
  return {};
}
