// The window's sound through stalls of the frame loop: the headless host's
// device plays at its own pace (every tick plays 20 ms, in blocks as a
// sound server takes them) while the test holds frames back, as a PC busy
// with other programs holds the emulator up. What the device played is
// kept, silence included, and looked at for runs of zeros.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "frontend/files/log.h"
#include "frontend/loop/frame_loop.h"
#include "frontend/loop/pacing.h"
#include "support/test_support.h"

namespace {

// The CRTC as the firmware sets it up: frames of 312 lines of 64 us.
void setUpCrtc(Cpc& cpc) {
  const uint8_t crtc[] = {63, 40, 46, 0x8E, 38, 0, 25, 30, 0, 7};
  for (uint8_t r = 0; r < sizeof crtc; ++r) {
    cpc.crtc.selectRegister(r);
    cpc.crtc.writeRegister(crtc[r]);
  }
}

// The frame loop on blank firmware and the headless host, the device
// taking blocks of `block` frames.
struct StallRig {
  explicit StallRig(std::size_t block = 256) {
    headless.audioBlock = block;
    roms.writeBlankFirmware();
    EXPECT_TRUE(Log::open(roms.file("cpc.log").c_str()));
    loop.startUp(roms.path.c_str());
    setUpCrtc(loop.cpc());
    // A steady tone of 977 Hz on channel A: never a zero sample for long.
    Psg& psg = loop.cpc().psg;
    psg.writeRegister(0, 64);
    psg.writeRegister(7, 0x3E);
    psg.writeRegister(8, 15);
    headless.keepPlayed = true;
    loop.runner().start();
    loop.runner().startSound({});
  }
  ~StallRig() {
    if (loop.session().hasMachine()) loop.shutdown();
    Log::close();
  }

