// SNA snapshot files: the header layout of versions 1-3, the memory dump and
// the compressed MEM chunks, files written and read back, and files that are
// cut or corrupted.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/sna/sna_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A header of the given version and memory size with every field set from
// its offset (byte at offset o is o ^ 0x5A), so that a field read from the
// wrong place shows. Unlisted bytes carry the pattern too: readers must skip them.
Bytes header(uint8_t version, uint16_t memoryKB) {
  Bytes h(256);
  for (std::size_t o = 0; o < h.size(); ++o) h[o] = static_cast<uint8_t>(o ^ 0x5A);
  std::memcpy(h.data(), "MV - SNA", 8);
  h[0x10] = version;
  h[0x6B] = static_cast<uint8_t>(memoryKB);
  h[0x6C] = static_cast<uint8_t>(memoryKB >> 8);
  return h;
}
uint8_t at(std::size_t offset) { return static_cast<uint8_t>(offset ^ 0x5A); }
uint16_t wordAt(std::size_t offset) { return static_cast<uint16_t>(at(offset) | at(offset + 1) << 8); }

// Bank n of a test: a pattern that differs from bank to bank.
Bytes bankPattern(int n) {
  Bytes b(SnaFile::bankSize);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7 + n * 31 + (i >> 9));
  return b;
}

Bytes sna(Bytes head, const std::vector<Bytes>& dumpBanks) {
  for (const Bytes& b : dumpBanks) head.insert(head.end(), b.begin(), b.end());
  return head;
}

void addChunk(Bytes& file, const char* id, const Bytes& data, uint32_t length) {
  file.insert(file.end(), id, id + 4);
  for (int s = 0; s < 32; s += 8) file.push_back(static_cast<uint8_t>(length >> s));
  file.insert(file.end(), data.begin(), data.end());
}
void addChunk(Bytes& file, const char* id, const Bytes& data) {
  addChunk(file, id, data, static_cast<uint32_t>(data.size()));
}

// A MEM chunk's data written by hand next to the bank they stand for.
struct Rle {
  Bytes chunk, bank;
  // Any byte but E5, which would start a run.
  Rle& literal(uint8_t b) {
    chunk.push_back(b);
    bank.push_back(b);
    return *this;
  }
  Rle& e5() {
    chunk.insert(chunk.end(), {0xE5, 0x00});
    bank.push_back(0xE5);
    return *this;
  }
  Rle& run(uint8_t count, uint8_t value) {
    chunk.insert(chunk.end(), {0xE5, count, value});
    bank.insert(bank.end(), count, value);
    return *this;
  }
  // Runs of 255 and a last shorter run up to 64 KB.
  Rle& fill(uint8_t value) {
    while (bank.size() < SnaFile::bankSize)
      run(static_cast<uint8_t>(std::min<std::size_t>(255, SnaFile::bankSize - bank.size())), value);
    return *this;
  }
};

