// Helpers for the sound tests: a sound chip generating at 44.1 kHz into a
// growing recording, a WAV file read back, and measurements taken on the
// samples themselves.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "chips/psg.h"

namespace sound {

constexpr int rate = 44100;
constexpr uint32_t frameUnits = 19968;  // one CPC frame: 312 lines of 64 units

struct Recording {
  std::vector<double> left, right;
  std::size_t size() const { return left.size(); }
};

class Chip {
public:
  explicit Chip(bool mono = false, int sampleRate = rate) : psg(std::make_unique<Psg>()) {
    psg->setSoundOutput(sampleRate, mono);
  }
  void write(uint8_t reg, uint8_t value) { psg->writeRegister(reg, value); }
  // Runs the chip for `units` clocks, frame by frame, keeping the samples.
  void run(uint64_t units) {
    while (units != 0) {
      const uint32_t step = static_cast<uint32_t>(std::min<uint64_t>(units, frameUnits));
      psg->advance(step);
      drain();
      units -= step;
    }
  }
  void drain() {
    const int16_t* s = psg->samples();
    for (std::size_t i = 0; i < psg->sampleFrames(); ++i) {
      out.left.push_back(s[2 * i]);
      out.right.push_back(s[2 * i + 1]);
    }
    psg->clearSamples();
  }
  // The samples from `from` on, and forgets them.
  Recording take(std::size_t from = 0) {
    Recording r;
    r.left.assign(out.left.begin() + static_cast<std::ptrdiff_t>(from), out.left.end());
    r.right.assign(out.right.begin() + static_cast<std::ptrdiff_t>(from), out.right.end());
    out = {};
    return r;
  }

  std::unique_ptr<Psg> psg;
  Recording out;
};

// Reads a 16-bit PCM stereo WAV file of sampleRate frames per second,
// checking its header.
inline Recording readWav(const std::string& path, uint32_t sampleRate = rate) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  Recording r;
  auto u16 = [&b](std::size_t at) { return static_cast<uint32_t>(b[at] | b[at + 1] << 8); };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVEfmt ", 8) != 0) {
    ADD_FAILURE() << path << " is not a WAV file";
    return r;
  }
  EXPECT_EQ(u32(4), b.size() - 8);
  EXPECT_EQ(u16(20), 1u);          // PCM
  EXPECT_EQ(u16(22), 2u);          // stereo
  EXPECT_EQ(u32(24), sampleRate);  // frames per second
  EXPECT_EQ(u16(34), 16u);         // bits per sample
  EXPECT_EQ(std::memcmp(b.data() + 36, "data", 4), 0);
  EXPECT_EQ(u32(40), b.size() - 44);
  for (std::size_t at = 44; at + 4 <= b.size(); at += 4) {
    r.left.push_back(static_cast<int16_t>(u16(at)));
    r.right.push_back(static_cast<int16_t>(u16(at + 2)));
  }
  return r;
}

// The frequency of a periodic signal from its rising zero crossings, placed
// between samples by linear interpolation.
inline double crossingFrequency(const std::vector<double>& s, int sampleRate = rate) {
  double first = -1, last = -1;
  int count = 0;
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) {
      const double t = double(i - 1) + (-s[i - 1]) / (s[i] - s[i - 1]);
      if (first < 0) first = t;
      last = t;
      ++count;
    }
  }
  if (count < 2) return 0;
  return (count - 1) * sampleRate / (last - first);
}

// Power spectrum (|X|^2 of the first n/2 bins) of the first n samples (a
// power of two), after removing the mean, through a Hann window.
inline std::vector<double> powerSpectrum(const std::vector<double>& s, std::size_t n) {
  constexpr double pi = 3.14159265358979323846;
  if (s.size() < n) {
    ADD_FAILURE() << "a spectrum of " << n << " samples asked of " << s.size();
    return std::vector<double>(n / 2, 0.0);
  }
  std::vector<std::complex<double>> x(n);
  double mean = 0;
  for (std::size_t i = 0; i < n; ++i) mean += s[i];
  mean /= double(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = (s[i] - mean) * (0.5 - 0.5 * std::cos(2 * pi * double(i) / double(n)));
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * pi / double(len));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> wk = 1;
      for (std::size_t k = 0; k < len / 2; ++k) {
        const auto a = x[i + k], b = x[i + k + len / 2] * wk;
        x[i + k] = a + b;
        x[i + k + len / 2] = a - b;
        wk *= w;
      }
    }
  }
  std::vector<double> p(n / 2);
  for (std::size_t i = 0; i < n / 2; ++i) p[i] = std::norm(x[i]);
  return p;
}

inline double rms(const std::vector<double>& s) {
  double sum = 0;
  for (double v : s) sum += v * v;
  return s.empty() ? 0 : std::sqrt(sum / double(s.size()));
}

inline double peak(const std::vector<double>& s) {
  double m = 0;
  for (double v : s) m = std::max(m, std::abs(v));
  return m;
}

}  // namespace sound
