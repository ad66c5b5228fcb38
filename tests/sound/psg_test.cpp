// The AY-3-8912 generator, measured on the samples it produces: tone
// frequencies, the noise's spectrum, the envelope shapes, the mixer, the
// stereo wiring, the timing of register writes and the output buffer.
#include <gtest/gtest.h>

#include <random>

#include "sound/sound_helpers.h"
#include "support/chip_state.h"

namespace {

using sound::Chip;
using sound::Recording;

constexpr uint8_t toneOff(int channel) { return static_cast<uint8_t>(1 << channel); }
constexpr uint8_t noiseOff(int channel) { return static_cast<uint8_t>(8 << channel); }
constexpr uint8_t allOff = 0x3F;
// Register 7 with the tone of the channels in `tones` and the noise of those
// in `noises` enabled (bit c = channel c).
constexpr uint8_t mixer(int tones, int noises) { return static_cast<uint8_t>(~(tones | noises << 3) & 0x3F); }

void setTone(Chip& chip, int channel, uint32_t period, uint8_t coarseJunk = 0) {
  chip.write(static_cast<uint8_t>(channel * 2), static_cast<uint8_t>(period));
  chip.write(static_cast<uint8_t>(channel * 2 + 1), static_cast<uint8_t>((period >> 8) | coarseJunk));
}

// Read-back keeps every written bit; register 14 shows the I/O port's pins.
TEST(PsgRegisters, ReadBackAsWrittenWithPortAndFloatingBus) {
  Psg psg;
  for (int r = 0; r < 16; ++r) psg.writeRegister(static_cast<uint8_t>(r), static_cast<uint8_t>(0xF0 | r));
  for (int r = 0; r < 14; ++r) EXPECT_EQ(psg.readRegister(static_cast<uint8_t>(r), 0x5A), 0xF0 | r) << r;
  EXPECT_EQ(psg.readRegister(14, 0x5A), 0x5A);
  EXPECT_EQ(psg.readRegister(14, 0xFF), 0xFF);
  EXPECT_EQ(psg.readRegister(15, 0x5A), 0x00);
  EXPECT_EQ(psg.registerValue(14), 0);
  for (int r : {16, 0x20, 0xFF}) EXPECT_EQ(psg.readRegister(static_cast<uint8_t>(r), 0x5A), 0xFF) << r;
  psg.writeRegister(0x20, 0x77);  // the index is not masked to 4 bits
  EXPECT_EQ(psg.readRegister(0, 0), 0xF0);
}

// Generation takes only the bits the chip has: two writes that differ only
// in ignored bits sound the same, down to the last sample.
TEST(PsgRegisters, GenerationIgnoresTheBitsTheChipLacks) {
  struct Write {
    uint8_t reg, value;
  };
  struct Case {
    const char* what;
    Write a, b;
    bool same;
  };
  const Case cases[] = {
      {"tone period 0 acts as 1", {0, 0x00}, {0, 0x01}, true},
      {"tone coarse: 4 bits", {1, 0xF1}, {1, 0x01}, true},
      {"tone coarse 1 and 2 differ", {1, 0x01}, {1, 0x02}, false},
      {"noise period: 5 bits", {6, 0xE5}, {6, 0x05}, true},
      {"noise period 0 acts as 1", {6, 0x00}, {6, 0x01}, true},
      {"noise periods 5 and 6 differ", {6, 0x05}, {6, 0x06}, false},
      {"volume: 5 bits", {8, 0xEF}, {8, 0x0F}, true},
      {"volume 0x1F follows the envelope", {8, 0x1F}, {8, 0x0F}, false},
      {"envelope shape: 4 bits", {13, 0xFA}, {13, 0x0A}, true},
      {"mixer I/O bits", {7, 0xF0}, {7, 0x30}, true},
  };
  for (const Case& c : cases) {
    Recording out[2];
    for (int i = 0; i < 2; ++i) {
      Chip chip;
      setTone(chip, 0, 0x23);
      chip.write(6, 9);
      chip.write(7, mixer(1, 1));
      chip.write(8, 0x10);
      chip.write(11, 7);
      chip.write(13, 0x0E);
      const Write w = i == 0 ? c.a : c.b;
      chip.write(w.reg, w.value);
      chip.run(200000);
      out[i] = chip.take();
    }
    EXPECT_EQ(out[0].left == out[1].left, c.same) << c.what;
  }
}

// Frequency = 1 MHz / (16 x period), measured on the samples of each channel.
TEST(PsgTone, PeriodsGiveTheirFrequencies) {
  struct Case {
    uint32_t period;
    double hz;
  };
  const Case cases[] = {{8, 7812.5},   {71, 880.28}, {142, 440.14}, {190, 328.95},
                        {284, 220.07}, {1000, 62.5}, {4095, 15.263}};
  for (int channel = 0; channel < 3; ++channel) {
    for (const Case& c : cases) {
      Chip chip;
      setTone(chip, channel, c.period, 0xA0);
      chip.write(7, mixer(1 << channel, 0));
      chip.write(static_cast<uint8_t>(8 + channel), 15);
      chip.run(250000);
      chip.take();
      chip.run(2000000);
      const Recording r = chip.take();
      const std::vector<double>& side = channel == 2 ? r.right : r.left;
      EXPECT_NEAR(sound::crossingFrequency(side), c.hz, c.hz * 1e-4) << "period " << c.period << " channel " << channel;
    }
  }
}

TEST(PsgTone, Period284Is220Point07Hz) {
  Chip chip;
  setTone(chip, 0, 284);
  chip.write(7, mixer(1, 0));
  chip.write(8, 15);
  chip.run(3000000);
  const Recording r = chip.take(sound::rate / 4);
  EXPECT_NEAR(sound::crossingFrequency(r.left), 220.07, 0.005);
}

// Power per bin in bands from 250 Hz to 16 kHz, relative to the loudest band.
std::vector<double> bandLevels(const std::vector<double>& s) {
  const std::size_t n = 1 << 16;
  const std::vector<double> p = sound::powerSpectrum(s, n);
  std::vector<double> bands;
  for (double lo = 250; lo < 16000; lo *= 2) {
    const auto a = static_cast<std::size_t>(lo * n / sound::rate),
               b = static_cast<std::size_t>(2 * lo * n / sound::rate);
    double sum = 0;
    for (std::size_t i = a; i < b; ++i) sum += p[i];
    bands.push_back(sum / double(b - a));
  }
  const double top = *std::max_element(bands.begin(), bands.end());
  for (double& b : bands) b /= top;
  return bands;
}

// The noise at its fastest is nearly white over the audible range: no octave
// band is more than 6 dB below the loudest. At period 31 it shifts at 2 kHz
// and its power sits low.
TEST(PsgNoise, SpectrumIsBroad) {
  Chip chip;
  chip.write(6, 1);
  chip.write(7, mixer(0, 1));
  chip.write(8, 15);
  chip.run(1700000);
  const std::vector<double> fast = bandLevels(chip.take(sound::rate / 10).left);
  for (std::size_t i = 0; i < fast.size(); ++i) EXPECT_GT(fast[i], 0.25) << "band " << i;

  chip.write(6, 31);
  chip.run(1700000);
  const std::vector<double> slow = bandLevels(chip.take(sound::rate / 10).left);
  EXPECT_GT(slow.front(), 100 * slow.back());

  // A tone, by contrast, leaves most bands empty.
  Chip tone;
  setTone(tone, 0, 284);
  tone.write(7, mixer(1, 0));
  tone.write(8, 15);
  tone.run(1700000);
  const std::vector<double> t = bandLevels(tone.take(sound::rate / 10).left);
  EXPECT_LT(*std::min_element(t.begin(), t.end()), 0.01);
}

// The level sequence of every shape over its first two periods, as the chip's
// data sheet draws them: \ decay, / attack, _ low, - high.
TEST(PsgEnvelope, ShapesOverTwoPeriods) {
  const char* drawings[16] = {"\\_",  "\\_", "\\_", "\\_", "/_", "/_", "/_",  "/_",
                              "\\\\", "\\_", "\\/", "\\-", "//", "/-", "/\\", "/_"};
  for (int shape = 0; shape < 16; ++shape) {
    std::vector<int> expected;
    for (int half = 0; half < 2; ++half)
      for (int step = 0; step < 16; ++step) switch (drawings[shape][half]) {
          case '\\': expected.push_back(15 - step); break;
          case '/': expected.push_back(step); break;
          case '_': expected.push_back(0); break;
          default: expected.push_back(15); break;
        }
    for (int period : {1, 3}) {
      Chip chip;
      chip.write(11, static_cast<uint8_t>(period));
      chip.run(1003);  // the restart comes anywhere in the chip's 8-clock tick
      chip.write(13, static_cast<uint8_t>(shape));
      std::vector<int> got;
      for (int step = 0; step < 32; ++step) {
        got.push_back(chip.psg->envelopeLevel());
        chip.run(16u * period);
      }
      EXPECT_EQ(got, expected) << "shape " << shape << " period " << period;
    }
  }
}

TEST(PsgEnvelope, StepsEvery16TimesThePeriodAndRestartsOnWrite) {
  Chip chip;
  chip.write(11, 0x2C);
  chip.write(12, 0x01);  // period 300: a step every 4800 clocks
  chip.write(13, 0x0D);  // attack, then hold at 15
  chip.run(4799);
  EXPECT_EQ(chip.psg->envelopeLevel(), 0);
  chip.run(1);
  EXPECT_EQ(chip.psg->envelopeLevel(), 1);
  chip.run(4800 * 5);
  EXPECT_EQ(chip.psg->envelopeLevel(), 6);
  chip.write(13, 0x0D);  // the same shape again restarts the cycle
  EXPECT_EQ(chip.psg->envelopeLevel(), 0);
  chip.run(4800 * 40);
  EXPECT_EQ(chip.psg->envelopeLevel(), 15);
}

// A channel following the envelope: a 625 Hz tone whose loudness falls
// through each of the sawtooth's 51.2 ms cycles and starts again.
TEST(PsgEnvelope, ChannelFollowsTheEnvelope) {
  Chip chip;
  setTone(chip, 0, 100);
  chip.write(7, mixer(1, 0));
  chip.write(8, 0x10);
  chip.write(11, 200);
  chip.write(13, 8);
  const std::size_t cycle = 51200ull * sound::rate / 1000000;  // samples
  chip.run(51200 * 6);
  const Recording r = chip.take();
  // The sawtooth's own 19.5 Hz swing passes the output's coupling and hides
  // the tone's zero crossings: find the tone in the spectrum.
  const std::size_t n = 1 << 13;
  const std::vector<double> p = sound::powerSpectrum(r.left, n);
  const auto top = std::max_element(p.begin() + 100 * n / sound::rate, p.end()) - p.begin();
  EXPECT_NEAR(double(top) * sound::rate / n, 625.0, double(sound::rate) / n);
  for (int c = 2; c < 5; ++c) {
    double previous = 1e9;
    for (int quarter = 0; quarter < 4; ++quarter) {
      const auto from = r.left.begin() + static_cast<std::ptrdiff_t>(c * cycle + quarter * cycle / 4 + 20);
      const double level = sound::rms(std::vector<double>(from, from + static_cast<std::ptrdiff_t>(cycle / 4 - 40)));
      EXPECT_LT(level, previous * 0.75) << "cycle " << c << " quarter " << quarter;
      previous = level;
    }
  }
}

// Register 7 decides what reaches channel A: the tone, the noise, both
// (each gates the other) or neither (a steady level, which the output's
// coupling removes).
TEST(PsgMixer, EnablesPerChannel) {
  enum Kind { silent, pureTone, noisy, gated };
  struct Case {
    const char* what;
    uint8_t mixer;
    uint8_t volume;
    Kind kind;
  };
  const Case cases[] = {
      {"tone", mixer(1, 0), 15, pureTone},
      {"noise", mixer(0, 1), 15, noisy},
      {"tone and noise", mixer(1, 1), 15, gated},
      {"neither", allOff, 15, silent},
      {"tone at level 0", mixer(1, 0), 0, silent},
      {"only channels B and C enabled", mixer(6, 6), 15, silent},
      {"tone A, noise of B and C", mixer(1, 6), 15, pureTone},
  };
  for (const Case& c : cases) {
    Chip chip;
    setTone(chip, 0, 284);
    setTone(chip, 1, 190);
    chip.write(6, 3);
    chip.write(7, c.mixer);
    chip.write(8, c.volume);
    chip.run(1800000);
    const Recording r = chip.take(sound::rate / 4);
    EXPECT_EQ(r.right, std::vector<double>(r.size(), 0.0)) << c.what;
    if (c.kind == silent) {
      EXPECT_LE(sound::peak(r.left), 1) << c.what;
      continue;
    }
    // Share of the power in the harmonics of 220.07 Hz.
    const std::size_t n = 1 << 16;
    const std::vector<double> p = sound::powerSpectrum(r.left, n);
    double total = 0, harmonics = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
      total += p[i];
      const double k = double(i) * sound::rate / n / 220.07;
      if (std::abs(k - std::round(k)) * 220.07 < 3) harmonics += p[i];
    }
    EXPECT_GT(sound::rms(r.left), 3000) << c.what;
    // Gated by a square (0 or 1, mean 1/2), noise of variance 1/4 keeps a
    // periodic part of variance 1/16 in a total of 3/16: a third.
    const double share = harmonics / total;
    switch (c.kind) {
      case pureTone: EXPECT_GT(share, 0.98) << c.what; break;
      case noisy: EXPECT_LT(share, 0.1) << c.what; break;
      case gated: EXPECT_NEAR(share, 1.0 / 3, 0.08) << c.what; break;
      case silent: break;
    }
  }
}

