// Messages a user must not miss (a disk named on the command line that could
// not be loaded): over the picture until a key is pressed and at least 8 s
// after the firmware's "Ready", whichever comes later. On the headless host
// with the real firmware, each step a frame and a tick.
#include <gtest/gtest.h>

#include "frontend/host/headless_host.h"
#include "frontend/loop/frame_loop.h"
#include "frontend/loop/status.h"
#include "frontend/video/screen_text.h"
#include "support/test_support.h"

namespace {

TEST(HeldMessageTest, StaysUntilAKeyAndEightSecondsAfterReady) {
  REQUIRE_FIRMWARE();
  const std::string held = "Drive A stays empty: game.dsk: no such file";
  struct Case {
    const char* what;
    int keyAt;  // ticks after Ready the key is pressed (-1: none)
    int lookAt;  // ticks after Ready the overlay is looked at
    bool shown;
  };
  const Case cases[] = {
      {"no key: it stays", -1, 1000, true},
      {"a key soon after Ready: it stays the 8 s", 50, 300, true},
      {"a key soon after Ready: gone after the 8 s", 50, 420, false},
      {"a key after the 8 s: gone at the key", 600, 610, false},
      {"before the key, after the 8 s: still there", 600, 590, true},
  };
  for (const Case& c : cases) {
    HeadlessHost headless;
    FrameLoop loop{headless};
    loop.startUp(firmwareDir().c_str());
    loop.runner().pacing().setFastDisk(false);
    loop.runner().start();
    loop.status().hold(held);
    // The ordinary messages' two seconds go by before the firmware is up.
    int ticks = 0;
    while (screenText(loop.cpc(), loop.cpc().gateArray.mode()).find("Ready") == std::string::npos && ticks < 500) {
      loop.runner().step();
      ++ticks;
    }
    ASSERT_LT(ticks, 500) << "BASIC's prompt never showed";
    for (int t = 0; t < c.lookAt; ++t) {
      if (t == c.keyAt) headless.tap(PcKey::A);
      loop.runner().step();
    }
    EXPECT_EQ(headless.overlay == held, c.shown) << c.what << ": " << headless.overlay;
    loop.shutdown();
  }
}

}  // namespace
