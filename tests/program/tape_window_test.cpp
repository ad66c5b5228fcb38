// The program with a tape: named on the command line of a CPC 464, it goes
// into the deck with PLAY pressed, its program is started (RUN" and a key,
// typed as the firmware asks for them), the title follows the tape, and the
// load runs faster than real time.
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

TEST(ProgramTapeTest, ATapeNamedOnTheCommandLineLoadsFasterThanRealTime) {
  REQUIRE_FIRMWARE();
  Xvfb x;
  if (!x.ok()) GTEST_SKIP() << "skipped: " << x.error();
  const std::string tape = firmwareDir() + "/../tapes/cpcrogue.cdt";

  ZunoUnderX zuno(x, {"--model", "464", "--roms", firmwareDir(), tape});
  std::string w = zuno.waitForWindow(10);
  ASSERT_FALSE(w.empty()) << zuno.err();
  // RUN" is typed once BASIC is ready, and a key once the firmware asks for
  // PLAY: the tape plays to its end.
  bool ended = false;
  for (int i = 0; i < 600 && !ended; ++i) {  // polled for up to a minute
    ended = x.windowName(w).find("at its end") != std::string::npos;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(ended) << x.windowName(w);
  EXPECT_NE(x.windowName(w).find("tape cpcrogue.cdt  block 5 of 5"), std::string::npos) << x.windowName(w);
  ASSERT_TRUE(x.focus(w));
  ASSERT_TRUE(x.key("F10"));
  EXPECT_EQ(zuno.waitExit(10), 0);
  // 44 s of tape played in a run of a few seconds.
  EXPECT_GT(relativeSpeed(zuno.log()), 2.0) << zuno.log();
  EXPECT_NE(zuno.log().find("ZUNO: Tape cpcrogue.cdt in the deck"), std::string::npos) << zuno.log();
  EXPECT_NE(zuno.log().find("ZUNO: Loading the tape's first program"), std::string::npos) << zuno.log();
}

}  // namespace