// The CPC's stereo socket: A on the left, C on the right, B on both at half
// the level; in mono the three are alike and both sides equal.
TEST(PsgOutput, StereoSocketAndMonoSpeaker) {
  struct Case {
    bool mono;
    int channel;
    double left, right;  // rms relative to channel A on the left in stereo
  };
  const Case cases[] = {{false, 0, 1, 0},    {false, 1, 0.5, 0.5}, {false, 2, 0, 1},
                        {true, 0, 0.5, 0.5}, {true, 1, 0.5, 0.5},  {true, 2, 0.5, 0.5}};
  double reference = 0;
  for (const Case& c : cases) {
    Chip chip(c.mono);
    setTone(chip, c.channel, 142);
    chip.write(7, mixer(1 << c.channel, 0));
    chip.write(static_cast<uint8_t>(8 + c.channel), 15);
    chip.run(600000);
    const Recording r = chip.take(sound::rate / 10);
    if (reference == 0) reference = sound::rms(r.left);
    EXPECT_NEAR(sound::rms(r.left) / reference, c.left, 0.01) << c.mono << " " << c.channel;
    EXPECT_NEAR(sound::rms(r.right) / reference, c.right, 0.01) << c.mono << " " << c.channel;
    if (c.mono) {
      EXPECT_EQ(r.left, r.right);
    }
  }
  // All three at full level stay within the samples' range.
  Chip loud;
  for (int ch = 0; ch < 3; ++ch) {
    setTone(loud, ch, 4095);
    loud.write(static_cast<uint8_t>(8 + ch), 15);
  }
  loud.write(7, mixer(7, 0));
  loud.run(1000000);
  const Recording r = loud.take();
  EXPECT_LT(sound::peak(r.left), 32767);
  EXPECT_GT(sound::peak(r.left), 20000);
}

