// The program's sound: the sound chip's samples fed frame by frame to a
// sound device whose clock is not the emulation's, the sound stopped and
// started again with the pause, the speed limiter and F6, volume and mono,
// no sound device; and the window program itself without a sound device.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "frontend/loop/frame_loop.h"
#include "frontend/files/log.h"
#include "frontend/host/audio_ring.h"
#include "frontend/sound/sound_output.h"
#include "support/test_support.h"

namespace {

constexpr uint32_t frameUnits = 19968;  // 312 lines of 64 us

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// ---------------------------------------------------------------------------
// The ring between the front end and the device.

TEST(AudioRingTest, KeepsTheFramesInOrderAcrossTheWrapAndDropsWhatFindsNoRoom) {
  AudioRing ring(10);
  int16_t next = 0, expected = 0;
  auto write = [&](std::size_t frames) {
    std::vector<int16_t> data;
    for (std::size_t i = 0; i < frames; ++i) {
      data.push_back(next);
      data.push_back(static_cast<int16_t>(-next));
      ++next;
    }
    return ring.write(data.data(), frames);
  };
  auto read = [&](std::size_t frames) {
    std::vector<int16_t> out(frames * 2, 0x5555);
    const std::size_t got = ring.read(out.data(), frames);
    for (std::size_t i = 0; i < got; ++i) {
      EXPECT_EQ(out[i * 2], expected);
      EXPECT_EQ(out[i * 2 + 1], -expected);
      ++expected;
    }
    for (std::size_t i = got * 2; i < out.size(); ++i) EXPECT_EQ(out[i], 0x5555) << "written past the frames read";
    return got;
  };
  // Chunks that straddle the buffer's end in every way, for several rounds.
  for (int round = 0; round < 7; ++round) {
    EXPECT_EQ(write(7), 7u);
    EXPECT_EQ(read(3), 3u);
    EXPECT_EQ(write(6), 6u);
    EXPECT_EQ(ring.level(), 10u);
    EXPECT_EQ(read(10), 10u);
  }
  // Full: what finds no room is dropped, the rest kept.
  EXPECT_EQ(write(4), 4u);
  EXPECT_EQ(write(9), 6u);
  next = static_cast<int16_t>(next - 3);  // the last three were dropped
  EXPECT_EQ(read(20), 10u);
  EXPECT_EQ(ring.level(), 0u);
  // Reading into nothing drops frames; an empty ring gives none.
  write(5);
  EXPECT_EQ(ring.read(nullptr, 2), 2u);
  expected = static_cast<int16_t>(expected + 2);
  EXPECT_EQ(read(8), 3u);
  EXPECT_EQ(read(1), 0u);
  // A ring of no size takes nothing.
  AudioRing none;
  const int16_t frame[2] = {1, 2};
  EXPECT_EQ(none.write(frame, 1), 0u);
}

// A device that plays fragments of fixed size, as Allegro's audio stream
// does: a few buffers, free ones handed out in turn, given ones played in
// order. A steady tone queued in frame-sized pieces (882 frames, not a
// multiple of the fragment) comes out whole: no sample lost, repeated or
// inserted, whatever the device's pace.
TEST(AudioRingTest, TheFragmentFeedPlaysASteadyToneWithoutADiscontinuity) {
  constexpr std::size_t fragmentFrames = 256;
  struct FragmentDevice {
    std::vector<std::vector<int16_t>> buffers = std::vector<std::vector<int16_t>>(4, std::vector<int16_t>(512));
    std::deque<int16_t*> free, queued;
    std::vector<int16_t> played;
    FragmentDevice() {
      for (auto& b : buffers) free.push_back(b.data());
    }
    void* takeFree() {
      if (free.empty()) return nullptr;
      int16_t* f = free.front();
      free.pop_front();
      return f;
    }
    bool give(void* fragment) {
      queued.push_back(static_cast<int16_t*>(fragment));
      return true;
    }
    void playOne() {
      if (queued.empty()) return;
      played.insert(played.end(), queued.front(), queued.front() + 2 * fragmentFrames);
      free.push_back(queued.front());
      queued.pop_front();
    }
  } device;

  AudioRing ring(16384);
  std::vector<int16_t> tone;  // a square wave of 45 frames a period, left and right apart
  for (int frame = 0; frame < 882 * 60; ++frame) {
    tone.push_back(static_cast<int16_t>((frame / 45) % 2 ? 8000 : -8000));
    tone.push_back(static_cast<int16_t>((frame / 45) % 2 ? -4000 : 4000));
  }
  std::size_t queued = 0;
  int round = 0;
  while (queued < tone.size() / 2) {
    const std::size_t count = std::min<std::size_t>(882, tone.size() / 2 - queued);
    ring.write(&tone[2 * queued], count);
    queued += count;
    feedFragments(ring, device, fragmentFrames);
    // The device plays one to four fragments between two frames.
    for (int p = 0; p <= round % 4; ++p) {
      device.playOne();
      feedFragments(ring, device, fragmentFrames);
    }
    ++round;
  }
  while (!device.queued.empty()) {
    device.playOne();
    feedFragments(ring, device, fragmentFrames);
  }
  // All but the last part-fragment came out, exactly as queued.
  const std::size_t whole = (tone.size() / 2) / fragmentFrames * fragmentFrames;
  ASSERT_EQ(device.played.size(), 2 * whole);
  EXPECT_TRUE(std::equal(device.played.begin(), device.played.end(), tone.begin()));
}

// ---------------------------------------------------------------------------
// The feeding, on the sound chip alone and the headless host's fake device:
// frame() as the machine calls it after each frame, and the device playing
// between frames for the tick's time of the host.

struct Rig {
  explicit Rig(const SoundSettings& settings = {}, double clock = 1.0, std::size_t block = 1024) {
    host.audioClock = clock;
    host.audioBlock = block;
    // A tone of 977 Hz on channel A (left), at full level.
    psg.writeRegister(0, 64);
    psg.writeRegister(7, 0x3E);
    psg.writeRegister(8, 15);
    sound.start(host, settings);
    sound.update(host, psg, time, running);
  }