// A snapshot with every field set to a value of its own and memory that
// exercises the compression: runs, single and repeated E5 bytes, no runs.
SnaFile fullSnapshot() {
  SnaFile s;
  s.af = 0x1234;
  s.bc = 0x2345;
  s.de = 0x3456;
  s.hl = 0x4567;
  s.af2 = 0x5678;
  s.bc2 = 0x6789;
  s.de2 = 0x789A;
  s.hl2 = 0x89AB;
  s.ix = 0x9ABC;
  s.iy = 0xABCD;
  s.sp = 0xBCDE;
  s.pc = 0xCDEF;
  s.r = 0x7F;
  s.i = 0x38;
  s.iff0 = true;
  s.iff1 = false;
  s.im = 2;
  s.selectedPen = 16;
  for (int p = 0; p < 17; ++p) s.inks[p] = static_cast<uint8_t>(p + 3);
  s.multiConfig = 0x8D;
  s.ramConfig = 0xC7;
  s.crtcSelected = 12;
  for (int r = 0; r < 18; ++r) s.crtcRegisters[r] = static_cast<uint8_t>(0x40 + r);
  s.upperRom = 7;
  s.ppiA = 0x0E;
  s.ppiB = 0x5E;
  s.ppiC = 0xC4;
  s.ppiControl = 0x82;
  s.psgSelected = 14;
  for (int r = 0; r < 16; ++r) s.psgRegisters[r] = static_cast<uint8_t>(0xA0 + r);
  s.machineType = 2;
  s.interruptNumber = 4;
  for (int m = 0; m < 6; ++m) s.interruptModes[m] = static_cast<uint8_t>(m % 3);
  s.fdcMotor = 1;
  s.driveTracks[0] = 39;
  s.driveTracks[1] = 2;
  s.printer = 0x81;
  s.crtcType = 1;
  s.crtcHcc = 11;
  s.crtcClc = 12;
  s.crtcRlc = 5;
  s.crtcVac = 3;
  s.crtcHsc = 9;
  s.crtcVsc = 7;
  s.crtcFlags = 0x0081;
  s.gaVsyncDelay = 2;
  s.gaLineCount = 51;
  s.interruptRequest = 1;

  s.banks[0] = bankPattern(0);
  s.banks[1] = bankPattern(1);
  s.banks[2] = Bytes(SnaFile::bankSize, 0xE5);  // one long run of the escape byte
  s.banks[4] = bankPattern(4);                  // few runs
  Bytes mixed(SnaFile::bankSize, 0);            // single and double E5, short runs
  for (std::size_t i = 0; i < mixed.size(); ++i)
    mixed[i] = (i % 5 == 0 || i % 11 < 2) ? 0xE5 : static_cast<uint8_t>(i / 3);
  s.banks[8] = mixed;
  s.memoryInChunks = true;  // banks 2-8 are written, and read, as MEM chunks
  s.chunks.push_back({SnaFile::zunoChunkId, {1, 2, 3, 0xE5}});
  s.chunks.push_back({{'C', 'P', 'C', '+'}, Bytes(40, 9)});
  s.chunks.push_back({{'E', 'M', 'P', 'T'}, {}});
  return s;
}

bool hasNote(const SnaResult& r, const std::string& text) {
  for (const std::string& n : r.notes)
    if (n.find(text) != std::string::npos) return true;
  return false;
}

TEST(SnaFileTest, WrittenSnapshotReadsBackTheSame) {
  const SnaFile s = fullSnapshot();
  const Bytes file = writeSna(s);
  SnaFile back;
  const SnaResult r = parseSna(file.data(), file.size(), back);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(back == s);
  EXPECT_EQ(back.memoryKB(), 320u);
  // Only the chunk nobody uses is noted; ZUNO's own and the CPC Plus's
  // (the machine's to read) are not.
  EXPECT_TRUE(hasNote(r, "chunk \"EMPT\" (0 bytes) is not used"));
  EXPECT_EQ(r.notes.size(), 1u);
  EXPECT_TRUE(looksLikeSna(file.data(), file.size()));
}

// The places other emulators read: version 3, 128 KB as a plain dump, then
// the banks beyond in MEM chunks and the caller's chunks.
TEST(SnaFileTest, WrittenFileHasTheStandardLayout) {
  const SnaFile s = fullSnapshot();
  const Bytes f = writeSna(s);
  ASSERT_GT(f.size(), 256u + 131072u);
  EXPECT_EQ(std::string(f.begin(), f.begin() + 8), "MV - SNA");
  const struct {
    std::size_t offset;
    unsigned value;
  } fields[] = {{0x10, 3},    {0x11, 0x34}, {0x12, 0x12}, {0x13, 0x45}, {0x14, 0x23}, {0x17, 0x67}, {0x18, 0x45},
                {0x19, 0x7F}, {0x1A, 0x38}, {0x1B, 1},    {0x1C, 0},    {0x1D, 0xBC}, {0x20, 0xAB}, {0x21, 0xDE},
                {0x23, 0xEF}, {0x24, 0xCD}, {0x25, 2},    {0x26, 0x78}, {0x2D, 0x89}, {0x2E, 16},   {0x2F, 3},
                {0x3F, 19},   {0x40, 0x8D}, {0x41, 0xC7}, {0x42, 12},   {0x43, 0x40}, {0x54, 0x51}, {0x55, 7},
                {0x56, 0x0E}, {0x59, 0x82}, {0x5A, 14},   {0x5B, 0xA0}, {0x6A, 0xAF}, {0x6B, 128},  {0x6C, 0},
                {0x6D, 2},    {0x6E, 4},    {0x70, 1},    {0x9C, 1},    {0x9D, 39},   {0x9E, 2},    {0xA1, 0x81},
                {0xA4, 1},    {0xA9, 11},   {0xAB, 12},   {0xAC, 5},    {0xAD, 3},    {0xAE, 9},    {0xAF, 7},
                {0xB0, 0x81}, {0xB1, 0},    {0xB2, 2},    {0xB3, 51},   {0xB4, 1},    {0xB5, 0},    {0xFF, 0}};
  for (const auto& field : fields) EXPECT_EQ(f[field.offset], field.value) << "offset " << field.offset;
  EXPECT_TRUE(std::equal(s.banks[0].begin(), s.banks[0].end(), f.begin() + 256));
  EXPECT_TRUE(std::equal(s.banks[1].begin(), s.banks[1].end(), f.begin() + 256 + 65536));
  // The chunk order: MEM2, MEM4, MEM8, then the caller's. MEM2 is one bank of E5:
  // 257 runs of 255.
  const std::size_t mem2 = 256 + 131072;
  EXPECT_EQ(std::string(f.begin() + mem2, f.begin() + mem2 + 4), "MEM2");
  EXPECT_EQ(f[mem2 + 4] | f[mem2 + 5] << 8, 257 * 3 + 2);  // and E5 00 for the last byte
  std::string ids;
  for (std::size_t p = mem2; p + 8 <= f.size();) {
    ids += std::string(f.begin() + p, f.begin() + p + 4) + " ";
    p += 8 + (f[p + 4] | f[p + 5] << 8 | f[p + 6] << 16 | static_cast<std::size_t>(f[p + 7]) << 24);
  }
  EXPECT_EQ(ids, "MEM2 MEM4 MEM8 ZUNO CPC+ EMPT ");
}

