// Screen text: character cells matched against the character set in the
// lower ROM, in modes 0, 1 and 2, either polarity, any two pens.
#include <cstring>

#include "frontend/video/screen_text.h"
#include "video_fixture.h"

namespace {

class ScreenTextTest : public VideoTest {
protected:
  void SetUp() override {
    VideoTest::SetUp();
    // A character set in which every glyph differs from every other glyph
    // and from every inverted glyph (row 1 is 0x55 in all but the space).
    for (int c = 0; c < 256; ++c) {
      uint8_t* g = memoryMap.LRom + 0x3800 + 8 * c;
      const uint8_t rows[8] = {static_cast<uint8_t>(c),     0x55, static_cast<uint8_t>(c ^ 0x0F), 0x3C,
                               static_cast<uint8_t>(c * 5), 0x81, static_cast<uint8_t>(~c),       0x00};
      for (int r = 0; r < 8; ++r) g[r] = c == ' ' ? 0 : rows[r];
    }
    firmwareCrtc();
  }

  // The screen byte of text row `row`, raster `ra`, byte `index` of the row,
  // laid out as the CRTC reads it from start address 0x3000 (0xC000).
  uint8_t& screenByte(int row, int ra, int index) {
    return memoryMap.ram[0xC000 + ra * 0x800 + ((row * 80 + index) & 0x7FF)];
  }

  // Draws character c at a cell, ink pixels in pen `ink` and the rest in `paper`.
  void put(int mode, int row, int col, uint8_t c, int ink, int paper) {
    static const uint8_t mode0[16] = {0x00, 0x80, 0x08, 0x88, 0x20, 0xA0, 0x28, 0xA8,
                                      0x02, 0x82, 0x0A, 0x8A, 0x22, 0xA2, 0x2A, 0xAA};
    static const uint8_t mode1[4] = {0x00, 0x80, 0x08, 0x88};
    const int bytes = mode == 2 ? 1 : mode == 1 ? 2 : 4;
    const int perByte = 8 / bytes;
    for (int ra = 0; ra < 8; ++ra) {
      const uint8_t bits = memoryMap.LRom[0x3800 + 8 * c + ra];
      for (int j = 0; j < bytes; ++j) {
        uint8_t b = 0;
        for (int k = 0; k < perByte; ++k) {
          const int pen = (bits & (0x80 >> (j * perByte + k))) ? ink : paper;
          if (mode == 2) b |= pen ? 0x80 >> k : 0;
          else if (mode == 1) b |= mode1[pen] >> k;
          else b |= mode0[pen] >> k;
        }
        screenByte(row, ra, col * bytes + j) = b;
      }
    }
  }

  void write(int mode, int row, int col, const std::string& text, int ink, int paper) {
    for (std::size_t i = 0; i < text.size(); ++i)
      put(mode, row, col + static_cast<int>(i), static_cast<uint8_t>(text[i]), ink, paper);
  }
};

TEST_F(ScreenTextTest, ReadsEveryModeInEitherPolarityAndAnyTwoPens) {
  struct Case {
    int mode;
    int ink, paper;
    int columns;
  };
  const Case cases[] = {
      {1, 1, 0, 40},  // the firmware's pens
      {1, 0, 1, 40},  // inverse
      {1, 3, 2, 40}, {2, 1, 0, 80}, {2, 0, 1, 80}, {0, 9, 4, 20}, {0, 0, 15, 20},
  };
  for (const Case& c : cases) {
    std::memset(memoryMap.ram + 0xC000, 0, 0x4000);
    renderer.mode = static_cast<uint8_t>(c.mode);
    // Blank cells in the paper pen, then the text.
    for (int row = 0; row < 25; ++row) write(c.mode, row, 0, std::string(c.columns, ' '), c.ink, c.paper);
    write(c.mode, 0, 0, "BASIC 1.1", c.ink, c.paper);
    write(c.mode, 2, 3, "Ready", c.ink, c.paper);
    write(c.mode, 24, c.columns - 3, "!~z", c.ink, c.paper);
    const std::vector<std::string> lines = screenTextLines(cpc, renderer.mode);
    const std::string name =
        "mode " + std::to_string(c.mode) + " pens " + std::to_string(c.ink) + "/" + std::to_string(c.paper);
    ASSERT_EQ(lines.size(), 25u) << name;
    EXPECT_EQ(lines[0], "BASIC 1.1") << name;
    EXPECT_EQ(lines[1], "") << name;
    EXPECT_EQ(lines[2], "   Ready") << name;
    EXPECT_EQ(lines[24], std::string(c.columns - 3, ' ') + "!~z") << name;
  }
  EXPECT_NE(screenText(cpc, renderer.mode).find("   Ready\n"), std::string::npos);
}

TEST_F(ScreenTextTest, UnknownCellsReadAsQuestionMarksAndOneColourAsSpace) {
  renderer.mode = 1;
  std::memset(memoryMap.ram + 0xC000, 0, 0x4000);
  write(1, 0, 0, "A", 1, 0);
  put(1, 0, 1, 200, 1, 0);  // a glyph outside printable ASCII
  write(1, 0, 2, "B", 1, 2);
  write(1, 0, 3, "C", 3, 2);
  screenByte(0, 4, 3 * 2) ^= 0x01;                                                    // a third pen in cell 3: no match
  for (int ra = 0; ra < 8; ++ra) screenByte(0, ra, 8) = screenByte(0, ra, 9) = 0xFF;  // cell 4: all pen 3
  write(1, 0, 5, "D", 1, 0);
  EXPECT_EQ(screenTextLines(cpc, renderer.mode)[0], "A?B? D");
}

TEST_F(ScreenTextTest, FollowsTheCrtcLayout) {
  renderer.mode = 2;
  // Start address 0x3010: the text starts 16 characters (32 bytes) in.
  setRegister(12, 0x30);
  setRegister(13, 0x10);
  setRegister(6, 3);  // three rows
  std::memset(memoryMap.ram + 0xC000, 0, 0x4000);
  for (int ra = 0; ra < 8; ++ra) memoryMap.ram[0xC000 + ra * 0x800 + 32] = memoryMap.LRom[0x3800 + 8 * 'Q' + ra];
  const std::vector<std::string> lines = screenTextLines(cpc, renderer.mode);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Q");

  // A row that runs past the end of its 2 KB block goes on at the block's start.
  setRegister(12, 0x33);
  setRegister(13, 0xE8);  // 0x33E8: character 1000 of page 3's block
  setRegister(6, 2);
  std::memset(memoryMap.ram + 0xC000, 0, 0x4000);
  for (int ra = 0; ra < 8; ++ra) {
    memoryMap.ram[0xC000 + ra * 0x800 + 0x7D0] = memoryMap.LRom[0x3800 + 8 * 'X' + ra];  // char 1000
    memoryMap.ram[0xC000 + ra * 0x800 + 0x000] = memoryMap.LRom[0x3800 + 8 * 'Y' + ra];  // char 1024
  }
  EXPECT_EQ(screenTextLines(cpc, renderer.mode)[0], std::string("X") + std::string(47, ' ') + "Y");
}

}  // namespace
