// Fuzzes the WAV reader (8- and 16-bit PCM, mono and stereo, the plain and
// the extensible format chunk): the input is a whole file.
//
// Besides the sanitizers and the time limit, the target checks what must
// hold whatever the file: a refused file has a cause; a tape that has ended
// stays ended; rewound, it plays the same pulses again; and one that played
// to its end without a cause lasted as long as the length it reports; what
// the reader holds stays within a small multiple of the file.
//
// Run with ZUNO_FUZZ_SEEDS=DIR set, the program writes a small seed corpus
// into DIR and exits (scripts/fuzz.sh does this).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_tape.h"
#include "formats/tape/tape_file.h"

namespace {

constexpr std::size_t pulseLimit = 100000;

void check(bool ok, const char* what) { fuzzCheck("tape_wav", ok, what); }

void writeSeed(const std::string& dir, const char* name, const std::vector<uint8_t>& bytes) {
  fuzzWriteSeed("tape_wav", dir, name, bytes);
}

void put(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::vector<uint8_t> wav(int bits, int channels, bool extensible) {
  std::vector<uint8_t> samples;
  for (int i = 0; i < 200; ++i) {
    const int level = (i / 7) % 2 ? 60 : -60;
    for (int c = 0; c < channels; ++c) {
      if (bits == 8) samples.push_back(static_cast<uint8_t>(128 + level + i % 3));
      else put(samples, static_cast<uint16_t>(level * 200 - i), 2);
    }
  }
  std::vector<uint8_t> fmt;
  put(fmt, extensible ? 0xFFFE : 1, 2);
  put(fmt, static_cast<uint32_t>(channels), 2);
  put(fmt, 22050, 4);
  put(fmt, static_cast<uint32_t>(22050 * channels * bits / 8), 4);
  put(fmt, static_cast<uint32_t>(channels * bits / 8), 2);
  put(fmt, static_cast<uint32_t>(bits), 2);
  if (extensible) {
    put(fmt, 22, 2);
    put(fmt, static_cast<uint32_t>(bits), 2);
    put(fmt, 3, 4);
    fmt.insert(fmt.end(), {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71});
  }
  std::vector<uint8_t> f = {'R', 'I', 'F', 'F'};
  put(f, static_cast<uint32_t>(4 + 8 + fmt.size() + 8 + samples.size()), 4);
  f.insert(f.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put(f, static_cast<uint32_t>(fmt.size()), 4);
  f.insert(f.end(), fmt.begin(), fmt.end());
  f.insert(f.end(), {'d', 'a', 't', 'a'});
  put(f, static_cast<uint32_t>(samples.size()), 4);
  f.insert(f.end(), samples.begin(), samples.end());
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* dir = std::getenv("ZUNO_FUZZ_SEEDS")) {
    writeSeed(dir, "8-bit-mono", wav(8, 1, false));
    writeSeed(dir, "16-bit-stereo", wav(16, 2, false));
    writeSeed(dir, "16-bit-extensible", wav(16, 1, true));
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string error;
  std::unique_ptr<Tape> tape = openTape(std::vector<uint8_t>(data, data + size), "fuzz.wav", error);
  if (!tape) {
    check(!error.empty(), "a refusal without a cause");
    return 0;
  }
  const std::vector<TapePulse> played = fuzzPlayTape("tape_wav", *tape, pulseLimit, [](const TapePulse&) {});
  fuzzHoldsLittle("tape_wav", *tape, size);
  tape->rewind();
  fuzzPlaysAgain("tape_wav", *tape, played);
  return 0;
}