// A write takes effect at its unit, inside a sample: the sample that spans
// unit 1000 (997.7 to 1020.4 at 44.1 kHz) gets the new level for 90 % of it.
TEST(PsgOutput, WriteTakesEffectAtItsUnit) {
  Chip chip;
  chip.write(7, allOff);
  chip.run(1000);
  chip.write(8, 15);
  chip.run(100);
  const Recording r = chip.take();
  const double samplePeriod = 1e6 / sound::rate;
  const double full = 2 * 16384 * 32767.0 / (3 * 16384);
  const double fraction = (45 * samplePeriod - 1000) / samplePeriod;
  ASSERT_GE(r.size(), 46u);
  EXPECT_EQ(r.left[43], 0);
  EXPECT_NEAR(r.left[44], fraction * full, 2);
  EXPECT_NEAR(r.left[45], full, full * 0.01);
}

// Sample playback: the level written every 125 us (8 kHz) is what comes out.
TEST(PsgOutput, VolumeWritesPlayASample) {
  Chip chip;
  chip.write(7, allOff);
  for (int i = 0; i < 8000; ++i) {
    chip.write(8, static_cast<uint8_t>(i % 16 < 8 ? 15 : 0));  // 500 Hz square
    chip.run(125);
  }
  const Recording r = chip.take(sound::rate / 4);
  EXPECT_NEAR(sound::crossingFrequency(r.left), 500.0, 0.05);
}

