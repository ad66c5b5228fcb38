// The first picture: the real firmware's start-up screen, read as text and
// as a screenshot through zuno-batch.
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "support/image.h"

namespace {

// Runs the batch program on the firmware ROMs and judges it from outside, by exit status, printed
// text and the PNG files it writes. The steps follow --roms in the order given, and that order
// matters: a screenshot shows the machine as the steps before it left it. The tests expect status
// 0 for success, 1 for an expectation or wait that is not met, and 2 for a bad option value or a
// screenshot that cannot be written.
CommandResult batch(const std::vector<std::string>& steps) {
  std::vector<std::string> args = {batchProgram(), "--roms", firmwareDir()};
  args.insert(args.end(), steps.begin(), steps.end());
  return runProgram(args);
}

// The ranges are half-open and not clipped to the image, so callers must pass a rectangle that
// lies inside it.
bool anyPixel(const Image& image, int x0, int y0, int w, int h, uint32_t colour) {
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x)
      if (image.pixel(x, y) == colour) return true;
  return false;
}

constexpr uint32_t black = 0x000000;
// Level 32 of 63 becomes 130 (0x82) and 63 becomes 255; the tests compare exactly, so they depend
// on this scaling.
constexpr uint32_t blue = 0x000082;    // hardware colour 4: levels 0, 0, 32
constexpr uint32_t yellow = 0xFFFF00;  // hardware colour 10: 63, 63, 0
constexpr uint32_t red = 0xFF0000;     // hardware colour 12

TEST(FirmwareScreenTest, StartUpScreenReadsAsTextAndShowsBlueAndYellow) {
  REQUIRE_FIRMWARE();
  TempDir dir;
  const std::string png = dir.file("start.png");
  CommandResult r =
      batch({"--frames", "150", "--expect", "BASIC 1.1", "--expect", "Ready", "--text", "--screenshot", png});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(" Amstrad 128K Microcomputer  (v3)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n BASIC 1.1\n\nReady\n"), std::string::npos) << r.out;

  const Image shot = readPng(png);
  ASSERT_EQ(shot.width, 800);
  ASSERT_EQ(shot.height, 600);
  int yellowInPicture = 0;
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; ++x) {
      const uint32_t p = shot.pixel(x, y);
      // 40 columns and 25 rows of 16 x 16 pixels: 80 + 640 = 720 and 106 + 400 = 506.
      const bool picture = x >= 80 && x < 720 && y >= 106 && y < 506;
      // Tested before the picture, because odd lines inside it are black too.
      if (y < 30 || y >= 572 || y % 2 == 1) {
        // Above and below the CPC screen, and every second line in the
        // scan-line look the program starts in: black.
        ASSERT_EQ(p, black) << x << "," << y;
      } else if (picture) {
        ASSERT_TRUE(p == blue || p == yellow) << std::hex << p << " at " << std::dec << x << "," << y;
        yellowInPicture += p == yellow;
      } else {
        ASSERT_EQ(p, blue) << x << "," << y;  // the border
      }
    }
  // An all-blue picture would pass the loop above; this proves that text was drawn.
  EXPECT_GT(yellowInPicture, 2000);
  // "BASIC 1.1" in character row 6 from column 1, "Ready" in row 8.
  EXPECT_TRUE(anyPixel(shot, 96, 106 + 6 * 16, 9 * 16, 16, yellow));
  // Row 8 starts at y 106 + 128 = 234, and five characters are 80 pixels wide.
  EXPECT_TRUE(anyPixel(shot, 80, 106 + 8 * 16, 5 * 16, 16, yellow));
  EXPECT_FALSE(anyPixel(shot, 80, 106 + 10 * 16, 640, 16, yellow));
}

TEST(FirmwareScreenTest, FailedExpectationsPrintTheScreen) {
  REQUIRE_FIRMWARE();
  CommandResult r = batch({"--frames", "150", "--expect", "Syntax error"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Syntax error"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\nReady\n"), std::string::npos) << r.err;

  // The first wait succeeds, so the failure comes from the second, which gives up after 3000
  // frames.
  r = batch({"--until", "Ready", "--until", "Never shown"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("3000 frames"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("BASIC 1.1"), std::string::npos) << r.err;

  TempDir dir;
  r = batch({"--frames", "1", "--screenshot", dir.file("no/such/folder.png")});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("folder.png"), std::string::npos) << r.err;
}

TEST(FirmwareScreenTest, ScreenshotShowsTheLastFrameWhicheverStepEmulatedIt) {
  REQUIRE_FIRMWARE();
  TempDir dir;
  // --until draws its frames for the screenshot; --type does not know of it,
  // and the screenshot draws its last frame.
  CommandResult r = batch({"--until", "Ready", "--screenshot", dir.file("until.png"), "--type", "BORDER 6\\n",
                           "--screenshot", dir.file("typed.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  const Image until = readPng(dir.file("until.png"));
  const Image typed = readPng(dir.file("typed.png"));
  ASSERT_FALSE(until.empty());
  ASSERT_FALSE(typed.empty());
  EXPECT_EQ(until.pixel(40, 300), blue);
  EXPECT_TRUE(anyPixel(until, 80, 106 + 8 * 16, 5 * 16, 16, yellow));  // "Ready" in row 8
  // BASIC's colour 6 is hardware colour 12. Both points lie in the border on even lines, since odd
  // ones are black in either case.
  EXPECT_EQ(typed.pixel(40, 300), red);
  EXPECT_EQ(typed.pixel(760, 40), red);
}

TEST(FirmwareScreenTest, CrtcOptionBuildsTheMachineWithThatType) {
  REQUIRE_FIRMWARE();
  struct Case {
    const char* type;
    const char* shown;  // R12 read back after writing 48 to it
  };
  for (const Case c : {Case{"0", "R12= 48"}, Case{"1", "R12= 0"}}) {
    // PRINT puts a space before a positive number, so the echo of the typed line, which has a
    // quote after "R12=", cannot meet the expectation.
    const CommandResult r =
        batch({"--crtc", c.type, "--until", "Ready", "--type", "OUT &BC00,12:OUT &BD00,48:PRINT \"R12=\";INP(&BF00)\\n",
               "--frames", "20", "--expect", c.shown});
    EXPECT_EQ(r.status, 0) << "--crtc " << c.type << ": " << r.err;
  }
  // A number out of range and a non-number must fail alike.
  for (const char* bad : {"2", "x"}) {
    const CommandResult r = batch({"--crtc", bad, "--frames", "1"});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.err.find("--crtc takes the CRTC type, 0 or 1"), std::string::npos) << r.err;
  }
}

}  // namespace