  // One frame of the machine, then one tick of the host's time.
  void step(double seconds = 0.02, uint32_t units = frameUnits) {
    if (psg.generating()) psg.advance(units);
    time += units;
    if (sound.flowing()) sound.frame(host, psg, time);
    levelAfterFrame = host.audioQueued();
    host.playAudio(seconds);
    sound.update(host, psg, time, running);
  }

  double target() const { return sound.rateControl().targetFrames(); }
  // The rate that makes a frame of the usual length last one tick.
  double frameRate() const { return host.audioDeviceRate * 20000.0 / frameUnits; }

  HeadlessHost host;
  Psg psg;
  SoundOutput sound;
  uint64_t time = 0;
  bool running = true;
  std::size_t levelAfterFrame = 0;
};

TEST(SoundFeedingTest, NoGapsAndASteadyDelayAgainstADriftingDevice) {
  // The device's crystal 0.3 % fast or slow, taking sound in blocks of
  // several sizes; the host's tick late or early by up to 4 ms.
  struct Case {
    double clock;
    std::size_t block;
  };
  const Case cases[] = {{1.003, 1024}, {0.997, 1024}, {1.0, 256}, {1.003, 256}, {0.997, 512}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "clock " << c.clock << ", blocks of " << c.block);
    Rig rig({}, c.clock, c.block);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> jitter(-0.004, 0.004);
    double late = 0;
    std::size_t lowest = SIZE_MAX, highest = 0;
    double largestCorrection = 0;
    const int frames = 50 * 120;
    for (int f = 0; f < frames; ++f) {
      const double nextLate = jitter(random);
      rig.step(0.02 + nextLate - late);
      late = nextLate;
      largestCorrection = std::max(largestCorrection, std::abs(rig.sound.generationRate() / rig.frameRate() - 1));
      if (f >= 50 * 20) {
        lowest = std::min(lowest, rig.levelAfterFrame);
        highest = std::max(highest, rig.levelAfterFrame);
      }
    }
    EXPECT_EQ(rig.host.audioUnderrunFrames, 0u);
    EXPECT_EQ(rig.sound.primes, 1u);
    EXPECT_EQ(rig.sound.droppedFrames, 0u);
    // The level after each frame stays near the target (75 ms) (a device that
    // takes a block at once moves it by up to a block), far under 100 ms,
    // and the rate moves by no more than 0.5 %.
    const double margin = rig.target() / 4 + static_cast<double>(c.block) / 2;
    EXPECT_GT(static_cast<double>(lowest), rig.target() - margin) << lowest;
    EXPECT_LT(static_cast<double>(highest), rig.target() + margin) << highest;
    EXPECT_LT(static_cast<double>(highest), 0.1 * rig.host.audioDeviceRate);
    EXPECT_LE(largestCorrection, 0.005 + 1e-9);
    // All that was made was played or waits.
    EXPECT_EQ(rig.host.audioWritten, rig.host.audioPlayed + rig.host.audioQueued());
  }
}

