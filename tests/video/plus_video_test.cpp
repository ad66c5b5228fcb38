// The CPC Plus's picture: the display list's 12-bit colour words and line
// records, drawn by the renderer on the headless host. The CRTC runs the
// firmware's values (the 40 characters of a line at PC pixels 80-719, the
// display's first line on PC line 106) and the line step is the machine's
// Plus one reduced to the video: each line recorded with the ASIC's video
// address, its sprite line and the ASIC, whose registers the tests set.
#include <array>
#include <cstring>
#include <functional>

#include "chips/asic.h"
#include "chips/gate_array.h"
#include "frontend/video/png_file.h"
#include "support/image.h"
#include "support/test_support.h"
#include "video_fixture.h"

namespace {

constexpr int pictureLeft = 80, pictureRight = 720;  // PC pixels of the 40 characters
constexpr int pictureTop = 106;                      // PC line of the display's first line

// The PC line (the first of the two) that shows sprite line n.
int lineOf(int n) { return pictureTop + 2 * n; }

class PlusVideoTest : public VideoTest {
protected:
  Asic asic;

  void SetUp() override {
    VideoTest::SetUp();
    firmwareCrtc();
    setColour(0, 0x000);
    setColour(Asic::borderEntry, 0x00F);  // blue border
    // The CRTC's frames settle on the firmware's values.
    for (int f = 0; f < 3; ++f) plusFrame();
  }

  bool attachNeeded = true;

  // Palette entry e = 0xGRB, as the Z80 writes it into the register page.
  // Between frames the renderer takes the new palette at the next frame
  // (a machine's snapshot would bring it so); during a frame the test
  // records the change in the list as the machine does.
  void setColour(int entry, uint16_t colour) {
    attachNeeded = true;
    asic.write(static_cast<uint16_t>(0x2400 + 2 * entry), static_cast<uint8_t>(colour & 0xFF));
    asic.write(static_cast<uint16_t>(0x2401 + 2 * entry), static_cast<uint8_t>(colour >> 8));
  }
  void setSprite(int s, int x, int y, int magnification, const std::function<int(int, int)>& pixel) {
    const uint16_t at = static_cast<uint16_t>(0x2000 + 8 * s);
    asic.write(at, static_cast<uint8_t>(x));
    asic.write(at + 1, static_cast<uint8_t>(x >> 8));
    asic.write(at + 2, static_cast<uint8_t>(y));
    asic.write(at + 3, static_cast<uint8_t>(y >> 8));
    asic.write(at + 4, static_cast<uint8_t>(magnification));
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 16; ++c) asic.write(static_cast<uint16_t>(256 * s + 16 * r + c), static_cast<uint8_t>(pixel(r, c)));
  }

  // A Plus frame: every line recorded with what the ASIC adds; perLine runs
  // after each with the line's sprite line (-1 outside the display), as the
  // Z80 runs during the line.
  void plusFrame(const std::function<void(int)>& perLine = {}) {
    int count = 0;
    for (int lines = 0; !crtc.endOfFrame() && lines < 1000; ++lines) {
      crtc.beginLine();
      count = crtc.VC() == 0 && crtc.RA() == 0 ? 0 : count + 1;
      PlusLine line;
      line.ma = crtc.MAaddr();
      line.ra = crtc.RA();
      line.spriteLine = crtc.displayEnabled() ? count : -1;
      line.asic = &asic;
      displayList.recordLine(crtc, memoryMap.ram, crtc.HSPos() + GateArray::syncDelay,
                             GateArray::monitorSyncLength(crtc.HSWidth()), &line);
      crtc.advanceCounters();
      displayList.recordLineEnd();
      crtc.endLine();
      if (perLine) perLine(line.spriteLine);
    }
    frameEnd();
  }

  // A frame drawn; the renderer first takes the ASIC's palette if it was
  // set between frames.
  void drawFrame(int screenMode = 1, const std::function<void(int)>& perLine = {}) {
    if (attachNeeded || renderer.mode != screenMode) {
      uint16_t colours[32];
      for (int e = 0; e < 32; ++e) colours[e] = asic.colour(e);
      renderer.attachPlus(displayList, colours, static_cast<uint8_t>(screenMode));
    }
    plusFrame(perLine);
    attachNeeded = false;
    renderer.present(true, true);
  }

