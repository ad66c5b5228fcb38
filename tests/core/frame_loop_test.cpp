// The frame loop's pacing rules, and the machine's start-up and shutdown.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "frontend/loop/frame_loop.h"
#include "frontend/files/log.h"
#include "support/test_support.h"

namespace {

// Returns the whole file with its newlines; a file that cannot be opened gives an empty string,
// not an error.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Which of `frames` frames are drawn, with the speed limiter on: every frame
// finds the tick pending at the draw decision, then the tick step clears it
// and advances the skip cycle.
std::vector<bool> drawnWithLimiter(int frames, uint8_t frameSkip) {
  // A fresh host and loop for each call, so the skip cycle of one case cannot carry over into the
  // next.
  HeadlessHost headless;
  FrameLoop frameLoop(headless);
  frameLoop.runner().pacing().setFrameSkip(frameSkip);
  std::vector<bool> drawn;
  for (int f = 0; f < frames; ++f) {
    frameLoop.runner().pacing().countFrame();
    tickFlag = 1;
    // The decision comes before the skip cycle advances, so the first frame is drawn whatever the
    // skip value. With a skip of 2, frames 0 and 3 are drawn and 1, 2, 4 and 5 are not.
    drawn.push_back(frameLoop.runner().drawDecision());
    tickFlag = 0;
    frameLoop.runner().pacing().advanceSkipPhase();
  }
  return drawn;
}

TEST(FrameLoopTest, FrameSkipDrawsOneFrameInSkipPlusOne) {
  struct Case {
    uint8_t skip;
    std::vector<bool> drawn;
  };
  const Case cases[] = {
      {0, {true, true, true, true}},
      {1, {true, false, true, false}},
      {2, {true, false, false, true, false, false}},
      {255, std::vector<bool>{true}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(drawnWithLimiter(static_cast<int>(c.drawn.size()), c.skip), c.drawn) << int(c.skip);
  // 255 skipped ticks between two drawn ones.
  std::vector<bool> drawn = drawnWithLimiter(513, 255);
  // Indices run from 0 to 512 and the cycle is 256 frames long, so the drawn ones are 0, 256 and
  // 512.
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), true), 3);
  EXPECT_TRUE(drawn[256]);
  EXPECT_TRUE(drawn[512]);
}

TEST(FrameLoopTest, WithoutATickPendingNothingIsDrawn) {
  HeadlessHost headless;
  FrameLoop frameLoop(headless);
  // The flag is a global that other tests also set, so it is given its value here.
  tickFlag = 0;
  EXPECT_FALSE(frameLoop.runner().drawDecision());
}

TEST(FrameLoopTest, WithoutSyncDrawEveryFiftiethFrameIsDrawn) {
  HeadlessHost headless;
  FrameLoop frameLoop(headless);
  frameLoop.runner().pacing().setSyncDraw(0);
  tickFlag = 1;
  struct Case {
    uint32_t frame;
    bool drawn;
  };
  const Case cases[] = {{1, false}, {49, false}, {50, true}, {51, false}, {100, true}, {150, true}};
  for (const Case& c : cases) {
    // Setting the counter directly reaches the frame numbers around each multiple of 50 without
    // running the frames between them.
    frameLoop.runner().pacing().setFrames(c.frame);
    EXPECT_EQ(frameLoop.runner().drawDecision(), c.drawn) << c.frame;
  }
}

TEST(FrameLoopTest, RelativeSpeed) {
  EXPECT_DOUBLE_EQ(Pacing::relativeSpeed(500, 1000), 0.5);
  EXPECT_DOUBLE_EQ(Pacing::relativeSpeed(50, 50), 1.0);
  // A quit before the second tick counts as one tick.
  EXPECT_DOUBLE_EQ(Pacing::relativeSpeed(1, 0), 1.0);
  // The divisor is raised to one here too, so the result is 0 / 1 and not the NaN of 0 / 0.
  EXPECT_DOUBLE_EQ(Pacing::relativeSpeed(0, 0), 0.0);
}

TEST(FrameLoopTest, HeadlessTickHandlerSetsTheFlagAndCounts) {
  HeadlessHost headless;
  ASSERT_TRUE(headless.installTick(real_int50));
  tickFlag = 0;
  tickCount = 7;
  headless.tick();
  EXPECT_EQ(tickFlag.load(), 1);
  EXPECT_EQ(tickCount.load(), 8u);
  // Waiting for a tick on the headless host returns at once.
  tickFlag = 0;
  FrameLoop frameLoop(headless);
  // The count going from 8 to 9 shows that the wait itself ran the installed handler, exactly
  // once.
  frameLoop.runner().waitForTick();
  EXPECT_EQ(tickFlag.load(), 1);
  EXPECT_EQ(tickCount.load(), 9u);
}