TEST(SoundFeedingTest, FramesOfAnotherLengthStillLastOneTickEach) {
  // A CRTC programmed for 300 lines: the machine runs 50 such frames a
  // second, and their sound must fill the device's second all the same.
  Rig rig({}, 1.0, 1024);
  const uint32_t units = 300 * 64;
  std::size_t highest = 0, lowest = SIZE_MAX;
  for (int f = 0; f < 50 * 60; ++f) {
    rig.step(0.02, units);
    if (f >= 50 * 20) {
      lowest = std::min(lowest, rig.levelAfterFrame);
      highest = std::max(highest, rig.levelAfterFrame);
    }
  }
  EXPECT_EQ(rig.host.audioUnderrunFrames, 0u);
  EXPECT_GT(static_cast<double>(lowest), rig.target() * 0.75);
  EXPECT_LT(static_cast<double>(highest), rig.target() * 1.25);
  EXPECT_NEAR(rig.sound.generationRate(), rig.host.audioDeviceRate * 20000.0 / units,
              rig.host.audioDeviceRate * 20000.0 / units * 0.005);
}

TEST(SoundFeedingTest, ADeviceThatRanDryIsPrimedAgain) {
  Rig rig;
  for (int f = 0; f < 50 * 5; ++f) rig.step();
  // A dialog holds the loop for a second: the device plays on and runs dry.
  rig.host.playAudio(1.0);
  EXPECT_GT(rig.host.audioUnderrunFrames, 0u);
  const uint64_t gapFrames = rig.host.audioUnderrunFrames;
  rig.step();
  EXPECT_EQ(rig.sound.primes, 2u);
  EXPECT_NEAR(static_cast<double>(rig.levelAfterFrame), rig.target(), rig.host.audioBlock);
  for (int f = 0; f < 50 * 20; ++f) rig.step();
  EXPECT_EQ(rig.host.audioUnderrunFrames, gapFrames) << "gaps after the device was primed again";
}

TEST(SoundFeedingTest, ADeviceThatTakesNothingGetsNoMoreThanTwiceTheTarget) {
  Rig rig;
  for (int f = 0; f < 50 * 5; ++f) rig.step();
  rig.host.audioClock = 0;  // the device stops taking sound
  std::size_t highest = 0;
  for (int f = 0; f < 50 * 2; ++f) {
    rig.step();
    highest = std::max(highest, rig.levelAfterFrame);
  }
  EXPECT_GT(rig.sound.droppedFrames, 0u);
  EXPECT_LE(static_cast<double>(highest), 2 * rig.target() + rig.frameRate() / 50 + 1);
  // It plays again: within a second the delay is back at the target, and
  // stays there without a gap.
  rig.host.audioClock = 1.0;
  for (int f = 0; f < 50; ++f) rig.step();
  for (int f = 0; f < 50 * 30; ++f) {
    rig.step();
    ASSERT_NEAR(static_cast<double>(rig.levelAfterFrame), rig.target(), rig.target() / 4 + 512) << f;
  }
  EXPECT_EQ(rig.host.audioUnderrunFrames, 0u);
}

TEST(SoundFeedingTest, StoppedItGeneratesNothingAndStartsAgainPrimed) {
  Rig rig;
  for (int f = 0; f < 50; ++f) rig.step();
  ASSERT_TRUE(rig.psg.generating());
  // Paused, or the speed limiter off: nothing is made, nothing is fed.
  rig.running = false;
  rig.step();
  EXPECT_FALSE(rig.sound.flowing());
  EXPECT_FALSE(rig.psg.generating());
  const uint64_t written = rig.host.audioWritten;
  for (int f = 0; f < 50; ++f) rig.step();
  EXPECT_EQ(rig.host.audioWritten, written);
  EXPECT_EQ(rig.psg.sampleFrames(), 0u);
  // Running again: primed to the target, then no gaps.
  rig.running = true;
  rig.step();
  EXPECT_TRUE(rig.psg.generating());
  EXPECT_EQ(rig.sound.primes, 2u);
  const uint64_t gapFrames = rig.host.audioUnderrunFrames;
  for (int f = 0; f < 50 * 20; ++f) rig.step();
  EXPECT_EQ(rig.host.audioUnderrunFrames, gapFrames);
  EXPECT_NEAR(static_cast<double>(rig.levelAfterFrame), rig.target(), rig.target() * 0.25);
}