TEST(SnaFileTest, ReadWriteReadIsStableAndSavesTheSameBytes) {
  Bytes v1 = sna(header(1, 64), {bankPattern(0)});
  SnaFile first;
  ASSERT_TRUE(parseSna(v1.data(), v1.size(), first).ok);
  const Bytes saved = writeSna(first);
  SnaFile second;
  ASSERT_TRUE(parseSna(saved.data(), saved.size(), second).ok);
  EXPECT_EQ(second.version, 3);
  // Bank 1, absent from a 64 KB file, is written as zeros.
  EXPECT_EQ(second.banks[1], Bytes(SnaFile::bankSize, 0));
  second.version = first.version;
  second.banks[1].clear();
  EXPECT_TRUE(second == first);
  SnaFile third;
  ASSERT_TRUE(parseSna(saved.data(), saved.size(), third).ok);
  EXPECT_EQ(writeSna(third), saved);

  const SnaFile full = fullSnapshot();
  const Bytes once = writeSna(full);
  SnaFile again;
  ASSERT_TRUE(parseSna(once.data(), once.size(), again).ok);
  EXPECT_EQ(writeSna(again), once);
}

// Every field from its own offset; fields newer than the file's version read
// as 0 (machine type 3, unknown) whatever the bytes hold.
TEST(SnaFileTest, EachVersionReadsItsFields) {
  for (uint8_t version : {1, 2, 3}) {
    SCOPED_TRACE("version " + std::to_string(version));
    const Bytes f = sna(header(version, 128), {bankPattern(0), bankPattern(1)});
    SnaFile s;
    const SnaResult r = parseSna(f.data(), f.size(), s);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.notes.empty());
    EXPECT_EQ(s.version, version);
    EXPECT_EQ(s.af, wordAt(0x11));
    EXPECT_EQ(s.bc, wordAt(0x13));
    EXPECT_EQ(s.de, wordAt(0x15));
    EXPECT_EQ(s.hl, wordAt(0x17));
    EXPECT_EQ(s.r, at(0x19));
    EXPECT_EQ(s.i, at(0x1A));
    EXPECT_EQ(s.iff0, (at(0x1B) & 1) != 0);
    EXPECT_EQ(s.iff1, (at(0x1C) & 1) != 0);
    EXPECT_EQ(s.ix, wordAt(0x1D));
    EXPECT_EQ(s.iy, wordAt(0x1F));
    EXPECT_EQ(s.sp, wordAt(0x21));
    EXPECT_EQ(s.pc, wordAt(0x23));
    EXPECT_EQ(s.im, at(0x25));
    EXPECT_EQ(s.af2, wordAt(0x26));
    EXPECT_EQ(s.bc2, wordAt(0x28));
    EXPECT_EQ(s.de2, wordAt(0x2A));
    EXPECT_EQ(s.hl2, wordAt(0x2C));
    EXPECT_EQ(s.selectedPen, at(0x2E));
    for (int p = 0; p < 17; ++p) EXPECT_EQ(s.inks[p], at(0x2F + p));
    EXPECT_EQ(s.multiConfig, at(0x40));
    EXPECT_EQ(s.ramConfig, at(0x41));
    EXPECT_EQ(s.crtcSelected, at(0x42));
    for (int c = 0; c < 18; ++c) EXPECT_EQ(s.crtcRegisters[c], at(0x43 + c));
    EXPECT_EQ(s.upperRom, at(0x55));
    EXPECT_EQ(s.ppiA, at(0x56));
    EXPECT_EQ(s.ppiB, at(0x57));
    EXPECT_EQ(s.ppiC, at(0x58));
    EXPECT_EQ(s.ppiControl, at(0x59));
    EXPECT_EQ(s.psgSelected, at(0x5A));
    for (int p = 0; p < 16; ++p) EXPECT_EQ(s.psgRegisters[p], at(0x5B + p));
    EXPECT_EQ(s.memoryKB(), 128u);
    EXPECT_EQ(s.banks[0], bankPattern(0));
    EXPECT_EQ(s.banks[1], bankPattern(1));

    const bool v2 = version >= 2, v3 = version >= 3;
    EXPECT_EQ(s.machineType, v2 ? at(0x6D) : 3);
    EXPECT_EQ(s.interruptNumber, v2 ? at(0x6E) : 0);
    for (int m = 0; m < 6; ++m) EXPECT_EQ(s.interruptModes[m], v2 ? at(0x6F + m) : 0);
    EXPECT_EQ(s.fdcMotor, v3 ? at(0x9C) : 0);
    for (int d = 0; d < 4; ++d) EXPECT_EQ(s.driveTracks[d], v3 ? at(0x9D + d) : 0);
    EXPECT_EQ(s.printer, v3 ? at(0xA1) : 0);
    EXPECT_EQ(s.crtcType, v3 ? at(0xA4) : 0);
    EXPECT_EQ(s.crtcHcc, v3 ? at(0xA9) : 0);
    EXPECT_EQ(s.crtcClc, v3 ? at(0xAB) : 0);
    EXPECT_EQ(s.crtcRlc, v3 ? at(0xAC) : 0);
    EXPECT_EQ(s.crtcVac, v3 ? at(0xAD) : 0);
    EXPECT_EQ(s.crtcHsc, v3 ? at(0xAE) : 0);
    EXPECT_EQ(s.crtcVsc, v3 ? at(0xAF) : 0);
    EXPECT_EQ(s.crtcFlags, v3 ? wordAt(0xB0) : 0);
    EXPECT_EQ(s.gaVsyncDelay, v3 ? at(0xB2) : 0);
    EXPECT_EQ(s.gaLineCount, v3 ? at(0xB3) : 0);
    EXPECT_EQ(s.interruptRequest, v3 ? at(0xB4) : 0);
  }
}