  // The 12-bit colour the host shows at (x, y), from its 8-bit levels.
  uint16_t shown(int x, int y) const {
    const auto& c = host.palette[pixel(x, y)];
    EXPECT_TRUE(c[0] % 17 == 0 && c[1] % 17 == 0 && c[2] % 17 == 0) << x << "," << y;
    return static_cast<uint16_t>((c[1] / 17) << 8 | (c[0] / 17) << 4 | c[2] / 17);
  }
};

TEST_F(PlusVideoTest, TwelveBitColoursShowWithTheirExactLevelsOnScreenAndInThePng) {
  setColour(0, 0x5A3);  // green 5, red 10, blue 3
  drawFrame();
  const uint8_t inside = pixel(400, 300), border = pixel(10, 300);
  EXPECT_GE(inside, Renderer::firstPlusIndex);
  EXPECT_EQ(host.palette[inside], (std::array<uint8_t, 3>{170, 85, 51}));
  EXPECT_EQ(host.palette[border], (std::array<uint8_t, 3>{0, 0, 255}));
  EXPECT_EQ(pixel(10, 2), Renderer::black);  // above the rows: hardware black still

  TempDir dir;
  std::string cause;
  ASSERT_TRUE(writeScreenPng(host, dir.file("plus.png"), cause)) << cause;
  const Image image = readPng(dir.file("plus.png"));
  ASSERT_FALSE(image.empty());
  EXPECT_EQ(image.pixel(400, 300), 0xAA5533u);
  EXPECT_EQ(image.pixel(10, 300), 0x0000FFu);
}

TEST_F(PlusVideoTest, APaletteChangeInsideALineLandsAtItsCharacter) {
  // Unit 20 is character 20: PC pixel 80 + 16 x 20.
  for (const int entry : {0, Asic::borderEntry}) {
    setColour(0, 0x000);
    setColour(Asic::borderEntry, 0x00F);
    const uint16_t colour = 0x0F0;
    const int unit = entry == 0 ? 20 : 44;  // the border's change inside the right border
    drawFrame(1, [&](int line) {
      if (line != 50) return;
      setColour(entry, colour);
      displayList.recordPlusColour(entry, asic.colour(entry), unit);
    });
    const int y = lineOf(50), x = 80 + 16 * unit;
    EXPECT_EQ(shown(x - 1, y), entry == 0 ? 0x000 : 0x00F) << entry;
    EXPECT_EQ(shown(x, y), colour) << entry;
    EXPECT_EQ(shown(x, y + 1), colour) << entry;  // the doubled line
    EXPECT_EQ(shown(x, lineOf(49)), entry == 0 ? 0x000 : 0x00F) << entry;
    EXPECT_EQ(shown(entry == 0 ? 100 : 10, lineOf(51)), colour) << entry;  // from the next row on
  }
}

TEST_F(PlusVideoTest, SpritesShowAtTheirPlaceInEachMagnification) {
  // Sprite 0 all colour 1 but its top-left pixel, which is transparent.
  setColour(17, 0xF00);
  struct Case {
    int fx, fy;  // factors
    int magnification;
  };
  const Case cases[] = {{1, 1, 0x5}, {2, 1, 0x9}, {4, 2, 0xE}, {2, 4, 0xB}, {4, 4, 0xF}};
  const int X = 32, Y = 10;
  for (const Case& c : cases) {
    setSprite(0, X, Y, c.magnification, [](int r, int col) { return r == 0 && col == 0 ? 0 : 1; });
    drawFrame();
    const int x0 = pictureLeft + X, top = lineOf(Y), w = 16 * c.fx;
    SCOPED_TRACE(testing::Message() << "x" << c.fx << " y" << c.fy);
    EXPECT_EQ(shown(x0 + c.fx - 1, top), 0x000);  // the transparent pixel
    EXPECT_EQ(shown(x0 + c.fx, top), 0xF00);
    EXPECT_EQ(shown(x0, lineOf(Y + c.fy)), 0xF00);      // its row below
    EXPECT_EQ(shown(x0, lineOf(Y + c.fy) - 1), 0x000);  // still the transparent row
    EXPECT_EQ(shown(x0 + w - 1, lineOf(Y + 16 * c.fy - 1) + 1), 0xF00);
    EXPECT_EQ(shown(x0 + w, top + 2), 0x000);  // right of it
    EXPECT_EQ(shown(x0 + 4, lineOf(Y + 16 * c.fy)), 0x000);  // below it
    EXPECT_EQ(shown(x0 + 4, lineOf(Y - 1)), 0x000);          // above it
  }
  // Magnification 0 in either direction hides it.
  for (const int hidden : {0x1, 0x4}) {
    setSprite(0, X, Y, hidden, [](int, int) { return 1; });
    drawFrame();
    EXPECT_EQ(shown(pictureLeft + X + 4, lineOf(Y + 4)), 0x000) << hidden;
  }
}