TEST(SoundFeedingTest, VolumeScalesAndMonoIsTheSameOnBothSides) {
  // What the device receives, after the silence it was primed with.
  auto heard = [](const SoundSettings& settings) {
    Rig rig(settings);
    rig.host.keepAudio = true;
    for (int f = 0; f < 25; ++f) rig.step();
    return rig.host.keptAudio;
  };
  const std::vector<int16_t> full = heard({});
  ASSERT_FALSE(full.empty());
  int16_t loudest = 0;
  for (std::size_t i = 0; i < full.size(); i += 2) {
    loudest = std::max<int16_t>(loudest, static_cast<int16_t>(std::abs(full[i])));
    ASSERT_EQ(full[i + 1], 0) << "channel A is heard on the left only";
  }
  EXPECT_GT(loudest, 8000);

  struct Case {
    int volume;
    double scale;
  };
  for (const Case c : {Case{50, 0.5}, Case{0, 0.0}, Case{1, 0.01}, Case{100, 1.0}}) {
    const std::vector<int16_t> scaled = heard({true, false, c.volume});
    ASSERT_EQ(scaled.size(), full.size()) << c.volume;
    int worst = 0;
    for (std::size_t i = 0; i < full.size(); ++i)
      worst = std::max(worst, static_cast<int>(std::abs(scaled[i] - full[i] * c.scale)));
    EXPECT_LE(worst, 1) << "volume " << c.volume;
  }

  const std::vector<int16_t> mono = heard({true, true, 100});
  ASSERT_FALSE(mono.empty());
  int16_t monoLoudest = 0;
  for (std::size_t i = 0; i < mono.size(); i += 2) {
    ASSERT_EQ(mono[i], mono[i + 1]);
    monoLoudest = std::max<int16_t>(monoLoudest, static_cast<int16_t>(std::abs(mono[i])));
  }
  EXPECT_GT(monoLoudest, 2000);
}

// ---------------------------------------------------------------------------
// In the frame loop, with the machine on blank firmware and the headless
// host: every tick plays 20 ms of sound on the fake device.

class LoopSoundTest : public ::testing::Test {
protected:
  void SetUp() override {
    roms.writeBlankFirmware();
    ASSERT_TRUE(Log::open(roms.file("cpc.log").c_str()));
    loop.startUp(roms.path.c_str());
    // The CRTC as the firmware sets it up: frames of 312 lines of 64 us.
    const uint8_t crtc[] = {63, 40, 46, 0x8E, 38, 0, 25, 30, 0, 7};
    for (uint8_t r = 0; r < sizeof crtc; ++r) {
      loop.cpc().crtc.selectRegister(r);
      loop.cpc().crtc.writeRegister(crtc[r]);
    }
    loop.runner().start();
  }
  void TearDown() override {
    if (loop.session().hasMachine()) loop.shutdown();
    Log::close();
  }

  // Steps of the loop, each followed by a tick (also with the speed
  // limiter off, as the host's timer goes on).
  void steps(int n) {
    for (int i = 0; i < n; ++i) loop.runner().step(nullptr, true);
  }
  // One tick step with the key pressed, and one with it released.
  void pressKey(PcKey key) {
    headless.press(key);
    steps(1);
    headless.press(key, false);
    steps(1);
  }
  std::string log() {
    Log::close();
    const std::string text = readTextFile(roms.file("cpc.log"));
    Log::open(roms.file("cpc.log").c_str());
    return text;
  }
  static std::string readTextFile(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      char buffer[4096];
      for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
      std::fclose(f);
    }
    return text;
  }
  Psg& psg() { return loop.cpc().psg; }

  HeadlessHost headless;
  TempDir roms;
  FrameLoop loop{headless};
};

