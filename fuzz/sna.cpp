// Fuzzes the SNA snapshot reader: the input is a whole file.
//
// Besides the sanitizers, the target checks what must hold whatever the
// input: a refused file has a cause and leaves the output untouched; a file
// read has at most 576 KB of RAM in whole banks and keeps no more chunk
// bytes than the file has; writing it and reading that back succeeds, gives
// the same snapshot (as version 3, banks 0 and 1 present) and the same
// bytes when written again. A CPC+ chunk is read too: its fields written
// and read back are the same, and an ASIC restored from them holds only what
// it can hold.
//
// Run with ZUNO_FUZZ_SEEDS=DIR set, the program writes a small seed corpus
// into DIR and exits (scripts/fuzz.sh does this).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "formats/sna/sna_file.h"
#include "machine/snapshot.h"

namespace {

void check(bool ok, const char* what) { fuzzCheck("sna", ok, what); }

// --- seeds ---------------------------------------------------------------

void writeSeed(const std::string& dir, const char* name, const std::vector<uint8_t>& bytes) {
  fuzzWriteSeed("sna", dir, name, bytes);
}

// A bank of short runs, single E5 bytes and plain bytes.
std::vector<uint8_t> bank(int seed) {
  std::vector<uint8_t> b(SnaFile::bankSize, 0);
  for (std::size_t i = 0; i < b.size(); i += 64) {
    b[i] = 0xE5;
    b[i + 1] = static_cast<uint8_t>(i >> 6 ^ seed);
    std::memset(&b[i + 8], 0xE5, 3);
  }
  return b;
}

void writeSeeds(const std::string& dir) {
  SnaFile s;
  s.pc = 0x4000;
  s.sp = 0xBFF0;
  s.im = 1;
  s.crtcRegisters[0] = 63;
  s.crtcRegisters[1] = 40;
  s.banks[0] = bank(0);
  s.banks[1] = bank(1);
  s.banks[2] = bank(2);
  s.chunks.push_back({SnaFile::zunoChunkId, {1, 2, 3, 4}});
  s.chunks.push_back({{'C', 'P', 'C', '+'}, std::vector<uint8_t>(16, 0xAA)});
  std::vector<uint8_t> plus(SnaPlus::chunkSize, 0xA5);
  plus[0x8F5] = 1;
  s.chunks.push_back({SnaFile::plusChunkId, plus});
  const std::vector<uint8_t> full = writeSna(s);
  writeSeed(dir, "version3-dump", full);

  // Version 3 with no dump: the chunks after the dump, MEM2 renamed MEM0,
  // and a MEM1 chunk of runs only.
  std::vector<uint8_t> chunked(full.begin(), full.begin() + SnaFile::headerSize);
  chunked[0x6B] = 0;
  chunked.insert(chunked.end(), full.begin() + SnaFile::headerSize + 2 * SnaFile::bankSize, full.end());
  chunked[SnaFile::headerSize + 3] = '0';
  const uint8_t mem1[] = {'M', 'E', 'M', '1', 0x05, 0x03, 0, 0};  // 773 bytes
  chunked.insert(chunked.end(), mem1, mem1 + sizeof mem1);
  for (int i = 0; i < 257; ++i) chunked.insert(chunked.end(), {0xE5, 0xFF, static_cast<uint8_t>(i)});
  chunked.insert(chunked.end(), {0xE5, 0x00});
  writeSeed(dir, "version3-chunks", chunked);

  // Version 1 and 2: the header and 64 KB.
  std::vector<uint8_t> old(full.begin(), full.begin() + SnaFile::headerSize + SnaFile::bankSize);
  old[0x6B] = 64;
  old[0x10] = 1;
  writeSeed(dir, "version1", old);
  old[0x10] = 2;
  writeSeed(dir, "version2", old);
}

// A CPC+ chunk: its fields survive writing, and the ASIC keeps them in range.
void checkPlusChunk(const SnaChunk& chunk) {
  SnaPlus fields;
  std::string error;
  if (!parseSnaPlus(chunk.data, fields, error)) {
    check(!error.empty() && chunk.data.size() < SnaPlus::chunkSize, "a CPC+ chunk refused without a cause");
    check(fields == SnaPlus{}, "a refused CPC+ chunk changed the output");
    return;
  }
  const SnaChunk written = writeSnaPlus(fields);
  check(written.data.size() == SnaPlus::chunkSize, "a CPC+ chunk written at another size");
  SnaPlus again;
  check(parseSnaPlus(written.data, again, error) && again == fields, "a CPC+ chunk reads back different");
  Asic asic;
  restorePlusChunk(asic, fields);
  for (int k = 0; k < 0x1000; ++k) check(asic.page()[k] <= 15, "a sprite pixel past 4 bits");
  for (int e = 0; e < Asic::paletteEntries; ++e) check(asic.colour(e) <= 0xFFF, "a colour past 12 bits");
  for (int n = 0; n < Asic::dmaChannels; ++n) {
    const Asic::DmaChannel& c = asic.dmaChannel(n);
    check(!(c.address & 1) && !(c.loopStart & 1), "an odd DMA address");
    check(c.loopCount <= 0xFFF && c.pause <= 0xFFF, "a DMA count past 12 bits");
  }
  check(asic.rmr2Value() <= 0x1F && asic.lowerRomPlace() <= 2, "RMR2 out of range");
  // What the ASIC holds is in range already: restored again, it stays.
  const SnaPlus held = plusChunkFields(asic);
  Asic second;
  restorePlusChunk(second, held);
  check(plusChunkFields(second) == held, "values in range changed when restored again");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return fuzzSeedsWhenAsked(writeSeeds); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  SnaFile first;
  const SnaResult r = parseSna(data, size, first);
  if (!r.ok) {
    check(!r.error.empty(), "a refusal without a cause");
    check(first == SnaFile{}, "a refused file changed the output");
    return 0;
  }
  std::size_t chunkBytes = 0;
  for (const SnaChunk& c : first.chunks) chunkBytes += c.data.size();
  check(chunkBytes <= size, "chunks larger than the file");
  for (const auto& b : first.banks) check(b.empty() || b.size() == SnaFile::bankSize, "a partial bank");
  check(first.memoryKB() > 0, "a snapshot without memory");
  for (const SnaChunk& c : first.chunks)
    if (c.id == SnaFile::plusChunkId) checkPlusChunk(c);

  const std::vector<uint8_t> written = writeSna(first);
  SnaFile second;
  const SnaResult again = parseSna(written.data(), written.size(), second);
  check(again.ok, "a written snapshot does not read back");

  SnaFile expected = first;
  expected.version = 3;
  for (int n = 0; n < 2; ++n)
    if (expected.banks[n].empty()) expected.banks[n].assign(SnaFile::bankSize, 0);
  // The writer keeps banks 0 and 1 in the dump and the others in MEM chunks.
  expected.memoryInChunks = false;
  for (int n = 2; n < SnaFile::maxBanks; ++n)
    if (!expected.banks[n].empty()) expected.memoryInChunks = true;
  check(second == expected, "a written snapshot reads back different");
  check(writeSna(second) == written, "a snapshot written twice differs");
  return 0;
}