// Start-up and shutdown, with whatever firmware images: the log lines in
// order and the statistics line.
class MachineLifecycleTest : public ::testing::Test {
protected:
  void SetUp() override {
    // This style runs the test again from its beginning in a new process, so the child repeats
    // this set-up too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Start-up reads the firmware from this folder and would end the process if cpc6128.rom were
    // missing.
    roms.writeBlankFirmware();
    logPath = roms.file("cpc.log");
  }
  // The log is static state shared by all tests, so an open one would outlast the fixture.
  void TearDown() override { Log::close(); }

  // Closes the log first so that buffered lines reach the file; whoever wants to log again must
  // reopen it.
  std::string logLines() {
    Log::close();
    return readFile(logPath);
  }

  HeadlessHost headless;
  TempDir roms;
  std::string logPath;
  // Declared after the host it is built on, so it is also destroyed before it.
  FrameLoop frameLoop{headless};
};

TEST_F(MachineLifecycleTest, ShutdownWritesTheStatistics) {
  struct Case {
    uint32_t frames, ticks;
    const char* line;
  };
  const Case cases[] = {
      {500, 1000, "CPC: total frames 500, average relative speed = 0.50\n"},
      {1, 0, "CPC: total frames 1, average relative speed = 1.00\n"},
      {3000, 1500, "CPC: total frames 3000, average relative speed = 2.00\n"},
  };
  for (const Case& c : cases) {
    Log::open(logPath.c_str());
    // The same loop is started and shut down once per case, so this also covers starting again
    // after a shutdown.
    frameLoop.startUp(roms.path.c_str());
    frameLoop.runner().pacing().setFrames(c.frames);
    frameLoop.runner().pacing().setTicksAtQuit(c.ticks);
    frameLoop.shutdown();
    std::string log = logLines();
    std::string tail = "CPC: shutdown\n" + std::string(c.line);
    // Stops the test on a short log, where the unsigned subtraction below would wrap and substr
    // would throw.
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
    EXPECT_EQ(headless.tickHandler, nullptr);            // the tick handler is removed
    EXPECT_EQ(frameLoop.session().hasMachine(), false);  // the machine and its buffers are freed
  }
}

TEST_F(MachineLifecycleTest, InitSetsThePacingAndDialogColours) {
  // All four values differ from the ones expected below, so the checks pass only if start-up
  // writes them.
  frameLoop.runner().pacing().setLimitSpeed(0);
  frameLoop.runner().pacing().setSyncDraw(0);
  frameLoop.runner().pacing().setFrameSkip(9);
  frameLoop.runner().pacing().setPaused(1);
  frameLoop.startUp(roms.path.c_str());
  EXPECT_EQ(frameLoop.runner().pacing().limitSpeed(), 1);
  EXPECT_EQ(frameLoop.runner().pacing().syncDraw(), 1);
  EXPECT_EQ(frameLoop.runner().pacing().frameSkip(), 0);
  EXPECT_EQ(frameLoop.runner().pacing().paused(), 0);
  EXPECT_EQ(headless.dialogForeground, 20);
  EXPECT_EQ(headless.dialogBackground, 11);
  EXPECT_NE(headless.tickHandler, nullptr);
  frameLoop.shutdown();
}

TEST_F(MachineLifecycleTest, TimerThatCannotBeInstalledIsFatal) {
  headless.failInstallTick = true;
  // The exit happens in a child process, so the test run goes on. The pattern is matched against
  // standard error and accepts any line number.
  EXPECT_EXIT(frameLoop.startUp(roms.path.c_str()), ::testing::ExitedWithCode(2),
              "Assertion failed at cpc line [0-9]+: !install_int_ex\\(real_int50, BPS_TO_TIMER\\(50\\)\\)");
}

TEST_F(MachineLifecycleTest, StartUpLinesComeInOrder) {
  REQUIRE_FIRMWARE();
  Log::open(logPath.c_str());
  frameLoop.startUp(firmwareDir().c_str());
  EXPECT_TRUE(frameLoop.cpc().memory.romPresent[7]);
  frameLoop.shutdown();
  std::string log = logLines();
  const char* expected[] = {"VIDEO: initialized\n", "KEYBOARD: initialized\n", "Z80: alive\n", "CPC: shutdown\n",
                            "CPC: total frames"};
  std::size_t at = 0;
  for (const char* line : expected) {
    std::size_t found = log.find(line, at);
    EXPECT_NE(found, std::string::npos) << "missing or out of order: " << line << "\nlog:\n" << log;
    // The next search starts past this match, so a line that occurs only earlier counts as
    // missing. After a failure the position stays, and the remaining lines are still checked.
    if (found != std::string::npos) at = found + 1;
  }
}

}  // namespace
