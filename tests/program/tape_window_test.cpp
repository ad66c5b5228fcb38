// The program with a tape: named on the command line of a CPC 464, it goes
// into the deck with PLAY pressed, RUN" loads it, the title follows the tape,
// and the load runs faster than real time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <regex>
#include <string>

#include "support/test_support.h"
#include "support/xvfb.h"

namespace {

double relativeSpeed(const std::string& log) {
  std::smatch m;
  static const std::regex line("CPC: total frames [0-9]+, average relative speed = ([0-9.]+)");
  if (!std::regex_search(log, m, line)) return -1;
  return std::atof(m[1].str().c_str());
}

// Character rows 0 to 11 of the CPC screen: the start-up lines, RUN" and
// the firmware's "Press PLAY then any key:".
std::vector<uint8_t> topRows(const Image& picture) { return picture.crop(0, 106, 800, 12 * 16).rgb; }

TEST(ProgramTapeTest, ATapeNamedOnTheCommandLineLoadsFasterThanRealTime) {
  REQUIRE_FIRMWARE();
  Xvfb x;
  if (!x.ok()) GTEST_SKIP() << "skipped: " << x.error();
  const std::string tape = firmwareDir() + "/../tapes/cpcrogue.cdt";

  // What the 464 shows once RUN" asks for PLAY, drawn by the batch runner.
  TempDir dir;
  CommandResult r = runProgram({batchProgram(), "--model", "464", "--roms", firmwareDir(), "--until", "Ready", "--type",
                                "run\"\\n", "--frames", "50", "--screenshot", dir.file("play.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  const Image expected = readPng(dir.file("play.png"));
  ASSERT_FALSE(expected.empty());
  const Image startUp = [&] {
    CommandResult s = runProgram({batchProgram(), "--model", "464", "--roms", firmwareDir(), "--until", "Ready",
                                  "--frames", "5", "--screenshot", dir.file("ready.png")});
    EXPECT_EQ(s.status, 0) << s.err;
    return readPng(dir.file("ready.png"));
  }();

  ZunoUnderX zuno(x, {"--model", "464", "--roms", firmwareDir(), tape});
  std::string w = zuno.waitForWindow(10);
  ASSERT_FALSE(w.empty()) << zuno.err();
  ASSERT_TRUE(x.waitForPicture(
      w, [&](const Image& shown) { return topRows(shown) == topRows(startUp); }, 60))
      << "the 464's start-up screen never showed";
  EXPECT_NE(x.windowName(w).find("tape cpcrogue.cdt  block 1 of"), std::string::npos) << x.windowName(w);
  ASSERT_TRUE(x.focus(w));
  ASSERT_TRUE(x.type("run"));
  ASSERT_TRUE(x.key("shift+2"));  // the CPC's " (Shift-2), where the PC key is
  ASSERT_TRUE(x.key("Return"));
  ASSERT_TRUE(x.waitForPicture(
      w, [&](const Image& shown) { return topRows(shown) == topRows(expected); }, 30))
      << "RUN\" did not ask for PLAY";
  ASSERT_TRUE(x.key("space"));  // "then any key"

  bool ended = false;
  for (int i = 0; i < 600 && !ended; ++i) {  // polled for up to a minute
    ended = x.windowName(w).find("at its end") != std::string::npos;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(ended) << x.windowName(w);
  ASSERT_TRUE(x.key("F10"));
  EXPECT_EQ(zuno.waitExit(10), 0);
  // 44 s of tape played in a run of a few seconds.
  EXPECT_GT(relativeSpeed(zuno.log()), 2.0) << zuno.log();
  EXPECT_NE(zuno.log().find("ZUNO: Tape cpcrogue.cdt in the deck"), std::string::npos) << zuno.log();
}

}  // namespace
