// The sound end to end: BASIC's SOUND and ENV commands typed at the real
// firmware's Ready prompt, recorded by zuno-batch --wav, and the WAV files
// measured: where the sound starts and stops, its spectrum, its envelope.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sound/sound_helpers.h"
#include "support/test_support.h"

namespace {

using sound::Recording;

// Records the sound of BASIC typed at the Ready prompt, for `frames` frames.
Recording record(const std::string& basic, int frames, bool mono = false) {
  TempDir dir;
  std::vector<std::string> args = {batchProgram(), "--roms", firmwareDir()};
  if (mono) args.push_back("--mono");
  for (const std::string& s :
       {std::string("--until"), std::string("Ready"), std::string("--wav"), dir.file("sound.wav"),
        std::string("--type"), basic + "\\n", std::string("--frames"), std::to_string(frames)})
    args.push_back(s);
  const CommandResult r = runProgram(args, dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  return sound::readWav(dir.file("sound.wav"));
}

// The span where the signal is louder than a threshold: first and last
// 10 ms block above it, as sample positions.
struct Span {
  std::size_t begin = 0, end = 0;
  double seconds() const { return double(end - begin) / 44100.0; }
};
Span audible(const std::vector<double>& s, double threshold = 200) {
  constexpr std::size_t block = 441;
  Span span;
  bool found = false;
  for (std::size_t at = 0; at + block <= s.size(); at += block) {
    const std::vector<double> part(s.begin() + long(at), s.begin() + long(at + block));
    if (sound::rms(part) > threshold) {
      if (!found) span.begin = at;
      found = true;
      span.end = at + block;
    }
  }
  return span;
}

std::vector<double> slice(const std::vector<double>& s, std::size_t from, std::size_t n) {
  return std::vector<double>(s.begin() + long(from), s.begin() + long(std::min(s.size(), from + n)));
}

// The frequency of the strongest bin of a spectrum of n = 32768 samples.
constexpr std::size_t fftSize = 32768;
double binHz(std::size_t bin) { return double(bin) * 44100.0 / double(fftSize); }
std::size_t binOf(double hz) { return static_cast<std::size_t>(std::lround(hz * double(fftSize) / 44100.0)); }

double peakFrequency(const std::vector<double>& p) {
  std::size_t best = 1;
  for (std::size_t i = 1; i < p.size(); ++i)
    if (p[i] > p[best]) best = i;
  return binHz(best);
}

// The power within 3 Hz of a frequency, against the whole spectrum.
double shareAround(const std::vector<double>& p, double hz) {
  double near = 0, all = 0;
  for (std::size_t i = 1; i < p.size(); ++i) {
    all += p[i];
    if (std::abs(binHz(i) - hz) <= 3.0) near += p[i];
  }
  return all > 0 ? near / all : 0;
}

TEST(FirmwareSoundTest, ToneOf284LastsTwoSecondsAt220HzWithSilenceAround) {
  REQUIRE_FIRMWARE();
  const Recording r = record("SOUND 1,284,200,15", 250);
  const Span tone = audible(r.left);
  EXPECT_NEAR(tone.seconds(), 2.0, 0.05);
  EXPECT_GT(tone.begin, 4410u) << "silence before the tone";
  EXPECT_LT(tone.end + 44100, r.left.size()) << "a second of silence after it";
  const std::vector<double> p = sound::powerSpectrum(slice(r.left, tone.begin + 4410, fftSize), fftSize);
  EXPECT_NEAR(peakFrequency(p), 220.07, 1.0);
  // Channel A is on the left only.
  EXPECT_LT(sound::rms(slice(r.right, tone.begin, fftSize)), 1.0);
}

TEST(FirmwareSoundTest, NoiseChannelGivesABroadSpectrum) {
  REQUIRE_FIRMWARE();
  const Recording r = record("SOUND 1,0,150,15,0,0,15", 200);
  const Span noise = audible(r.left);
  ASSERT_GT(noise.seconds(), 1.0);
  const std::vector<double> p = sound::powerSpectrum(slice(r.left, noise.begin + 2205, fftSize), fftSize);
  double low = 0, high = 0, all = 0, strongest = 0;
  for (std::size_t i = 1; i < p.size(); ++i) {
    all += p[i];
    strongest = std::max(strongest, p[i]);
    if (binHz(i) >= 100 && binHz(i) < 1000) low += p[i];
    if (binHz(i) >= 1000 && binHz(i) < 4000) high += p[i];
  }
  EXPECT_GT(low / all, 0.02);
  EXPECT_GT(high / all, 0.1);
  EXPECT_LT(strongest / all, 0.01) << "no single frequency carries the noise";
}

TEST(FirmwareSoundTest, ThreeChannelsPeakAt220And329And440) {
  REQUIRE_FIRMWARE();
  const std::string chord = "SOUND 1,284,200,15:SOUND 2,190,200,15:SOUND 4,142,200,15";
  const Recording mono = record(chord, 220, true);
  const Span span = audible(mono.left);
  ASSERT_GT(span.seconds(), 1.5);
  const std::vector<double> p = sound::powerSpectrum(slice(mono.left, span.begin + 4410, fftSize), fftSize);
  for (double hz : {220.07, 328.95, 440.14}) EXPECT_GT(shareAround(p, hz), 0.1) << hz << " Hz";
  EXPECT_EQ(mono.left, mono.right);

  // In stereo, A (220 Hz) is left only, C (440 Hz) right only, B (329 Hz) both.
  const Recording stereo = record(chord, 220);
  const Span s = audible(stereo.left);
  const std::vector<double> left = sound::powerSpectrum(slice(stereo.left, s.begin + 4410, fftSize), fftSize);
  const std::vector<double> right = sound::powerSpectrum(slice(stereo.right, s.begin + 4410, fftSize), fftSize);
  EXPECT_GT(shareAround(left, 220.07), 0.2);
  EXPECT_GT(shareAround(left, 328.95), 0.05);
  EXPECT_LT(shareAround(left, 440.14), 0.001);
  EXPECT_GT(shareAround(right, 440.14), 0.2);
  EXPECT_GT(shareAround(right, 328.95), 0.05);
  EXPECT_LT(shareAround(right, 220.07), 0.001);
}

TEST(FirmwareSoundTest, HardwareEnvelopeModulatesA625HzToneWithItsSawtooth) {
  REQUIRE_FIRMWARE();
  const Recording r = record("ENV 1,=8,200:SOUND 1,100,200,0,1", 220);
  const Span span = audible(r.left, 100);
  ASSERT_GT(span.seconds(), 1.5);
  const std::vector<double> p = sound::powerSpectrum(slice(r.left, span.begin + 4410, fftSize), fftSize);
  std::size_t best = binOf(400);
  for (std::size_t i = binOf(400); i < binOf(2000); ++i)
    if (p[i] > p[best]) best = i;
  EXPECT_NEAR(binHz(best), 625.0, 2.0);

  // The loudness in 1.6 ms blocks repeats every 16 steps of 16 x 200 us:
  // a sawtooth of 51.2 ms. Its autocorrelation peaks there.
  constexpr std::size_t block = 71;  // 1.6 ms
  std::vector<double> loud;
  for (std::size_t at = span.begin + 4410; at + block <= span.begin + 4410 + 44100; at += block)
    loud.push_back(sound::rms(slice(r.left, at, block)));
  double mean = 0;
  for (double v : loud) mean += v;
  mean /= double(loud.size());
  auto correlation = [&](std::size_t lag) {
    double sum = 0;
    for (std::size_t i = 0; i + lag < loud.size(); ++i) sum += (loud[i] - mean) * (loud[i + lag] - mean);
    return sum / double(loud.size() - lag);
  };
  std::size_t bestLag = 10;
  for (std::size_t lag = 10; lag < 60; ++lag)
    if (correlation(lag) > correlation(bestLag)) bestLag = lag;
  EXPECT_NEAR(double(bestLag) * block / 44100.0 * 1000.0, 51.2, 2.0);
}

}  // namespace

namespace {

// However the run ends - a failed expectation, F10 - the recording is a
// complete WAV file holding the sound up to that point.
TEST(FirmwareSoundTest, RecordingIsCompleteHoweverTheRunEnds) {
  REQUIRE_FIRMWARE();
  struct Case {
    std::vector<std::string> ending;
    int status;
  };
  const Case cases[] = {
      {{"--expect", "NOT ON THE SCREEN"}, 1},
      {{"--key", "F10", "--frames", "100"}, 0},
      {{"--type", "\\x"}, 2},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> args = {
        batchProgram(),      "--roms", firmwareDir(),           "--until",  "Ready", "--wav",
        dir.file("end.wav"), "--type", "SOUND 1,284,200,15\\n", "--frames", "30"};
    args.insert(args.end(), c.ending.begin(), c.ending.end());
    const CommandResult r = runProgram(args, dir.path);
    EXPECT_EQ(r.status, c.status) << r.err;
    const Recording wav = sound::readWav(dir.file("end.wav"));
    EXPECT_GT(audible(wav.left).seconds(), 0.2) << c.ending[0];
  }
}

}  // namespace
