// The program itself: build/zuno in a real window under Xvfb shows the
// firmware's start-up screen and quits through the window's close button,
// leaving its log behind.
#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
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
  EXPECT_EQ(zuno.waitExit(10), 0) << zuno.err();
  EXPECT_EQ(zuno.out(), "ZUNO - the CPC emulator\n");

  // The log: start-up in order, then shutdown and the statistics.
  const std::string log = zuno.log();
  const char* const inOrder[] = {"ZUNO: Allegro library initialized\n", "VIDEO: initialized\n",
                                 "KEYBOARD: initialized\n", "Z80: alive\n", "CPC: running...\n",
                                 "CPC: shutdown\n", "CPC: total frames "};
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
  ASSERT_TRUE(std::regex_search(log, m, std::regex("CPC: total frames (\\d+), average relative speed = "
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
  EXPECT_EQ(zuno.waitExit(10), 0) << zuno.err();
  EXPECT_NE(zuno.log().find("CPC: shutdown\nCPC: total frames "), std::string::npos) << zuno.log();
}

}  // namespace
