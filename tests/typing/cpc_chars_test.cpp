// The characters the CPC keyboard makes, and the keys that make them.
#include <gtest/gtest.h>

#include "frontend/controls/cpc_chars.h"
#include "frontend/controls/cpc_layout.h"
#include "frontend/host/pc_keys.h"

namespace {

// Checks the character-to-key table in three ways. A hand-written list pins the key, Shift and
// Control for chosen characters, and a default stroke there stands for a character that no key
// makes. Letters, digits, Shift and Return are then compared with the matrix positions that the PC
// key table gives. A last sweep over printable ASCII looks for gaps. The tests share no changing
// state, so their order does not matter.
struct CharCase {
  char32_t c;
  // The key number packs the matrix position as row * 8 + bit: 69 for a is row 8, bit 5.
  CpcStroke stroke;
};

// The keys by their CPC legends (chips/keyboard.h): where the CPC puts a
// character differs from the PC's US layout for most symbols.
const CharCase charCases[] = {
    {U'a', {69, false, false}},
    {U'A', {69, true, false}},
    {U'z', {71, false, false}},
    {U'0', {32, false, false}},
    {U'9', {33, false, false}},
    {U' ', {47, false, false}},
    {U'"', {65, true, false}},
    {U'\'', {41, true, false}},
    {U'@', {26, false, false}},
    {U'|', {26, true, false}},
    {U'[', {17, false, false}},
    {U'{', {17, true, false}},
    {U']', {19, false, false}},
    {U'}', {19, true, false}},
    {U'\\', {22, false, false}},
    {U'`', {22, true, false}},
    {U'^', {24, false, false}},
    {U'\u00A3', {24, true, false}},
    {U'-', {25, false, false}},
    {U'=', {25, true, false}},
    {U';', {28, false, false}},
    {U'+', {28, true, false}},
    {U':', {29, false, false}},
    {U'*', {29, true, false}},
    {U'/', {30, false, false}},
    {U'?', {30, true, false}},
    {U'.', {31, false, false}},
    {U'>', {31, true, false}},
    {U',', {39, false, false}},
    {U'<', {39, true, false}},
    {U'_', {32, true, false}},
    {U'!', {64, true, false}},
    {U'#', {57, true, false}},
    {U'$', {56, true, false}},
    {U'%', {49, true, false}},
    {U'&', {48, true, false}},
    {U'(', {40, true, false}},
    {U')', {33, true, false}},
    {U'\n', {18, false, false}},
    {U'\r', {18, false, false}},
    {U'\t', {68, false, false}},
    {U'\x1B', {66, false, false}},
    {U'\x7F', {79, false, false}},
    {U'\x01', {69, false, true}},
    {U'\x1A', {71, false, true}},
    // What no CPC key makes.
    {U'~', {}},
    {U'\u00E9', {}},
    {U'\u20AC', {}},
    {U'\0', {}},
    {U'\x1C', {}},
    {U'\u00DF', {}},
};

TEST(CpcChars, EachCharacterHasItsKeyAndShift) {
  for (const CharCase& k : charCases) {
    const CpcStroke got = cpcStrokeFor(k.c);
    EXPECT_EQ(got.key, k.stroke.key) << "U+" << std::hex << static_cast<uint32_t>(k.c);
    EXPECT_EQ(got.shift, k.stroke.shift) << "U+" << std::hex << static_cast<uint32_t>(k.c);
    EXPECT_EQ(got.control, k.stroke.control) << "U+" << std::hex << static_cast<uint32_t>(k.c);
    // A negative key number marks a character with no key, so none() has to agree with the sign of
    // the expected key.
    EXPECT_EQ(got.none(), k.stroke.key < 0);
  }
}

// Letters and digits sit where the PC's keys of the same legend press them,
// so the two tables agree on the matrix.
TEST(CpcChars, LettersAndDigitsAgreeWithThePcKeysMatrix) {
  // Alphabetical order matters: the loop pairs entry i with the character 'a' + i.
  const PcKey letters[] = {PcKey::A, PcKey::B, PcKey::C, PcKey::D, PcKey::E, PcKey::F, PcKey::G, PcKey::H, PcKey::I,
                           PcKey::J, PcKey::K, PcKey::L, PcKey::M, PcKey::N, PcKey::O, PcKey::P, PcKey::Q, PcKey::R,
                           PcKey::S, PcKey::T, PcKey::U, PcKey::V, PcKey::W, PcKey::X, PcKey::Y, PcKey::Z};
  const PcKey digits[] = {PcKey::Num0, PcKey::Num1, PcKey::Num2, PcKey::Num3, PcKey::Num4,
                          PcKey::Num5, PcKey::Num6, PcKey::Num7, PcKey::Num8, PcKey::Num9};
  int row = 0, bit = 0;
  for (int i = 0; i < 26; ++i) {
    // cpcKeyOf fills row and bit through its arguments. Stopping here on failure keeps the checks
    // below from comparing against the previous key's position.
    ASSERT_TRUE(cpcKeyOf(letters[i], row, bit));
    const CpcStroke s = cpcStrokeFor(static_cast<char32_t>(U'a' + i));
    EXPECT_EQ(s.row(), row) << static_cast<char>('a' + i);
    EXPECT_EQ(s.bit(), bit) << static_cast<char>('a' + i);
  }
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(cpcKeyOf(digits[i], row, bit));
    // Digits are compared as whole key numbers: 9 is key 33, so row 4, bit 1 (4 * 8 + 1).
    EXPECT_EQ(cpcStrokeFor(static_cast<char32_t>(U'0' + i)).key, row * 8 + bit) << i;
  }
  ASSERT_TRUE(cpcKeyOf(PcKey::LeftShift, row, bit));
  EXPECT_EQ(cpcShiftKey, row * 8 + bit);
  ASSERT_TRUE(cpcKeyOf(PcKey::Enter, row, bit));
  // Return must be the key that the newline entries in the list expect: 18, which is row 2, bit 2.
  EXPECT_EQ(cpcReturnKey, row * 8 + bit);
}

// Every printable ASCII character but ~ has a key.
TEST(CpcChars, AllPrintableAsciiButTildeIsMade) {
  // The range stops before 0x7F, a control character that does have a key (79). The comparison
  // works both ways: a missing key fails, and so does a key for ~.
  for (char32_t c = 0x20; c < 0x7F; ++c) EXPECT_EQ(cpcStrokeFor(c).none(), c == U'~') << static_cast<char>(c);
}

}  // namespace
