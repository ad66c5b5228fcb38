// CSW and WAV files made from a signal (pulses in units), as recorders
// of tapes write them: the pulses counted in samples at a rate, the
// remainder carried so that the file keeps the signal's time.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <vector>

#include "tape/tape_builder.h"

// Each pulse's length in samples at `rate`, ends rounded to the nearest sample.
inline std::vector<uint32_t> samplesOf(const std::vector<TapePulse>& s, uint32_t rate) {
  std::vector<uint32_t> out;
  uint64_t units = 0, samples = 0;
  for (const TapePulse& p : s) {
    units += p.units;
    const uint64_t end = (units * rate + 500000) / 1000000;
    out.push_back(static_cast<uint32_t>(end - samples));
    samples = end;
  }
  return out;
}

inline std::vector<uint8_t> cswRle(const std::vector<uint32_t>& samples) {
  std::vector<uint8_t> rle;
  for (uint32_t n : samples) {
    if (n > 0 && n < 256) {
      rle.push_back(static_cast<uint8_t>(n));
    } else {
      rle.push_back(0);
      const std::vector<uint8_t> length = Cdt::w32(n);
      rle.insert(rle.end(), length.begin(), length.end());
    }
  }
  return rle;
}

// A CSW file of version 1 (RLE) or 2 (RLE or Z-RLE, with a header extension).
inline std::vector<uint8_t> cswFile(const std::vector<TapePulse>& s, uint32_t rate, int version, bool zrle) {
  const std::vector<uint32_t> samples = samplesOf(s, rate);
  std::vector<uint8_t> data = cswRle(samples);
  if (zrle) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> packed(size);
    compress(packed.data(), &size, data.data(), static_cast<uLong>(data.size()));
    packed.resize(size);
    data = packed;
  }
  const char signature[] = "Compressed Square Wave\x1A";
  std::vector<uint8_t> f(signature, signature + 23);
  const uint8_t polarity = !s.empty() && s[0].level ? 1 : 0;
  if (version == 1) {
    f = f + std::vector<uint8_t>{1, 1} + Cdt::w16(rate) + std::vector<uint8_t>{1, polarity, 0, 0, 0};
  } else {
    f = f + std::vector<uint8_t>{2, 0} + Cdt::w32(rate) + Cdt::w32(static_cast<uint32_t>(samples.size())) +
        std::vector<uint8_t>{static_cast<uint8_t>(zrle ? 2 : 1), polarity, 3};
    f = f + std::vector<uint8_t>(16, 'z') + std::vector<uint8_t>{9, 9, 9};  // application, a 3-byte extension
  }
  return f + data;
}

// A WAV file of the signal: 8-bit unsigned or 16-bit signed, mono or
// stereo (the signal on the left, silence on the right), format tag 1 or
// the extensible 0xFFFE; high is +amplitude, low -amplitude, with `noise`
// added to every other sample.
inline std::vector<uint8_t> wavFile(const std::vector<TapePulse>& s, uint32_t rate, int bits, int channels,
                                    bool extensible, int amplitude, int noise = 0) {
  std::vector<uint8_t> data;
  const std::vector<uint32_t> samples = samplesOf(s, rate);
  int n = 0;
  for (std::size_t i = 0; i < s.size(); ++i)
    for (uint32_t k = 0; k < samples[i]; ++k, ++n) {
      const int value = (s[i].level ? amplitude : -amplitude) + (n % 2 ? -noise : noise);
      for (int c = 0; c < channels; ++c) {
        const int v = c == 0 ? value : 0;
        if (bits == 8) {
          data.push_back(static_cast<uint8_t>(128 + v));
        } else {
          data.push_back(static_cast<uint8_t>(v));
          data.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
        }
      }
    }
  const uint32_t frame = static_cast<uint32_t>(channels * bits / 8);
  std::vector<uint8_t> fmt = Cdt::w16(extensible ? 0xFFFE : 1) + Cdt::w16(static_cast<uint32_t>(channels)) +
                             Cdt::w32(rate) + Cdt::w32(rate * frame) + Cdt::w16(frame) +
                             Cdt::w16(static_cast<uint32_t>(bits));
  if (extensible) {
    fmt = fmt + Cdt::w16(22) + Cdt::w16(static_cast<uint32_t>(bits)) + Cdt::w32(channels == 1 ? 4 : 3) + Cdt::w16(1) +
          std::vector<uint8_t>{0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  }
  std::vector<uint8_t> body =
      std::vector<uint8_t>{'W', 'A', 'V', 'E', 'f', 'm', 't', ' '} + Cdt::w32(static_cast<uint32_t>(fmt.size())) + fmt;
  body = body + std::vector<uint8_t>{'L', 'I', 'S', 'T'} + Cdt::w32(3) + std::vector<uint8_t>{1, 2, 3, 0};
  body = body + std::vector<uint8_t>{'d', 'a', 't', 'a'} + Cdt::w32(static_cast<uint32_t>(data.size())) + data;
  return std::vector<uint8_t>{'R', 'I', 'F', 'F'} + Cdt::w32(static_cast<uint32_t>(body.size())) + body;
}
