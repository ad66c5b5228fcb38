// The stream-rate control against a fake sound device whose clock drifts
// from the emulation's: the device takes blocks of sound at its own pace, the
// emulation makes one frame of sound per tick of a jittery 50 Hz timer.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "frontend/sound/audio_rate.h"

namespace {

struct SinkRun {
  int underruns = 0;     // device blocks that found too little sound
  double lowest = 1e18;  // queued frames after start-up, at the reports
  double highest = 0;
  double largestCorrection = 0;
  double largestStep = 0;        // change of rate from one frame to the next
  double settledCorrection = 0;  // mean over the last minute
};

// `minutes` of emulation with the device's clock `drift` fast (negative:
// slow), taking `block` frames at a time.
SinkRun simulate(double drift, double minutes, int block = 1024, double latency = 0.05, unsigned seed = 1) {
  const double nominal = 44100;
  AudioRateControl control(nominal, latency);
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> jitter(-0.004, 0.004);

  double queued = control.targetFrames();  // primed with silence
  double nextBlock = block / (nominal * (1 + drift));
  double carry = 0;
  double rate = control.rate();
  double lastMinute = 0;
  SinkRun run;
  const int frames = static_cast<int>(minutes * 60 * 50);
  for (int f = 0; f < frames; ++f) {
    const double now = (f + 1) * 0.02 + jitter(random);
    while (nextBlock <= now) {
      if (queued < block) {
        ++run.underruns;
        queued = 0;
      } else {
        queued -= block;
      }
      nextBlock += block / (nominal * (1 + drift));
    }
    // The frame's sound, at the rate chosen last frame, then the report.
    const double made = rate * 0.02 + carry;
    carry = made - std::floor(made);
    queued += std::floor(made);
    const double next = control.update(queued);
    run.largestStep = std::max(run.largestStep, std::abs(next - rate) / nominal);
    rate = next;
    const double correction = rate / nominal - 1;
    run.largestCorrection = std::max(run.largestCorrection, std::abs(correction));
    if (f >= 50 * 30) {
      run.lowest = std::min(run.lowest, queued);
      run.highest = std::max(run.highest, queued);
    }
    if (f >= frames - 50 * 60) lastMinute += correction;
  }
  run.settledCorrection = lastMinute / (50 * 60);
  return run;
}

TEST(AudioRate, HoldsTheLevelAgainstADriftingDevice) {
  struct Case {
    double drift;
    int block;
  };
  const Case cases[] = {{0.003, 1024}, {-0.003, 1024}, {0, 1024}, {0.0015, 512}, {-0.003, 2048}, {0.003, 256}};
  for (const Case& c : cases) {
    const SinkRun run = simulate(c.drift, 20, c.block);
    const double target = 0.05 * 44100;
    EXPECT_EQ(run.underruns, 0) << c.drift << " " << c.block;
    // The level stays around the target and the sound never lags by 100 ms.
    EXPECT_GT(run.lowest, target * 0.5 - c.block / 2) << c.drift << " " << c.block;
    EXPECT_LT(run.highest, target * 1.5 + c.block / 2) << c.drift << " " << c.block;
    EXPECT_LT(run.highest, 0.1 * 44100) << c.drift << " " << c.block;
    EXPECT_LE(run.largestCorrection, AudioRateControl::maxCorrection + 1e-12);
    // The control learns the clocks' difference and changes the rate smoothly.
    EXPECT_NEAR(run.settledCorrection, c.drift, 0.0003) << c.drift << " " << c.block;
    EXPECT_LT(run.largestStep, 0.001) << c.drift << " " << c.block;
  }
}

// A device too far off to follow: the correction stays within its bound.
TEST(AudioRate, CorrectionNeverExceedsHalfAPercent) {
  for (double drift : {0.02, -0.02}) {
    const SinkRun run = simulate(drift, 2);
    EXPECT_NEAR(run.largestCorrection, AudioRateControl::maxCorrection, 1e-12);
  }
}

// From a buffer far off its target (after a stall or a late start) the level
// comes back within seconds, and reset() forgets what was learnt.
TEST(AudioRate, RecoversFromAStallAndResets) {
  for (double start : {0.0, 3.0}) {
    AudioRateControl control;
    const double target = control.targetFrames();
    double queued = start * target;
    int settledAt = -1;
    double rate = control.rate();
    for (int f = 0; f < 50 * 60; ++f) {
      queued = std::max(queued - 44100 * 1.003 * 0.02, 0.0);
      queued += rate * 0.02;
      rate = control.update(queued);
      if (std::abs(queued - target) > 0.15 * target) settledAt = -1;
      else if (settledAt < 0) settledAt = f;
    }
    EXPECT_GE(settledAt, 0) << start;
    EXPECT_LT(settledAt, 50 * 30) << start;
    control.reset();
    EXPECT_EQ(control.rate(), 44100);
    EXPECT_EQ(control.update(target), 44100);
  }
  AudioRateControl control;
  EXPECT_EQ(control.update(std::nan("")), 44100);
}

}  // namespace
