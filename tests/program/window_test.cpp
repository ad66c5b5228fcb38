// The program itself: build/zuno in a real window under Xvfb shows the
// firmware's start-up screen and quits through the window's close button,
// leaving its log behind.
#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "support/test_support.h"
#include "support/xvfb.h"

namespace {

void sleepSeconds(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

TEST(ProgramWindowTest, ShowsTheStartUpScreenAndQuitsThroughTheCloseButton) {
  REQUIRE_FIRMWARE();
  Xvfb x;
  ASSERT_TRUE(x.ok()) << x.error();

  // The start-up screen as zuno-batch draws it. The rows above the cursor
  // (screen lines 0-249: the black top, the border and character rows 0-8,
  // down to "Ready") do not change once the firmware is up.
  TempDir dir;
  CommandResult r = runProgram({batchProgram(), "--roms", firmwareDir(), "--frames", "150", "--expect", "Ready",
                                "--screenshot", dir.file("start.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  const Image expected = readPng(dir.file("start.png"));
  ASSERT_EQ(expected.width, 800);
  const Image expectedTop = expected.crop(0, 0, 800, 250);

  ZunoUnderX zuno(x);
  ASSERT_TRUE(zuno.started());
  const std::string window = zuno.waitForWindow(15);
  ASSERT_FALSE(window.empty()) << zuno.err();
  const WindowGeometry g = x.geometry(window);
  EXPECT_EQ(g.width, 800);
  EXPECT_EQ(g.height, 600);

  Image shown;
  for (int i = 0; i < 60; ++i) {
    shown = x.screenshot(window);
    if (!shown.empty() && shown.crop(0, 0, 800, 250).rgb == expectedTop.rgb) break;
    sleepSeconds(0.25);
  }
  ASSERT_EQ(shown.width, 800);
  EXPECT_TRUE(shown.crop(0, 0, 800, 250).rgb == expectedTop.rgb) << "the window does not show the start-up screen";
  // Below the cursor the screen is empty paper, framed by border and black.
  EXPECT_TRUE(shown.crop(0, 300, 800, 300).rgb == expected.crop(0, 300, 800, 300).rgb);

  ASSERT_TRUE(x.closeWindow(window)) << "the window does not accept WM_DELETE_WINDOW";
  EXPECT_EQ(zuno.waitExit(30), 0) << zuno.err();
  EXPECT_EQ(zuno.out(), "ZUNO - the CPC emulator\n");

  // The log: start-up in order, then shutdown and the statistics.
  const std::string log = zuno.log();
  const char* const inOrder[] = {"ZUNO: Allegro library initialized\n",
                                 "VIDEO: initialized\n",
                                 "KEYBOARD: initialized\n",
                                 "Z80: alive\n",
                                 "CPC: running...\n",
                                 "CPC: shutdown\n",
                                 "CPC: total frames "};
  std::size_t at = 0;
  for (const char* line : inOrder) {
    const std::size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << log;
    at = found + 1;
  }
  // Allegro's identification string follows the first line.
  const std::size_t second = log.find('\n') + 1;
  EXPECT_EQ(log.compare(second, 7, "Allegro"), 0) << log;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m,
                                std::regex("CPC: total frames (\\d+), average relative speed = "
                                           "\\d+\\.\\d\\d\n$")))
      << log;
  EXPECT_GT(std::stoul(m[1].str()), 0u);
}

TEST(ProgramWindowTest, TerminationSignalQuitsCleanly) {
  REQUIRE_FIRMWARE();
  Xvfb x;
  ASSERT_TRUE(x.ok()) << x.error();
  ZunoUnderX zuno(x);
  ASSERT_FALSE(zuno.waitForWindow(15).empty()) << zuno.err();
  for (int i = 0; i < 100 && zuno.log().find("CPC: running...") == std::string::npos; ++i) sleepSeconds(0.1);
  ASSERT_TRUE(zuno.sendSignal(SIGTERM));
  EXPECT_EQ(zuno.waitExit(30), 0) << zuno.err();
  EXPECT_NE(zuno.log().find("CPC: shutdown\nCPC: total frames "), std::string::npos) << zuno.log();
}

// ---------------------------------------------------------------------------
// The window people want: scaled, full screen, a dialog that keeps its keys,
// state on screen.

class WindowFeaturesTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (firmwareDir().empty()) GTEST_SKIP() << "skipped: the CPC firmware was not found (set ZUNO_ROMS)";
    if (!x.ok()) GTEST_SKIP() << "skipped: " << x.error();
  }

  // Starts the program, waits for BASIC's prompt and gives it the focus.
  std::string start(ZunoUnderX& zuno) {
    std::string w = zuno.waitForWindow(15);
    if (w.empty()) return w;
    EXPECT_TRUE(x.waitForBasic(w)) << "BASIC's start-up screen never showed";
    EXPECT_TRUE(x.focus(w));
    return w;
  }

  // The start-up screen as zuno-batch draws it.
  Image batchStartUp() {
    TempDir dir;
    CommandResult r =
        runProgram({batchProgram(), "--roms", firmwareDir(), "--frames", "150", "--screenshot", dir.file("start.png")});
    EXPECT_EQ(r.status, 0) << r.err;
    return readPng(dir.file("start.png"));
  }

  // The picture zuno-batch draws after typing text at the prompt.
  Image batchTyped(const std::string& text) {
    TempDir dir;
    CommandResult r = runProgram({batchProgram(), "--roms", firmwareDir(), "--until", "Ready", "--type", text,
                                  "--frames", "50", "--screenshot", dir.file("typed.png")});
    EXPECT_EQ(r.status, 0) << r.err;
    return readPng(dir.file("typed.png"));
  }

  Xvfb x{1280, 1024};
};

// Where an 800x600 picture lies in a window of this size: as large as fits
// with its aspect kept, centred.
WindowGeometry pictureIn(int w, int h) {
  WindowGeometry g;
  if (w * 600 <= h * 800) {
    g.width = w;
    g.height = w * 600 / 800;
  } else {
    g.height = h;
    g.width = h * 800 / 600;
  }
  g.x = (w - g.width) / 2;
  g.y = (h - g.height) / 2;
  return g;
}

// Compares the window's picture with the 800x600 one, nearest neighbour:
// only at window pixels whose centre falls well inside a picture pixel, so
// that rounding at pixel edges does not count. Rows of the picture below
// maxRow are left out. The number of pixels that differ.
// Between whole scales the scan-line look is left out: each odd PC line
// shows the even line above it (lineDoubled).
int scaledDifferences(const Image& window, const Image& picture, const WindowGeometry& at, int maxRow,
                      bool lineDoubled = false) {
  int differences = 0;
  for (int y = at.y; y < at.y + at.height; ++y) {
    const double v = (y - at.y + 0.5) * 600.0 / at.height;
    if (v >= maxRow || v - static_cast<int>(v) < 0.25 || v - static_cast<int>(v) > 0.75) continue;
    for (int x = at.x; x < at.x + at.width; ++x) {
      const double u = (x - at.x + 0.5) * 800.0 / at.width;
      if (u - static_cast<int>(u) < 0.25 || u - static_cast<int>(u) > 0.75) continue;
      const int row = lineDoubled ? static_cast<int>(v) & ~1 : static_cast<int>(v);
      if (window.pixel(x, y) != picture.pixel(static_cast<int>(u), row)) ++differences;
    }
  }
  return differences;
}

TEST_F(WindowFeaturesTest, AResizedWindowShowsThePictureScaledWithItsAspect) {
  const Image expected = batchStartUp();
  ASSERT_EQ(expected.width, 800);
  ZunoUnderX zuno(x);
  const std::string w = start(zuno);
  ASSERT_FALSE(w.empty()) << zuno.err();

  struct Case {
    int width, height;
  };
  const Case cases[] = {{1200, 900}, {1200, 700}, {1000, 1000}};
  for (const Case& c : cases) {
    ASSERT_TRUE(x.resize(w, c.width, c.height));
    const WindowGeometry at = pictureIn(c.width, c.height);
    Image shown;
    int differences = -1;
    for (int i = 0; i < 40 && differences != 0; ++i) {
      sleepSeconds(0.25);
      shown = x.screenshot(w);
      if (shown.width != c.width || shown.height != c.height) continue;
      // The rows above the cursor, without the dark lines at these scales.
      differences = scaledDifferences(shown, expected, at, 250, at.height % 600 != 0);
    }
    ASSERT_EQ(shown.width, c.width);
    ASSERT_EQ(shown.height, c.height);
    EXPECT_EQ(differences, 0) << c.width << "x" << c.height;
    // Black bars where the shapes differ.
    EXPECT_EQ(shown.pixel(0, 0), 0u);
    EXPECT_EQ(shown.pixel(c.width - 1, c.height - 1), 0u);
    if (at.x > 0) {
      EXPECT_EQ(shown.crop(0, c.height / 2, at.x, 1).rgb, std::vector<uint8_t>(at.x * 3, 0));
    }
    if (at.y > 0) {
      EXPECT_EQ(shown.crop(c.width / 2, 0, 1, at.y).rgb, std::vector<uint8_t>(at.y * 3, 0));
    }
    // The border (blue at start-up) reaches the picture's edges.
    EXPECT_NE(shown.pixel(at.x + 2, at.y + at.height / 2), 0u);
    EXPECT_NE(shown.pixel(at.x + at.width - 3, at.y + at.height / 2), 0u);
  }
  ASSERT_TRUE(x.closeWindow(w));
  EXPECT_EQ(zuno.waitExit(30), 0);
}

TEST_F(WindowFeaturesTest, F11AndTheFullscreenOptionSwitchFullScreen) {
  if (!x.startWindowManager()) GTEST_SKIP() << "skipped: no window manager (install openbox)";
  ZunoUnderX zuno(x);
  const std::string w = start(zuno);
  ASSERT_FALSE(w.empty()) << zuno.err();
  auto waitForWidth = [&](int width) {
    for (int i = 0; i < 150; ++i) {
      if (x.geometry(w).width == width) return true;
      sleepSeconds(0.1);
    }
    return false;
  };
  ASSERT_TRUE(waitForWidth(800));
  ASSERT_TRUE(x.key("F11"));
  EXPECT_TRUE(waitForWidth(1280)) << x.geometry(w).width;
  EXPECT_EQ(x.geometry(w).height, 1024);
  sleepSeconds(1);  // the window manager lets go of the keyboard after its switch
  ASSERT_TRUE(x.focus(w));
  ASSERT_TRUE(x.key("F11"));
  EXPECT_TRUE(waitForWidth(800)) << x.geometry(w).width;
  EXPECT_EQ(x.geometry(w).height, 600);
  ASSERT_TRUE(x.key("F10"));
  EXPECT_EQ(zuno.waitExit(30), 0);

  // --fullscreen starts that way; F11 brings back the window.
  ZunoUnderX full(x, {"--fullscreen"});
  const std::string fw = start(full);
  ASSERT_FALSE(fw.empty()) << full.err();
  for (int i = 0; i < 150 && x.geometry(fw).width != 1280; ++i) sleepSeconds(0.1);
  EXPECT_EQ(x.geometry(fw).width, 1280);
  sleepSeconds(1);
  ASSERT_TRUE(x.focus(fw));
  ASSERT_TRUE(x.key("F11"));
  for (int i = 0; i < 150 && x.geometry(fw).width != 800; ++i) sleepSeconds(0.1);
  EXPECT_EQ(x.geometry(fw).width, 800);
  ASSERT_TRUE(x.key("F10"));
  EXPECT_EQ(full.waitExit(30), 0) << full.err();
}

TEST_F(WindowFeaturesTest, EscThatClosesTheDiskDialogDoesNotReachBasic) {
  ZunoUnderX zuno(x, {}, [](const std::string& dir) { std::filesystem::create_directory(dir + "/DSK"); });
  const std::string w = start(zuno);
  ASSERT_FALSE(w.empty()) << zuno.err();
  // A half-typed line: Esc would break it, Return would enter it.
  auto typedRows = [](const Image& picture) { return picture.crop(0, 250, 800, 48).rgb; };
  const Image half = batchTyped("print 1"), more = batchTyped("print 12");
  ASSERT_TRUE(x.type("print 1"));
  ASSERT_TRUE(x.waitForPicture(
      w, [&](const Image& shown) { return typedRows(shown) == typedRows(half); }, 30));

  ASSERT_TRUE(x.key("F1"));
  const std::string dialog = x.findWindow("Select disk for drive A", 15);
  ASSERT_FALSE(dialog.empty()) << "no file dialog\n" << zuno.err();
  ASSERT_TRUE(x.focus(dialog));
  sleepSeconds(0.5);
  ASSERT_TRUE(x.key("Escape"));
  ASSERT_TRUE(x.waitGone(dialog, 10)) << "Esc did not close the dialog";
  ASSERT_TRUE(x.focus(w));
  // The line goes on where it was: had Esc reached BASIC, it would have been
  // broken off and the 2 would not follow the 1.
  ASSERT_TRUE(x.type("2"));
  EXPECT_TRUE(x.waitForPicture(
      w, [&](const Image& shown) { return typedRows(shown) == typedRows(more); }, 30))
      << "the line was not continued: Esc reached BASIC";

  ASSERT_TRUE(x.key("F10"));
  EXPECT_EQ(zuno.waitExit(30), 0);
}

TEST_F(WindowFeaturesTest, PausedShowsOverThePictureUntilResumed) {
  ZunoUnderX zuno(x);
  const std::string w = start(zuno);
  ASSERT_FALSE(w.empty()) << zuno.err();
  // The overlay's corner: black above the picture while nothing is said.
  auto corner = [&] { return x.screenshot(w).crop(0, 0, 200, 28); };
  auto whitePixels = [](const Image& image) {
    int n = 0;
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) n += image.pixel(x, y) == 0xFFFFFF;
    return n;
  };
  // Nothing said once start-up's messages are gone (a loaded PC may have
  // been told it is slow while the window came up).
  ASSERT_TRUE(x.waitForPicture(
      w, [&](const Image& shown) { return whitePixels(shown.crop(0, 0, 200, 28)) == 0; }, 30))
      << "the overlay's corner did not clear after start-up";
  ASSERT_TRUE(x.key("Pause"));
  sleepSeconds(3);  // longer than a message: "Paused" stays
  EXPECT_GT(whitePixels(corner()), 20) << "no text over the picture while paused";
  ASSERT_TRUE(x.key("Pause"));
  // "Running" for about two seconds, then nothing (later on a slow build).
  int white = -1;
  for (int i = 0; i < 150 && (white = whitePixels(corner())) != 0; ++i) sleepSeconds(0.1);
  EXPECT_EQ(white, 0);
  ASSERT_TRUE(x.key("F10"));
  EXPECT_EQ(zuno.waitExit(30), 0);
}

