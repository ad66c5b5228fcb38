// Fuzzes the CDT/TZX reader: the input is a file's blocks after the header
// ("ZXTape!" 0x1A, version 1.20, put in front of it).
//
// Besides the sanitizers and the time limit (a tape may loop for ever, but
// each pulse must come in bounded time), the target checks what must hold
// whatever the blocks: a tape that has ended stays ended; rewound, it plays
// the same pulses again; and one that played to its end without a cause
// lasted as long as the length it reports (when that length is known), its
// pulses come from blocks on the tape (the edge at the end of the tape from
// the last data block), and what the reader holds stays within a small
// multiple of the file, however small its blocks.
//
// Run with ZUNO_FUZZ_SEEDS=DIR set, the program writes a small seed corpus
// into DIR and exits (scripts/fuzz.sh does this).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_tape.h"
#include "formats/tape/tape_file.h"

namespace {

constexpr std::size_t pulseLimit = 20000;
const uint8_t tzxHeader[] = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};

void check(bool ok, const char* what) { fuzzCheck("tape_cdt", ok, what); }

void writeSeed(const std::string& dir, const char* name, const std::vector<uint8_t>& bytes) {
  fuzzWriteSeed("tape_cdt", dir, name, bytes);
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
std::vector<uint8_t> w16(uint32_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
std::vector<uint8_t> w24(uint32_t v) { return w16(v) + std::vector<uint8_t>{static_cast<uint8_t>(v >> 16)}; }
std::vector<uint8_t> w32(uint32_t v) { return w16(v) + w16(v >> 16); }
std::vector<uint8_t> b(std::initializer_list<uint8_t> bytes) { return bytes; }

void writeSeeds(const std::string& dir) {
  // A turbo block with a pause, a tone, pulses, pure data, a direct recording.
  writeSeed(dir, "data",
            b({0x11}) + w16(2330) + w16(1165) + w16(1165) + w16(1165) + w16(2330) + w16(16) + b({8}) + w16(10) +
                w24(3) + b({0x2C, 0xA5, 0xFF}) + b({0x12}) + w16(256) + w16(5) + b({0x13, 2}) + w16(16) + w16(32) +
                b({0x14}) + w16(35) + w16(70) + b({5}) + w16(2) + w24(1) + b({0xF8}) + b({0x15}) + w16(35) + w16(0) +
                b({7}) + w24(2) + b({0xF0, 0x3C}));
  // Loops, a call sequence, a jump, a pause, text and a level.
  writeSeed(dir, "flow",
            b({0x24}) + w16(3) + b({0x12}) + w16(350) + w16(3) + b({0x25}) + b({0x26}) + w16(1) + w16(2) + b({0x23}) +
                w16(3) + b({0x13, 1}) + w16(70) + b({0x27}) + b({0x20}) + w16(5) + b({0x30, 2, 'h', 'i'}) + b({0x2B}) +
                w32(1) + b({1}) + b({0x12}) + w16(350) + w16(2));
  // A generalized data block (pilot symbols and data symbols of one bit)
  // and a CSW recording (RLE).
  const std::vector<uint8_t> symbols = w16(0) + w32(1) + b({2, 1}) + w32(16) + b({1, 2}) + b({0}) + w16(350) + w16(0) +
                                       b({0}) + w16(3) + b({0}) + w16(35) + b({1}) + w16(70) + b({0xA5, 0x3C});
  const std::vector<uint8_t> csw = w16(0) + w24(44100) + b({1}) + w32(3) + b({10, 20, 0}) + w32(300);
  // Pure data without a pause at the end of the tape (the end gives the
  // edge that ends its last pulse), after a group.
  writeSeed(dir, "end",
            b({0x21, 1, 'g'}) + b({0x14}) + w16(35) + w16(70) + b({8}) + w16(0) + w24(2) + b({0xA5, 0x5A}) + b({0x22}));
  writeSeed(dir, "symbols",
            b({0x19}) + w32(static_cast<uint32_t>(symbols.size())) + symbols + b({0x18}) +
                w32(static_cast<uint32_t>(csw.size())) + csw);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return fuzzSeedsWhenAsked(writeSeeds); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::vector<uint8_t> bytes(tzxHeader, tzxHeader + sizeof tzxHeader);
  bytes.insert(bytes.end(), data, data + size);
  std::string error;
  std::unique_ptr<Tape> tape = openTape(bytes, "fuzz.cdt", error);
  check(tape != nullptr, "a CDT with a good header refused");
  check(tape->blockCount() >= 0, "a negative block count");

  const std::vector<TapePulse> played = fuzzPlayTape("tape_cdt", *tape, pulseLimit, [&](const TapePulse& p) {
    check(p.units > 0, "a pulse that takes no time");
    check(tape->currentBlock() < tape->blockCount(), "a pulse from a block that is not on the tape");
  });
  fuzzHoldsLittle("tape_cdt", *tape, bytes.size());
  tape->rewind();
  check(tape->error().empty(), "a rewound tape keeps its cause");
  fuzzPlaysAgain("tape_cdt", *tape, played);
  return 0;
}
