// Fast loading from disk in the window program's frame loop (on the headless
// host, with the real firmware): while the drive works and nothing is heard
// the loop runs frames without waiting for ticks; with fast loading off it
// keeps real time. Either way the CPC sees the same timed drive.
#include <gtest/gtest.h>

#include "frontend/host/headless_host.h"
#include "frontend/loop/frame_loop.h"
#include "frontend/video/screen_text.h"
#include "support/test_support.h"

namespace {

struct CatRun {
  bool wentFast = false;
  uint32_t frames = 0, ticks = 0;
};

// CAT on the Boulder Dash disk until "K free" shows; ten frames a tick when
// the loop does not wait for ticks.
CatRun catTheDisk(bool fastDisk) {
  CatRun run;
  HeadlessHost headless;
  FrameLoop loop(headless);
  CpcConfig config;
  std::string error;
  EXPECT_TRUE(readFirmware(firmwareDir().c_str(), config, error)) << error;
  loop.startUp(config);
  loop.runner().pacing().setFastDisk(fastDisk);
  EXPECT_TRUE(loop.session().insertDisk(0, (sharedDisksDir() + "/boulderdash.dsk").c_str(), error)) << error;
  loop.runner().start();
  for (int f = 0; f < 150; ++f) loop.runner().step();
  loop.input().typist.type("cat\n");
  const uint32_t frames = loop.runner().pacing().frames();
  const int polls = headless.eventPolls;
  int untimed = 0;
  for (int step = 0; step < 20000; ++step) {
    const int before = headless.eventPolls;
    loop.runner().step();
    run.wentFast = run.wentFast || loop.runner().pacing().loadingFast();
    if (headless.eventPolls != before) untimed = 0;
    else if (++untimed == 10) headless.tick();
    if (screenText(loop.cpc(), loop.renderer().mode).find("K free") != std::string::npos) break;
  }
  run.frames = loop.runner().pacing().frames() - frames;
  run.ticks = static_cast<uint32_t>(headless.eventPolls - polls);
  EXPECT_NE(screenText(loop.cpc(), loop.renderer().mode).find("BOULDER"), std::string::npos);
  loop.shutdown();
  return run;
}

TEST(DiskFastLoadingTest, TheLoopRunsAheadOfRealTimeOnlyWhileTheDriveWorks) {
  REQUIRE_FIRMWARE();
  if (sharedDisksDir().empty()) GTEST_SKIP() << "skipped: the shared DSK images were not found";
  const CatRun fast = catTheDisk(true);
  EXPECT_TRUE(fast.wentFast);
  EXPECT_GT(fast.frames, 3 * fast.ticks);
  const CatRun real = catTheDisk(false);
  EXPECT_FALSE(real.wentFast);
  EXPECT_EQ(real.frames, real.ticks);
  // The same drive: the listing took the CPC as many frames either way, give
  // or take the frames of a tick.
  EXPECT_NEAR(static_cast<double>(fast.frames), static_cast<double>(real.frames), 12.0);
}

}  // namespace
