// Shift+F7 held in the frame loop: each frame shown is the machine one
// state (4 frames) older, as it was then; letting go goes on from there.
#include <gtest/gtest.h>

#include <vector>

#include "frontend/loop/frame_loop.h"
#include "support/test_support.h"

namespace {

TEST(RewindKey, HeldRunsTimeBackwardsAndLettingGoGoesOnFromThere) {
  REQUIRE_FIRMWARE();
  HeadlessHost headless;
  FrameLoop loop(headless);
  loop.startUp(firmwareDir().c_str());
  loop.runner().start();
  Rewind& rewind = loop.session().rewind();
  rewind.setSeconds(60);
  auto step = [&] { loop.runner().step(nullptr, true); };
  std::vector<uint8_t> ramThen;
  while (rewind.states().frame() < 300) {
    step();
    if (rewind.states().frame() == 100) ramThen.assign(loop.cpc().memory.ram, loop.cpc().memory.ram + 0x20000);
  }
  ASSERT_FALSE(ramThen.empty());

  headless.press(PcKey::LeftShift);
  headless.press(PcKey::F7);
  step();  // the press is taken at this frame's tick
  ASSERT_TRUE(rewind.active());
  // The first frame shown is the state at least 4 frames back, each one
  // after it 4 frames older.
  uint64_t last = rewind.states().frame();
  step();
  EXPECT_LE(rewind.states().frame() + StateHistory::interval, last);
  EXPECT_GT(rewind.states().frame() + 2 * StateHistory::interval, last);
  last = rewind.states().frame();
  while (rewind.states().frame() > 100) {
    step();
    ASSERT_EQ(rewind.states().frame() + StateHistory::interval, last) << "one state older per frame shown";
    last = rewind.states().frame();
  }
  EXPECT_TRUE(rewind.active());
  EXPECT_TRUE(std::equal(ramThen.begin(), ramThen.end(), loop.cpc().memory.ram));

  headless.press(PcKey::F7, false);
  headless.press(PcKey::LeftShift, false);
  step();  // the release is taken at this frame's tick
  const uint64_t resumedAt = rewind.states().frame();
  step();
  step();
  EXPECT_FALSE(rewind.active());
  EXPECT_EQ(rewind.states().frame(), resumedAt + 2) << "the machine runs forward again from there";
  loop.shutdown();
}

}  // namespace