TEST(SnaFileTest, MemoryChunksDecode) {
  // Literal bytes, one E5, a run of E5, a run of 1, runs of 255 up to 64 KB.
  Rle mem0;
  mem0.literal(0x01).e5().literal(0xE4).run(3, 0xE5).e5().e5().run(1, 0x42).literal(0xE6).fill(0x00);
  Rle mem1;
  mem1.fill(0xE5);
  Rle mem5;
  for (int i = 0; i < 4096; ++i) mem5.run(15, static_cast<uint8_t>(i)).literal(static_cast<uint8_t>(i % 0xE5));
  ASSERT_EQ(mem0.bank.size(), SnaFile::bankSize);
  ASSERT_EQ(mem5.bank.size(), SnaFile::bankSize);

  Bytes f = header(3, 0);
  addChunk(f, "MEM5", mem5.chunk);
  addChunk(f, "MEM0", mem0.chunk);
  addChunk(f, "MEM1", mem1.chunk);
  SnaFile s;
  const SnaResult r = parseSna(f.data(), f.size(), s);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.notes.empty());
  EXPECT_EQ(s.memoryKB(), 192u);
  EXPECT_EQ(s.banks[0], mem0.bank);
  EXPECT_EQ(s.banks[1], mem1.bank);
  EXPECT_EQ(s.banks[5], mem5.bank);
  EXPECT_TRUE(s.chunks.empty());
}