TEST_F(PlusVideoTest, SpriteZeroLiesOverSpriteOneWhoseTransparentPixelsShowThePicture) {
  setColour(17, 0xF00);
  setColour(18, 0x0F0);
  setSprite(1, 0, 0, 0x5, [](int, int col) { return col == 15 ? 0 : 2; });
  setSprite(0, 8, 0, 0x5, [](int, int col) { return col == 0 ? 0 : 1; });
  drawFrame();
  const int y = lineOf(3);
  EXPECT_EQ(shown(pictureLeft + 4, y), 0x0F0);   // sprite 1 alone
  EXPECT_EQ(shown(pictureLeft + 8, y), 0x0F0);   // sprite 0 transparent over sprite 1
  EXPECT_EQ(shown(pictureLeft + 9, y), 0xF00);   // sprite 0 over sprite 1
  EXPECT_EQ(shown(pictureLeft + 15, y), 0xF00);  // sprite 0 over sprite 1's transparent pixel
  EXPECT_EQ(shown(pictureLeft + 23, y), 0xF00);
  EXPECT_EQ(shown(pictureLeft + 24, y), 0x000);  // past both: the picture
}

TEST_F(PlusVideoTest, SpritesAreClippedToTheDisplayedCharacters) {
  setColour(17, 0xF00);
  struct Case {
    int x, y;
    int visibleX, hiddenX;  // a PC pixel with the sprite, one beyond the display with the border
    int line;               // a sprite line that shows it
  };
  const Case cases[] = {
      {-8, 20, pictureLeft, pictureLeft - 1, 25},          // half off the left edge
      {632, 20, pictureRight - 1, pictureRight, 25},        // half off the right edge
      {-100, 20, -1, pictureLeft - 1, 25},                  // wholly off the left
      {100, -8, pictureLeft + 100, pictureLeft - 1, 0},     // half above the top
  };
  for (const Case& c : cases) {
    setSprite(0, c.x, c.y, 0x5, [](int, int) { return 1; });
    drawFrame();
    SCOPED_TRACE(testing::Message() << "X " << c.x << " Y " << c.y);
    if (c.visibleX >= 0) { EXPECT_EQ(shown(c.visibleX, lineOf(c.line)), 0xF00); }
    EXPECT_EQ(shown(c.hiddenX, lineOf(c.line)), 0x00F);
    if (c.y < 0) {
      EXPECT_EQ(shown(c.visibleX, lineOf(c.y + 15)), 0xF00);  // its last row
      EXPECT_EQ(shown(c.visibleX, lineOf(c.y + 16)), 0x000);
      EXPECT_EQ(shown(c.visibleX, pictureTop - 1), 0x00F);  // nothing over the top border
    }
  }
}

TEST_F(PlusVideoTest, SoftScrollShiftsThePictureAndTheExtendedBorderCoversTheFirstCharacter) {
  // Mode 2: the first pixel of each line pen 1, the last byte all pen 1.
  setColour(1, 0xFFF);
  setColour(17, 0xF00);
  for (int ra = 0; ra < 8; ++ra)
    for (int k = 0; k < 25; ++k) {
      memoryMap.ram[0xC000 + ra * 0x800 + 80 * k] = 0x80;
      memoryMap.ram[0xC000 + ra * 0x800 + 80 * k + 79] = 0xFF;
    }
  struct Case {
    int ssc;  // the soft scroll register
    int delay;
    bool extended;
  };
  const Case cases[] = {{0x00, 0, false}, {0x05, 5, false}, {0x0F, 15, false}, {0x80, 0, true}, {0x83, 3, true}};
  for (const Case& c : cases) {
    asic.write(0x2804, static_cast<uint8_t>(c.ssc));
    setSprite(0, 0, 0, c.extended ? 0x9 : 0, [](int, int) { return 1; });
    drawFrame(2);
    SCOPED_TRACE(testing::Message() << "SSCR " << std::hex << c.ssc);
    const int y = lineOf(30);
    if (c.extended) {
      for (const int x : {pictureLeft, pictureLeft + 15}) EXPECT_EQ(shown(x, y), 0x00F) << x;
      EXPECT_EQ(shown(pictureLeft + 15, lineOf(0)), 0x00F);  // the border over the sprite
      EXPECT_EQ(shown(pictureLeft + 16, lineOf(0)), 0xF00);  // the sprite past it
    } else {
      if (c.delay > 0) {
        EXPECT_EQ(shown(pictureLeft + c.delay - 1, y), 0x00F);  // the gap
      }
      EXPECT_EQ(shown(pictureLeft + c.delay, y), 0xFFF);
      EXPECT_EQ(shown(pictureLeft + c.delay + 1, y), 0x000);
    }
    EXPECT_EQ(shown(pictureRight - 1, y), c.delay < 8 ? 0xFFF : 0x000);  // the last byte, shifted
    EXPECT_EQ(shown(pictureRight, y), 0x00F);      // the right border hides what passes it
    EXPECT_EQ(shown(pictureRight + c.delay, y + 1), 0x00F);
  }
}

