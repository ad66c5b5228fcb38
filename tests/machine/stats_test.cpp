// zuno-batch --stats: the emulated time is the machine's own count of 1 us
// units, not frames / 50, since a frame lasts as long as the CRTC makes it.
#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// The emulated seconds of each --stats line.
std::vector<double> emulatedSeconds(const std::string& out) {
  std::vector<double> seconds;
  for (std::size_t at = out.find("emulated_s="); at != std::string::npos; at = out.find("emulated_s=", at + 1))
    seconds.push_back(std::strtod(out.c_str() + at + 11, nullptr));
  return seconds;
}

TEST(StatsTest, EmulatedTimeIsWhatTheFramesLasted) {
  REQUIRE_FIRMWARE();
  const CommandResult r =
      runProgram({batchProgram(), "--roms", firmwareDir(), "--until", "Ready", "--stats", "--frames", "100", "--stats",
                  // Every CRTC register 0: frames of a few hundred units.
                  "--type", "FOR R=0 TO 17:OUT &BC00,R:OUT &BD00,0:NEXT\\n", "--stats", "--frames", "600", "--stats"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<double> s = emulatedSeconds(r.out);
  ASSERT_EQ(s.size(), 4u) << r.out;
  // The firmware's screen: 312 lines of 64 us, 19968 us a frame.
  EXPECT_NEAR(s[1] - s[0], 100 * 0.019968, 1e-6) << r.out;
  EXPECT_GT(s[3] - s[2], 0.0) << r.out;
  EXPECT_LT(s[3] - s[2], 600 * 0.001) << r.out;  // frames / 50 said 12 s
}

}  // namespace
