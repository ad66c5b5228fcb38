// Fuzzes the CSW reader (versions 1 and 2, RLE and Z-RLE): the input is a
// whole file.
//
// Besides the sanitizers and the time limit, the target checks what must
// hold whatever the file: a refused file has a cause; a tape that has ended
// stays ended; rewound, it plays the same pulses again; and one that played
// to its end without a cause lasted as long as the length it reports; what
// the reader holds stays within a small multiple of the file.
//
// Run with ZUNO_FUZZ_SEEDS=DIR set, the program writes a small seed corpus
// into DIR and exits (scripts/fuzz.sh does this).
#include <zlib.h>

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

void check(bool ok, const char* what) { fuzzCheck("tape_csw", ok, what); }

void writeSeed(const std::string& dir, const char* name, const std::vector<uint8_t>& bytes) {
  fuzzWriteSeed("tape_csw", dir, name, bytes);
}

void put(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// 44 pulses; a file of version 2 says how many (a cut one says more).
std::vector<uint8_t> csw(int version, bool zrle, uint32_t said = 44) {
  std::vector<uint8_t> rle = {10, 20, 30, 0};
  put(rle, 300, 4);
  for (int i = 0; i < 40; ++i) rle.push_back(static_cast<uint8_t>(15 + i % 2 * 15));
  std::vector<uint8_t> data = rle;
  if (zrle) {
    uLongf size = compressBound(static_cast<uLong>(rle.size()));
    data.resize(size);
    compress(data.data(), &size, rle.data(), static_cast<uLong>(rle.size()));
    data.resize(size);
  }
  const char signature[] = "Compressed Square Wave\x1A";
  std::vector<uint8_t> f(signature, signature + 23);
  if (version == 1) {
    f.insert(f.end(), {1, 1});
    put(f, 44100, 2);
    f.insert(f.end(), {1, 1, 0, 0, 0});
  } else {
    f.insert(f.end(), {2, 0});
    put(f, 44100, 4);
    put(f, said, 4);
    f.insert(f.end(), {static_cast<uint8_t>(zrle ? 2 : 1), 0, 2});
    f.insert(f.end(), 16, 'f');
    f.insert(f.end(), {7, 7});
  }
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* dir = std::getenv("ZUNO_FUZZ_SEEDS")) {
    writeSeed(dir, "v1-rle", csw(1, false));
    writeSeed(dir, "v2-rle", csw(2, false));
    writeSeed(dir, "v2-zrle", csw(2, true));
    writeSeed(dir, "v2-cut", csw(2, false, 88));
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string error;
  std::unique_ptr<Tape> tape = openTape(std::vector<uint8_t>(data, data + size), "fuzz.csw", error);
  if (!tape) {
    check(!error.empty(), "a refusal without a cause");
    return 0;
  }
  const std::vector<TapePulse> played = fuzzPlayTape("tape_csw", *tape, pulseLimit, [](const TapePulse&) {});
  fuzzHoldsLittle("tape_csw", *tape, size);
  tape->rewind();
  fuzzPlaysAgain("tape_csw", *tape, played);
  return 0;
}