// Running in pieces, however cut, gives the very samples of one long run:
// the counters carry their position from one advance() to the next.
TEST(PsgOutput, PiecesMatchOneRun) {
  const auto program = [](Chip& chip, auto runFor) {
    setTone(chip, 0, 284);
    setTone(chip, 1, 3);
    setTone(chip, 2, 1);
    chip.write(6, 2);
    chip.write(7, mixer(7, 2));
    chip.write(8, 0x10);
    chip.write(9, 9);
    chip.write(10, 4);
    chip.write(11, 30);
    chip.write(13, 14);
    for (int w = 0; w < 40; ++w) {
      runFor(chip, 25000u + 977u * w);
      chip.write(static_cast<uint8_t>(w % 6), static_cast<uint8_t>(w * 37));
      if (w % 7 == 0) chip.write(13, static_cast<uint8_t>(w));
    }
  };
  Chip whole, pieces;
  program(whole, [](Chip& c, uint32_t units) { c.run(units); });
  std::mt19937 random(7);
  program(pieces, [&](Chip& c, uint32_t units) {
    while (units != 0) {
      const uint32_t n = std::min<uint32_t>(units, 1 + random() % 3000);
      c.psg->advance(n);
      c.drain();
      units -= n;
    }
  });
  EXPECT_EQ(whole.out.left, pieces.out.left);
  EXPECT_EQ(whole.out.right, pieces.out.right);
  EXPECT_GT(whole.out.size(), 40000u);
}