TEST_F(WindowFeaturesTest, AClickThatOnlyBringsTheWindowToTheFrontOpensNoDialog) {
  if (!x.startWindowManager()) GTEST_SKIP() << "skipped: no window manager (install openbox)";
  ZunoUnderX zuno(x);
  const std::string w = zuno.waitForWindow(15);
  ASSERT_FALSE(w.empty()) << zuno.err();
  ZunoUnderX other(x);
  const std::string o = other.waitForWindowOtherThan({w}, 15);
  ASSERT_FALSE(o.empty()) << other.err();
  ASSERT_NE(w, o);
  ASSERT_TRUE(x.move(w, 0, 0));
  ASSERT_TRUE(x.move(o, 450, 380));  // overlapping, the corner of the first one free
  EXPECT_TRUE(x.waitForBasic(w));    // both machines up
  EXPECT_TRUE(x.waitForBasic(o));
  ASSERT_TRUE(x.focus(o));
  ASSERT_EQ(x.focusedWindow(), o);

  // The click that gives the first window the focus opens nothing ...
  ASSERT_TRUE(x.click(w, 100, 100));
  for (int i = 0; i < 30 && x.focusedWindow() != w; ++i) sleepSeconds(0.1);
  ASSERT_EQ(x.focusedWindow(), w);
  EXPECT_EQ(x.findWindow("Select disk for drive A", 2), "") << "the focus click opened the dialog";
  // ... the next one does.
  ASSERT_TRUE(x.click(w, 100, 100));
  const std::string dialog = x.findWindow("Select disk for drive A", 10);
  ASSERT_FALSE(dialog.empty()) << "a click in the focused window opened no dialog";
  ASSERT_TRUE(x.focus(dialog));
  ASSERT_TRUE(x.key("Escape"));
  ASSERT_TRUE(x.waitGone(dialog, 10));
  ASSERT_TRUE(x.closeWindow(w));
  EXPECT_EQ(zuno.waitExit(30), 0);
  ASSERT_TRUE(x.closeWindow(o));
  EXPECT_EQ(other.waitExit(30), 0) << other.err();
}

}  // namespace