// Banks that reach the reader in other shapes than one dump and compressed chunks.
TEST(SnaFileTest, MemoryOfOtherShapes) {
  // A MEM chunk replaces a bank of the dump.
  Rle fives;
  fives.fill(5);
  Bytes f = sna(header(3, 64), {bankPattern(0)});
  addChunk(f, "MEM0", fives.chunk);
  SnaFile s;
  SnaResult r = parseSna(f.data(), f.size(), s);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(s.banks[0], fives.bank);
  EXPECT_TRUE(hasNote(r, "memory chunk \"MEM0\" replaces bank 0"));

  // A 64 KB chunk that is not valid compressed data is a plain bank.
  Bytes plain = bankPattern(3);
  plain.back() = 0xE5;
  f = header(3, 0);
  addChunk(f, "MEM3", plain);
  r = parseSna(f.data(), f.size(), s);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(s.banks[3], plain);
  EXPECT_TRUE(hasNote(r, "taken as uncompressed"));

  // A dump of 96 KB: bank 1 is filled out with zeros.
  Bytes half = bankPattern(1);
  half.resize(32768);
  f = sna(header(2, 96), {bankPattern(0), half});
  r = parseSna(f.data(), f.size(), s);
  ASSERT_TRUE(r.ok) << r.error;
  half.resize(SnaFile::bankSize, 0);
  EXPECT_EQ(s.banks[1], half);
  EXPECT_TRUE(hasNote(r, "96 KB, is not a whole number of 64 KB banks"));
}

TEST(SnaFileTest, WhatIsNotReadIsNoted) {
  // A version 1 or 2 file ends with its memory.
  Bytes f = sna(header(2, 64), {bankPattern(0)});
  f.resize(f.size() + 300, 0);
  SnaFile s;
  SnaResult r = parseSna(f.data(), f.size(), s);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(hasNote(r, "300 bytes after the memory are not read"));
  EXPECT_TRUE(s.chunks.empty());

  // Version 3: chunks other than memory are kept, in order, and noted up to a
  // limit; a tail too short for a chunk is noted.
  f = sna(header(3, 64), {bankPattern(0)});
  addChunk(f, "\x01\"A\\", {});
  for (int i = 0; i < 20; ++i) addChunk(f, i == 7 ? "ZUNO" : "BRKS", Bytes(static_cast<std::size_t>(i), 1));
  f.insert(f.end(), {'D', 'S', 'C', 'A', 0});
  r = parseSna(f.data(), f.size(), s);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(s.chunks.size(), 21u);
  EXPECT_EQ(s.chunks[8].id, SnaFile::zunoChunkId);
  EXPECT_EQ(s.chunks[8].data.size(), 7u);
  EXPECT_EQ(s.chunks[20].data.size(), 19u);
  EXPECT_TRUE(hasNote(r, "chunk \"\\x01\\x22A\\x5C\" (0 bytes) is not used"));
  EXPECT_TRUE(hasNote(r, "chunk \"BRKS\" (3 bytes) is not used: skipped"));
  EXPECT_FALSE(hasNote(r, "ZUNO"));
  EXPECT_TRUE(hasNote(r, "4 more chunks are not used"));
  EXPECT_TRUE(hasNote(r, "the last 5 bytes are too few for a chunk"));
  EXPECT_EQ(r.notes.size(), 18u);
}

struct BadFile {
  const char* what;
  Bytes bytes;
  const char* error;
};

Bytes cut(Bytes b, std::size_t size) {
  b.resize(size);
  return b;
}
Bytes withVersion(uint8_t v) { return sna(header(v, 64), {bankPattern(0)}); }
Bytes v3WithChunk(const char* id, const Bytes& data, uint32_t length) {
  Bytes f = header(3, 0);
  addChunk(f, id, data, length);
  return f;
}
Bytes v3WithChunk(const char* id, const Bytes& data) {
  return v3WithChunk(id, data, static_cast<uint32_t>(data.size()));
}
Bytes rleThen(Rle r, const Bytes& tail) {
  r.chunk.insert(r.chunk.end(), tail.begin(), tail.end());
  return r.chunk;
}