// While every channel is silent the counters jump whole spans; they must
// land where they would have been had they been heard all along.
TEST(PsgOutput, SilentSpansKeepTheCounters) {
  Chip heard, silent;
  for (Chip* chip : {&heard, &silent}) {
    setTone(*chip, 0, 284);
    setTone(*chip, 1, 1);
    setTone(*chip, 2, 4000);
    chip->write(6, 1);
    chip->write(7, mixer(7, 7));
    chip->write(11, 3);
    chip->write(13, 10);
  }
  for (int c = 0; c < 3; ++c) heard.write(static_cast<uint8_t>(8 + c), 0x10);
  for (uint32_t units : {1u, 7u, 1000u, 12345u, 1000000u, 3u}) {
    heard.run(units);
    silent.run(units);
    Psg &a = *heard.psg, &b = *silent.psg;
    a.syncCounters();
    b.syncCounters();
    // Every counter, the tone bits, the noise register and the envelope.
    EXPECT_EQ(savedState(a), savedState(b)) << units;
    EXPECT_EQ(a.envelopeLevel(), b.envelopeLevel());
  }
  EXPECT_GT(sound::rms(heard.take().left), 1000);
  EXPECT_EQ(sound::peak(silent.take().left), 0);
}

// Small changes of the rate from frame to frame move no sample out of place:
// a steady level stays a clean zero, and each frame brings the samples its
// rate asks for.
TEST(PsgOutput, RateChangesKeepThePhase) {
  Chip chip;
  chip.write(7, allOff);
  chip.write(8, 15);
  chip.write(10, 7);
  chip.run(2000000);
  chip.take();
  std::mt19937 random(3);
  double expected = 0;
  for (int f = 0; f < 500; ++f) {
    const double r = sound::rate * (1 + (int(random() % 1001) - 500) * 1e-5);
    chip.psg->setSampleRate(r);
    expected += r * sound::frameUnits / 1e6;
    chip.run(sound::frameUnits);
    EXPECT_NEAR(double(chip.out.size()), expected, 1.0) << f;
  }
  EXPECT_LE(sound::peak(chip.take().left), 1);
}

TEST(PsgOutput, FullBufferDropsAndCounts) {
  Psg psg;
  psg.setSoundOutput(sound::rate, false);
  psg.writeRegister(7, mixer(1, 0));
  psg.writeRegister(8, 15);
  const uint32_t units = 10 * sound::frameUnits;
  psg.advance(units);
  const auto made = static_cast<uint64_t>(units * double(sound::rate) / 1e6);
  EXPECT_EQ(psg.sampleFrames(), Psg::bufferFrames);
  EXPECT_NEAR(double(psg.droppedFrames()), double(made - Psg::bufferFrames), 1);
  psg.clearSamples();
  psg.advance(1000);
  EXPECT_EQ(psg.sampleFrames(), 44u);
}

TEST(PsgOutput, OffMeansNothingRuns) {
  Chip chip;
  chip.write(7, mixer(1, 0));
  chip.write(8, 15);
  chip.psg->setSoundOutput(0, false);
  EXPECT_FALSE(chip.psg->generating());
  const std::vector<uint64_t> counters = savedState(*chip.psg);
  chip.run(100000);
  EXPECT_EQ(chip.out.size(), 0u);
  EXPECT_EQ(savedState(*chip.psg), counters) << "the counters stay where they were";
  chip.psg->setSampleRate(44100);  // a correction does not switch it on
  EXPECT_FALSE(chip.psg->generating());
  chip.psg->setSoundOutput(48000, true);
  chip.run(100000);
  EXPECT_EQ(chip.out.size(), 4800u);
  EXPECT_EQ(chip.out.left, chip.out.right);
}

}  // namespace