  // Steps of the loop as the window program runs them (the speed limiter
  // on: each waits for its tick), noting the delay after each frame.
  void steps(int n) {
    for (int i = 0; i < n; ++i) {
      loop.runner().step();
      highest = std::max(highest, headless.audioQueued());
    }
  }
  // The loop held up for `ticks` ticks: the device plays on.
  void stall(int ticks) {
    for (int t = 0; t < ticks; ++t) headless.tick();
  }
  // The longest run of exact zeros on the left (channel A) of what the
  // device played from frame `from` on.
  std::size_t longestSilence(std::size_t from) const {
    std::size_t longest = 0, run = 0;
    for (std::size_t i = from * 2; i < headless.playedAudio.size(); i += 2) {
      run = headless.playedAudio[i] == 0 ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    return longest;
  }
  std::string log() {
    Log::close();
    std::string text;
    if (FILE* f = std::fopen(roms.file("cpc.log").c_str(), "rb")) {
      char buffer[4096];
      for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
      std::fclose(f);
    }
    Log::open(roms.file("cpc.log").c_str());
    return text;
  }
  std::size_t played() const { return headless.playedAudio.size() / 2; }
  double ms(std::size_t frames) const { return frames * 1000.0 / headless.audioDeviceRate; }

  HeadlessHost headless;
  TempDir roms;
  FrameLoop loop{headless};
  std::size_t highest = 0;
};


// The tone's own zero crossings give single zero samples; a gap is longer.
constexpr std::size_t gapFrames = 8;

TEST(SoundStallTest, StallsTheQueueCoversAreNotHeard) {
  struct Case {
    std::size_t block;  // frames the device takes at once
    int stallTicks;     // the loop held up for this many ticks...
    int every;          // ...once in this many frames
  };
  const Case cases[] = {{256, 1, 10}, {256, 2, 25}, {256, 2, 10}, {1024, 2, 25}, {1024, 1, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "blocks of " << c.block << ", stalls of " << c.stallTicks * 20 << " ms");
    StallRig rig(c.block);
    rig.steps(50 * 2);
    const std::size_t from = rig.played();
    rig.highest = 0;
    for (int s = 0; s < 20; ++s) {
      rig.stall(c.stallTicks);
      rig.steps(c.every);
    }
    EXPECT_EQ(rig.headless.audioDryOuts(), 0u);
    EXPECT_LT(rig.longestSilence(from), gapFrames) << "a gap in the sound";
    // The delay stays under 100 ms, the catching up included.
    EXPECT_LE(rig.ms(rig.highest), 100.0);
    EXPECT_EQ(rig.log().find("ran dry"), std::string::npos);
  }
}

TEST(SoundStallTest, ALongerStallIsOneGapThenTheQueueIsWholeAgainAndItIsSaidOnce) {
  StallRig rig;
  HeadlessHost& headless = rig.headless;
  auto steps = [&rig](int n) { rig.steps(n); };
  auto stall = [&rig](int n) { rig.stall(n); };
  auto played = [&rig] { return rig.played(); };
  auto longestSilence = [&rig](std::size_t from) { return rig.longestSilence(from); };
  steps(50 * 2);
  for (int s = 0; s < 3; ++s) {
    SCOPED_TRACE(s);
    const uint64_t dry = headless.audioDryOuts();
    stall(10);  // 200 ms: more than the queue holds
    const std::size_t from = played();
    steps(5);
    EXPECT_EQ(headless.audioDryOuts(), dry + 1);
    if (s == 0) {
      EXPECT_NE(headless.overlay.find("The sound ran dry"), std::string::npos) << headless.overlay;
    }
    // The frame that found it dry primed the queue with silence up to its
    // length again: once that has played, a steady loop hears no more
    // gaps, and the stalls the queue covers none either.
    const std::size_t refilled = played();
    steps(50);
    stall(2);
    steps(50);
    EXPECT_GE(longestSilence(from), gapFrames) << "the stall was not heard";
    EXPECT_LT(longestSilence(refilled), gapFrames) << "gaps after the queue was refilled";
    EXPECT_EQ(headless.audioDryOuts(), dry + 1);
  }
  const std::string text = rig.log();
  const std::string said = "The sound ran dry: the PC held the emulator up for longer than the 75 ms of sound queued; "
                           "close the programs that keep the PC busy, or turn the sound off with F6";
  std::size_t count = 0;
  for (std::size_t at = text.find(said); at != std::string::npos; at = text.find(said, at + 1)) ++count;
  EXPECT_EQ(count, 1u) << text;
  // The speed of a second with a hold is not the PC's: no "too slow".
  EXPECT_EQ(text.find("too slow"), std::string::npos) << text;
}

TEST(SoundStallTest, ADialogThatHeldTheLoopIsAGapButNotTold) {
  StallRig rig;
  HeadlessHost& headless = rig.headless;
  rig.steps(50);
  // The snapshot dialog (F8) stays open for half a second; it is cancelled.
  headless.duringDialog = [](HeadlessHost& host) {
    for (int t = 0; t < 25; ++t) host.tick();
  };
  headless.press(PcKey::F8);
  rig.steps(1);
  headless.press(PcKey::F8, false);
  rig.steps(50);
  ASSERT_EQ(headless.fileSelectCalls.size(), 1u);
  EXPECT_GT(headless.audioDryOuts(), 0u);
  EXPECT_EQ(rig.loop.sound().dryOutsSeen, 1u);
  EXPECT_EQ(rig.log().find("ran dry"), std::string::npos);
}

TEST(SoundStallTest, TheDelayAndTheDrySpellsGoIntoTheLogAtTheEnd) {
  StallRig rig;
  rig.steps(50 * 3);
  rig.loop.shutdown();
  const std::string text = rig.log();
  const std::size_t at = text.find("ZUNO: sound: ");
  ASSERT_NE(at, std::string::npos) << text;
  double average = 0, most = 0;
  unsigned long long dry = 99;
  ASSERT_EQ(std::sscanf(text.c_str() + at,
                        "ZUNO: sound: %lf ms queued ahead of the device after each frame on average, %lf ms at most; "
                        "ran dry %llu times",
                        &average, &most, &dry),
            3)
      << text.substr(at);
  EXPECT_NEAR(average, 75, 8);
  EXPECT_LE(most, 100);
  EXPECT_EQ(dry, 0u);
}


// ---------------------------------------------------------------------------
// The speed measured through stalls: "too slow" is for a PC that falls
// behind at every frame, not for a loop held up once.

// The runner's use of Pacing, on a PC whose frames each take `frameTicks`
// of the 50 Hz tick, with a hold of `holdTicks` every `holdEvery` frames.
// Returns the slow speed said first (-1: none).
int slowSaid(double frameTicks, int holdEvery, int holdTicks) {
  Pacing pacing;
  pacing.defaults();
  pacing.start();
  double now = 0;  // in ticks
  uint32_t ticksSeen = 0;
  for (int frame = 1; frame < 50 * 20; ++frame) {
    now += frameTicks;
    if (holdEvery > 0 && frame % holdEvery == 0) now += holdTicks;
    pacing.countFrame();
    if (!pacing.catchUpFrame() && static_cast<uint32_t>(now) == ticksSeen) now = ticksSeen + 1;
    const uint32_t ticks = static_cast<uint32_t>(now);
    if (ticks == ticksSeen) continue;  // no tick came: no tick step
    ticksSeen = ticks;
    pacing.noteTicksPassed(ticks, true);
    pacing.noteTick(true);
    pacing.measureSpeed(ticks);
    if (pacing.slowSpeed() >= 0) return pacing.slowSpeed();
  }
  return -1;
}

TEST(PacingThroughStallsTest, OnlyAPcThatFallsBehindAtEveryFrameIsTooSlow) {
  struct Case {
    const char* what;
    double frameTicks;
    int holdEvery, holdTicks;
    bool slow;
  };
  const Case cases[] = {
      {"a PC with time to spare", 0.5, 0, 0, false},
      {"short stalls, caught up", 0.5, 20, 2, false},
      {"a change of window mode every 3 s, half a second each", 0.5, 150, 25, false},
      {"a PC that needs 1.25 ticks a frame", 1.25, 0, 0, true},
      {"a PC that needs 1.1 ticks a frame", 1.1, 0, 0, true},
  };
  for (const Case& c : cases) {
    const int said = slowSaid(c.frameTicks, c.holdEvery, c.holdTicks);
    EXPECT_EQ(said >= 0, c.slow) << c.what << ": " << said;
    if (c.slow) {
      EXPECT_NEAR(said, 100 / c.frameTicks, 3) << c.what;
    }
  }
}

// The window program's full screen switch waits for the window manager:
// the headless host's takes half a second of ticks here.
class SlowSwitchHost : public HeadlessHost {
public:
  bool toggleFullScreen() override {
    for (int t = 0; t < 25; ++t) tick();
    return HeadlessHost::toggleFullScreen();
  }
};

TEST(PacingThroughStallsTest, SwitchingToFullScreenIsNotTheMachineFallingBehind) {
  SlowSwitchHost host;
  TempDir roms;
  roms.writeBlankFirmware();
  ASSERT_TRUE(Log::open(roms.file("cpc.log").c_str()));
  {
    FrameLoop loop(host);
    loop.startUp(roms.path.c_str());
    setUpCrtc(loop.cpc());
    loop.runner().start();
    loop.runner().startSound({});
    for (int round = 0; round < 6; ++round) {
      for (int f = 0; f < 60; ++f) loop.runner().step();
      host.press(PcKey::F11);
      loop.runner().step();
      host.press(PcKey::F11, false);
    }
    for (int f = 0; f < 120; ++f) loop.runner().step();
    loop.shutdown();
  }
  Log::close();
  std::string text;
  if (FILE* f = std::fopen(roms.file("cpc.log").c_str(), "rb")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
  }
  EXPECT_EQ(text.find("too slow"), std::string::npos) << text;
  EXPECT_EQ(text.find("The sound ran dry"), std::string::npos) << text;
  // Each switch ran the sound dry; the queue came back to its length.
  double average = 0, most = 0;
  const std::size_t at = text.find("ZUNO: sound: ");
  ASSERT_NE(at, std::string::npos) << text;
  ASSERT_EQ(std::sscanf(text.c_str() + at, "ZUNO: sound: %lf ms queued ahead of the device after each frame on average, "
                                           "%lf ms at most",
                        &average, &most),
            2);
  EXPECT_NEAR(average, 75, 8) << text;
  EXPECT_LE(most, 100) << text;
  EXPECT_FALSE(host.fullScreen);
}

}  // namespace
