// Numbers and labels as a person types them, and symbols files in the forms
// the common assemblers write.
#include <gtest/gtest.h>

#include "debug/symbols.h"

namespace {

TEST(SymbolsTest, ReadsEveryNumberFormAndLabels) {
  Symbols symbols;
  symbols.add("loop", 0x4003);
  const struct {
    const char* text;
    uint16_t value;
  } good[] = {{"&7F89", 0x7F89},  {"#7f89", 0x7F89}, {"$7F89", 0x7F89}, {"0x7F89", 0x7F89}, {"7F89H", 0x7F89},
              {"07F89h", 0x7F89}, {"32649", 32649},  {"0", 0},          {"65535", 0xFFFF},  {" loop ", 0x4003}};
  for (const auto& c : good) {
    uint16_t v = 0;
    std::string cause;
    EXPECT_TRUE(parseValue(c.text, &symbols, v, cause)) << c.text << ": " << cause;
    EXPECT_EQ(v, c.value) << c.text;
  }
  const struct {
    const char* text;
    const char* cause;
  } bad[] = {{"65536", "no number"},
             {"&10000", "no number"},
             {"&", "no number"},
             {"7F89", "no number"},
             {"0x", "no number"},
             {"", "no address"},
             {"nothere", "no label 'nothere'"},
             {"&7G", "no number"}};
  for (const auto& c : bad) {
    uint16_t v = 0;
    std::string cause;
    EXPECT_FALSE(parseValue(c.text, &symbols, v, cause)) << c.text;
    EXPECT_NE(cause.find(c.cause), std::string::npos) << c.text << ": " << cause;
  }
  uint16_t v = 0;
  std::string cause;
  EXPECT_FALSE(parseValue("loop", nullptr, v, cause));
  EXPECT_NE(cause.find("--symbols"), std::string::npos) << cause;
}

TEST(SymbolsTest, ReadsTheFormsAssemblersWriteAndNamesABadLine) {
  Symbols symbols;
  std::string cause;
  ASSERT_TRUE(
      symbols.read("message\t\tEQU 0400CH\n"  // pasmo
                   "start = &4000\n"
                   "wait: equ #BD19 ; the frame flyback\n"
                   "\n"
                   "; a comment line\n"
                   "next:EQU $4003\r\n"
                   "alias = 16384",
                   cause))
      << cause;
  uint16_t v = 0;
  EXPECT_TRUE(symbols.valueOf("message", v));
  EXPECT_EQ(v, 0x400C);
  EXPECT_TRUE(symbols.valueOf("wait", v));
  EXPECT_EQ(v, 0xBD19);
  EXPECT_TRUE(symbols.valueOf("next", v));
  EXPECT_EQ(v, 0x4003);
  // Two labels of one value: the first in alphabetical order names it.
  ASSERT_NE(symbols.labelOf(0x4000), nullptr);
  EXPECT_EQ(*symbols.labelOf(0x4000), "alias");
  EXPECT_EQ(symbols.labelOf(0x1234), nullptr);

  Symbols broken;
  EXPECT_FALSE(broken.read("a = 1\nb is 2\n", cause));
  EXPECT_NE(cause.find("line 2"), std::string::npos) << cause;
  EXPECT_FALSE(broken.read("9lives = 1\n", cause));
  EXPECT_NE(cause.find("line 1"), std::string::npos) << cause;
  EXPECT_FALSE(broken.read("big = 70000\n", cause));
}

// A bad line is shown in the message as far as a terminal can take it: a
// file of escape sequences or one line of megabytes (a binary file given
// by mistake) gives a short line of printable characters.
TEST(SymbolsTest, ABadLineIsShownShortAndPrintable) {
  const std::string hostile = "\x1b[2J\x1b[31mred\x07" + std::string(8 << 20, 'x');
  std::string cause;
  Symbols symbols;
  EXPECT_FALSE(symbols.read("a = 1\n" + hostile + "\n", cause));
  EXPECT_NE(cause.find("line 2"), std::string::npos) << cause;
  EXPECT_LT(cause.size(), 200u);
  EXPECT_NE(cause.find("'?[2J?[31mred?xxx"), std::string::npos) << cause;
  EXPECT_NE(cause.find("xxx'..."), std::string::npos) << cause;
  for (char c : cause) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << static_cast<int>(c);
}

}  // namespace