TEST_F(PlusVideoTest, MoreColoursThanEntriesFallBackToTheNearestGiven) {
  // Pen 0 a new colour on every displayed line: 200 lines, twice over with
  // the border, well past the 224 entries.
  auto colourOf = [](int line, bool border) {
    return static_cast<uint16_t>(border ? 0xF00 | (line & 0xFF) : ((line * 37) & 0xFF) << 4 | (line & 15));
  };
  auto perLine = [&](int line) {
    if (line < 0 || line >= 200) return;
    for (const bool border : {false, true}) {
      const int entry = border ? Asic::borderEntry : 0;
      setColour(entry, colourOf(line, border));
      displayList.recordPlusColour(entry, asic.colour(entry), 0);
    }
  };
  drawFrame(1, perLine);
  const std::vector<uint8_t> first = host.frame;
  for (int line = 0; line < 200; line += 13) {
    const uint16_t want = colourOf(line, false), got = shown(400, lineOf(line));
    int distance = 0;
    for (int shift = 0; shift < 12; shift += 4) {
      const int d = ((want >> shift) & 15) - ((got >> shift) & 15);
      distance += d * d;
    }
    if (line < 90) {
      EXPECT_EQ(got, want) << line;  // given entries of their own
    }
    EXPECT_LE(distance, 12) << line;
  }
  EXPECT_EQ(renderer.plusGivenCount, Renderer::plusIndexes);
  // The same frame again gives every colour the same entry.
  setColour(0, 0x000);
  setColour(Asic::borderEntry, 0x00F);
  renderer.mustDraw = true;
  drawFrame(1, perLine);
  EXPECT_EQ(host.frame, first);
}

TEST_F(PlusVideoTest, AFrameIsDrawnAgainWhenItsSpritesOrPaletteChangeAndNotOtherwise) {
  setColour(17, 0xF00);
  setSprite(0, 40, 40, 0x5, [](int, int) { return 1; });
  drawFrame();
  drawFrame();
  const int presents = host.presents;
  drawFrame();  // the same picture: not presented
  EXPECT_EQ(host.presents, presents);
  asic.write(0x2000, 41);  // the sprite one pixel right
  drawFrame();
  EXPECT_EQ(host.presents, presents + 1);
  EXPECT_EQ(shown(pictureLeft + 40, lineOf(45)), 0x000);
  EXPECT_EQ(shown(pictureLeft + 41, lineOf(45)), 0xF00);
  // A sprite colour changed at the frame's first line, then the same frame
  // again from that colour.
  drawFrame(1, [&](int line) {
    if (line != 0) return;
    setColour(17, 0x0F0);
    displayList.recordPlusColour(17, asic.colour(17), 0);
  });
  attachNeeded = false;
  EXPECT_EQ(host.presents, presents + 2);
  EXPECT_EQ(shown(pictureLeft + 41, lineOf(45)), 0x0F0);
  drawFrame();
  EXPECT_EQ(host.presents, presents + 3);
  EXPECT_EQ(shown(pictureLeft + 41, lineOf(45)), 0x0F0);
  drawFrame();
  EXPECT_EQ(host.presents, presents + 3);
  // The border keeps its cached rows through a change of its entry number.
  setColour(0, 0x123);
  drawFrame();
  EXPECT_EQ(shown(10, 300), 0x00F);
  EXPECT_EQ(shown(400, 300), 0x123);
}

}  // namespace
