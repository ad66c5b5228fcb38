// Fuzzes the CDT writer of recordings: the input describes recordings (the
// write line's pulses, as the deck takes them), which are written as a CDT
// file and read back.
//
// The input, byte by byte: a byte with bit 7 set starts a recording whose
// first level is its bit 0; any other byte is a pulse whose length is in
// the 0, 1, 2 or 3 bytes that follow (its bits 6-5 say how many; none: the
// byte's bits 4-0). Besides the sanitizers, the target checks that the
// file reads back without a cause and plays the recorded signal to the unit.
//
// Run with ZUNO_FUZZ_SEEDS=DIR set, the program writes a small seed corpus
// into DIR and exits (scripts/fuzz.sh does this).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "formats/tape/cdt_writer.h"
#include "formats/tape/tape_file.h"

namespace {

constexpr std::size_t pulseLimit = 20000;

void check(bool ok, const char* what) { fuzzCheck("tape_record", ok, what); }

void writeSeed(const std::string& dir, const char* name, const std::vector<uint8_t>& bytes) {
  fuzzWriteSeed("tape_record", dir, name, bytes);
}

// The signal: pulses of one level after each other joined, none of no length.
void add(std::vector<TapePulse>& s, bool level, uint64_t units) {
  if (units == 0) return;
  if (!s.empty() && s.back().level == level) s.back().units += units;
  else s.push_back({level, units});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* dir = std::getenv("ZUNO_FUZZ_SEEDS")) {
    // A silence, a leader of one length, bits of two, a pulse of no length.
    std::vector<uint8_t> firmware = {0x80, 0x40, 0x01, 0x00};
    for (int i = 0; i < 40; ++i) firmware.insert(firmware.end(), {0x20, 0x4D, 0x01});
    for (int i = 0; i < 16; ++i)
      firmware.insert(firmware.end(), {0x20, static_cast<uint8_t>(i % 3 ? 0x4D : 0x9B), 0x02});
    firmware.insert(firmware.end(), {0x00, 0x20, 0x4D, 0x01, 0x81, 0x60, 0x40, 0x42, 0x0F, 0x05});
    writeSeed(dir, "recordings", firmware);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::vector<TapeRecording> recordings;
  std::size_t pulses = 0;
  for (std::size_t i = 0; i < size && pulses < pulseLimit;) {
    const uint8_t tag = data[i++];
    if (tag & 0x80) {
      recordings.push_back({(tag & 1) != 0, {}});
      continue;
    }
    const int count = (tag >> 5) & 3;
    uint32_t length = count == 0 ? tag & 0x1F : 0;
    for (int k = 0; k < count && i < size; ++k) length |= static_cast<uint32_t>(data[i++]) << (8 * k);
    if (recordings.empty()) recordings.push_back({false, {}});
    recordings.back().lengths.push_back(length);
    ++pulses;
  }
  CdtWriter writer;
  std::vector<TapePulse> expected;
  uint64_t units = 0;
  for (const TapeRecording& r : recordings) {
    writer.add(r);
    bool level = r.firstLevel;
    for (uint32_t length : r.lengths) {
      add(expected, level, length);
      units += length;
      level = !level;
    }
  }
  check(writer.units() == units, "the writer counts other units");
  std::string error;
  std::unique_ptr<Tape> tape = openTape(writer.bytes(), "recorded.cdt", error);
  check(tape != nullptr, "a written file is refused");
  std::vector<TapePulse> read;
  TapePulse p;
  while (tape->next(p)) add(read, p.level, p.units);
  check(tape->error().empty(), "a written file stops with a cause");
  check(read.size() == expected.size(), "a written file plays another number of pulses");
  for (std::size_t k = 0; k < read.size(); ++k)
    check(read[k].level == expected[k].level && read[k].units == expected[k].units, "a written file plays otherwise");
  check(tape->length().units == units, "a written file's length differs");
  return 0;
}
