// The characters the CPC keyboard types: for a Unicode character, the CPC
// key that makes it and whether Shift or Control must be held with it.
//
// Keys are the firmware's key numbers, 0-79: row * 8 + bit of the keyboard
// matrix (chips/keyboard.h), as the Keyboard chip and cpc_layout.h place them.
// The legends are the CPC 6128's (the 464 and 664 make the same characters
// from the same keys):
//
//   key  plain  Shift       key  plain  Shift       key  plain   Shift
//   17   [      {           26   @      |           40   8       (
//   19   ]      }           28   ;      +           41   7       '
//   22   \      `           29   :      *           64   1       !
//   24   ^      £ (U+00A3)  30   /      ?           65   2       "
//   25   -      =           31   .      >           32   0       _
//
// Letters are plain in lower case and shifted in capitals (Caps Lock taken
// as off); Return (18) makes both newline and carriage return, Tab is 68,
// Esc 66 and Del (U+007F) 79; the other control codes 1-26 are Control with
// their letter (Control-A is 1). Every other character (~, accented
// letters, the euro sign ...) has no key: cpcStrokeFor says none.
#pragma once

#include <cstdint>

struct CpcStroke {
  int8_t key = -1;  // 0-79, or -1: the CPC keyboard cannot make it
  bool shift = false;
  bool control = false;

  bool none() const { return key < 0; }
  int row() const { return key >> 3; }
  int bit() const { return key & 7; }
  bool operator==(const CpcStroke&) const = default;
};

// The CPC's own keys that go with a stroke.
constexpr int cpcShiftKey = 21;
constexpr int cpcControlKey = 23;
constexpr int cpcReturnKey = 18;

// The key, and Shift or Control, that make the character c (a Unicode code
// point); a stroke with none() for a character the CPC cannot make.
CpcStroke cpcStrokeFor(char32_t c);