TEST(SnaFileTest, BadFilesAreRefusedWithTheirCause) {
  const Bytes good = sna(header(1, 128), {bankPattern(0), bankPattern(1)});
  Rle almost;  // 257 runs, 771 bytes that make 65535: room for one more
  for (int i = 0; i < 257; ++i) almost.run(255, 0);
  ASSERT_EQ(almost.bank.size(), SnaFile::bankSize - 1);
  Rle full;
  full.fill(0);
  Bytes validThenBroken = v3WithChunk("MEM0", full.chunk);
  addChunk(validThenBroken, "MEM1", {0x00, 0xE5});
  Bytes v2Empty = header(2, 0);

  const BadFile cases[] = {
      {"empty", {}, "the file is empty"},
      {"one byte", {'M'}, "the header needs 256 bytes, it has 1"},
      {"100 bytes", cut(good, 100), "the file is cut short: the header needs 256 bytes, it has 100"},
      {"255 bytes", cut(good, 255), "the header needs 256 bytes, it has 255"},
      {"not a snapshot", Bytes(300, 'x'), "this is not an SNA snapshot: it does not begin with \"MV - SNA\""},
      {"a disk image", cut(Bytes{'M', 'V', ' ', '-', ' ', 'C', 'P', 'C'}, 256), "not an SNA snapshot"},
      {"short and not a snapshot", {'M', 'X'}, "not an SNA snapshot"},
      {"version 0", withVersion(0), "unknown SNA version 0"},
      {"version 4", withVersion(4), "unknown SNA version 4"},
      {"version 7", withVersion(7), "unknown SNA version 7"},
      {"memory cut short", cut(good, 256 + 37 * 1024 + 100),
       "the header claims 128 KB of memory but the file holds only 37 KB"},
      {"header alone", cut(good, 356), "the header claims 128 KB of memory but the file holds only 100 bytes"},
      {"memory one byte short", cut(good, good.size() - 1), "the file holds only 127 KB"},
      {"too much memory", sna(header(3, 640), {}),
       "the header claims 640 KB of memory; a snapshot holds at most 576 KB"},
      {"huge memory", sna(header(1, 0xFFFF), {}), "claims 65535 KB"},
      {"no memory, version 2", v2Empty, "the snapshot holds no memory: the header's memory size is 0 KB"},
      {"no memory, version 3", header(3, 0), "there is no memory chunk (MEM0-MEM8)"},
      {"only other chunks", v3WithChunk("ZUNO", {1, 2}), "the snapshot holds no memory"},
      {"chunk beyond the end", v3WithChunk("MEM2", Bytes(12, 0), 70000),
       "chunk \"MEM2\" at byte 256 claims 70000 bytes but only 12 remain in the file"},
      {"other chunk beyond the end", v3WithChunk("CPC+", {}, 0xFFFFFFFF),
       "chunk \"CPC+\" at byte 256 claims 4294967295 bytes but only 0 remain"},
      {"ends after E5", v3WithChunk("MEM1", rleThen(almost, {0xE5})),
       "memory chunk \"MEM1\" is damaged: it ends in the middle of a run (at byte 771)"},
      {"ends after E5 count", v3WithChunk("MEM1", rleThen(almost, {0xE5, 0x01})),
       "memory chunk \"MEM1\" is damaged: it ends in the middle of a run"},
      {"run past 64 KB", v3WithChunk("MEM3", rleThen(almost, {0xE5, 0x02, 0x00})),
       "memory chunk \"MEM3\" is damaged: its data go past 64 KB (at byte 771 of the chunk)"},
      {"literal past 64 KB", v3WithChunk("MEM4", rleThen(full, {0x00})), "\"MEM4\" is damaged: its data go past 64 KB"},
      {"E5 past 64 KB", v3WithChunk("MEM4", rleThen(full, {0xE5, 0x00})), "its data go past 64 KB"},
      {"short bank", v3WithChunk("MEM8", {0xE5, 0xFF, 0x00, 0x01, 0x02}),
       "memory chunk \"MEM8\" is damaged: it decodes to only 257 bytes; a memory bank needs 65536"},
      {"empty bank", v3WithChunk("MEM0", {}), "it decodes to only 0 bytes"},
      {"one byte short", v3WithChunk("MEM0", almost.chunk), "it decodes to only 65535 bytes"},
      {"broken after a good bank", validThenBroken, "\"MEM1\" is damaged"},
  };

  SnaFile sentinel;
  sentinel.pc = 0x4321;
  sentinel.banks[0] = bankPattern(9);
  sentinel.chunks.push_back({SnaFile::zunoChunkId, {7}});
  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.what);
    SnaFile out = sentinel;
    const SnaResult r = parseSna(c.bytes.data(), c.bytes.size(), out);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    EXPECT_TRUE(out == sentinel);
  }
}

}  // namespace