TEST_F(LoopSoundTest, PlaysFromTheFirstTickWithoutGaps) {
  loop.runner().startSound({});
  EXPECT_EQ(headless.audioOpens, 1);
  steps(50 * 10);
  EXPECT_TRUE(psg().generating());
  EXPECT_EQ(headless.audioUnderrunFrames, 0u);
  EXPECT_GT(headless.audioPlayed, 44100u * 9);
  EXPECT_NE(log().find("ZUNO: sound at 44100 Hz, stereo, 75 ms queued\n"), std::string::npos);
  loop.shutdown();
  EXPECT_FALSE(headless.audioOpen);
}

TEST_F(LoopSoundTest, PauseAndTheSpeedLimiterStopTheSound) {
  loop.runner().startSound({});
  steps(50);
  struct Case {
    const char* what;
    PcKey key;
  };
  for (const Case c : {Case{"pause", PcKey::Pause}, Case{"speed limit off", PcKey::F3}}) {
    SCOPED_TRACE(c.what);
    pressKey(c.key);
    EXPECT_FALSE(psg().generating());
    const uint64_t written = headless.audioWritten;
    steps(50);
    EXPECT_EQ(headless.audioWritten, written);
    pressKey(c.key);
    EXPECT_TRUE(psg().generating());
    const uint64_t gapFrames = headless.audioUnderrunFrames;
    steps(50 * 5);
    EXPECT_GT(headless.audioWritten, written);
    EXPECT_EQ(headless.audioUnderrunFrames, gapFrames);
  }
}

TEST_F(LoopSoundTest, F6TurnsTheSoundOffAndOn) {
  loop.runner().startSound({});
  steps(10);
  pressKey(PcKey::F6);
  EXPECT_EQ(headless.overlay, "Sound off");
  EXPECT_FALSE(psg().generating());
  const uint64_t written = headless.audioWritten;
  steps(20);
  EXPECT_EQ(headless.audioWritten, written);
  pressKey(PcKey::F6);
  EXPECT_EQ(headless.overlay, "Sound on");
  EXPECT_TRUE(psg().generating());
  steps(5);
  EXPECT_GT(headless.audioWritten, written);
  EXPECT_EQ(headless.audioOpens, 1);
}

TEST_F(LoopSoundTest, StartedSilentTheDeviceOpensAtTheFirstF6) {
  loop.runner().startSound({false, true, 40});
  steps(20);
  EXPECT_EQ(headless.audioOpens, 0);
  EXPECT_FALSE(psg().generating());
  pressKey(PcKey::F6);
  EXPECT_EQ(headless.overlay, "Sound on");
  EXPECT_EQ(headless.audioOpens, 1);
  EXPECT_TRUE(psg().generating());
  EXPECT_NE(log().find("ZUNO: sound at 44100 Hz, mono, 75 ms queued\n"), std::string::npos);
}

TEST_F(LoopSoundTest, WithoutASoundDeviceItRunsSilentAndSaysSoOnce) {
  headless.audioMissing = true;
  loop.runner().startSound({});
  steps(10);
  EXPECT_FALSE(psg().generating());
  pressKey(PcKey::F6);
  EXPECT_EQ(headless.overlay, "No sound device");
  pressKey(PcKey::F6);
  EXPECT_EQ(headless.overlay, "No sound device");
  steps(10);
  EXPECT_FALSE(psg().generating());
  EXPECT_EQ(headless.audioOpens, 1) << "the device is looked for once";
  const std::string text = log();
  EXPECT_EQ(countOf(text, "ZUNO: no sound device (the test's host has none); the emulator runs silent\n"), 1u) << text;
}

TEST_F(LoopSoundTest, ALoadedMachineGoesOnSounding) {
  loop.runner().startSound({});
  steps(20);
  loop.session().replaceMachine(std::make_unique<Cpc>(loop.cpc().config()));
  steps(2);
  EXPECT_TRUE(psg().generating());
  const uint64_t written = headless.audioWritten;
  steps(50 * 3);
  EXPECT_GT(headless.audioWritten, written + 44100 * 2);
}

TEST_F(LoopSoundTest, WithoutStartSoundTheLoopLeavesTheSoundChipAlone) {
  // zuno-batch records WAV files by setting the sound chip up itself.
  psg().setSoundOutput(44100, false);
  steps(20);
  EXPECT_TRUE(psg().generating());
  EXPECT_GT(psg().sampleFrames(), 0u);
  pressKey(PcKey::F6);
  EXPECT_TRUE(psg().generating());
  EXPECT_EQ(headless.audioOpens, 0);
}

}  // namespace
