// The overlay's messages wrapped to the picture's width.
#include <gtest/gtest.h>

#include "frontend/host/text_wrap.h"

namespace {

// The overlay's font: 8 pixels a character.
int eightEach(const std::string& text) { return static_cast<int>(text.size()) * 8; }

// The wrapper gets its character widths from a function passed in, so a fixed 8 pixels a character
// makes each expected break countable by hand.
TEST(TextWrapTest, LinesBreakAtSpacesAndLongWordsWhereTheyMust) {
  using Lines = std::vector<std::string>;
  struct Case {
    const char* text;
    // In pixels: 23 * 8 holds 23 characters.
    int width;
    // The space at a break belongs to neither line.
    Lines lines;
    const char* what;
  };
  // At 16 characters, "Drive A stays" (13) has no room for "empty:", and the path is cut after its
  // 16th character, "/home/user/very/".
  const Case cases[] = {
      {"Reset", 400, {"Reset"}, "a short message stays one line"},
      {"", 400, {""}, "nothing is one empty line"},
      {"Snapshot SNA/a.sna loaded; the disks stay in their drives",
       23 * 8,
       {"Snapshot SNA/a.sna", "loaded; the disks stay", "in their drives"},
       "at spaces"},
      {"Drive A stays empty: /home/user/very/long/folder/game.dsk: no such file",
       16 * 8,
       {"Drive A stays", "empty:", "/home/user/very/", "long/folder/game", ".dsk: no such", "file"},
       "a path wider than a line is cut inside"},
      {"exactly eight", 13 * 8, {"exactly eight"}, "a line that just fits"},
  };
  for (const Case& c : cases) EXPECT_EQ(wrapText(c.text, c.width, eightEach), c.lines) << c.what;
}

}  // namespace
