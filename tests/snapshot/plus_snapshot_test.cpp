// CPC Plus snapshots: the ASIC saved into the CPC+ chunk and ZUNO's chunk
// and restored exactly; the chunk's bytes where the other Plus emulators
// read them; hostile values kept in range; a chunk that does not fit, and a
// Plus snapshot without its cartridge, refused or left out with their cause.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "formats/cpr/cpr_file.h"
#include "machine/snapshot.h"
#include "support/chip_state.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool hasText(const std::vector<std::string>& notes, const std::string& text) {
  for (const std::string& n : notes)
    if (n.find(text) != std::string::npos) return true;
  return false;
}

// A Plus machine from the system cartridge, or null when it is not there.
std::unique_ptr<Cpc> systemCartridgeMachine(CpcModel model) {
  const char* roms = std::getenv("ZUNO_ROMS");
  if (!roms || !*roms) return nullptr;
  std::ifstream in(std::string(roms) + "/cpcplus.cpr", std::ios::binary);
  if (!in) return nullptr;
  const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  CprFile file;
  if (!parseCpr(bytes.data(), bytes.size(), file).ok) return nullptr;
  CpcConfig config;
  config.model = model;
  for (int p = 0; p < CprFile::maxPages; ++p) config.cartridge[p] = file.pages[p];
  return std::make_unique<Cpc>(config);
}

// A Plus machine with a cartridge of one page of its own: a loop at &0000
// (the chips' state is what is looked at, not a program).
std::unique_ptr<Cpc> smallCartridgeMachine(CpcModel model = CpcModel::cpc6128plus) {
  CpcConfig config;
  config.model = model;
  config.cartridge[0] = {0x18, 0xFE};  // JR $
  return std::make_unique<Cpc>(config);
}

// The unlock sequence, through the CRTC's select port.
void unlock(Cpc& cpc) {
  const uint8_t sequence[] = {0xAA, 0x00, 0xFF, 0x77, 0xB3, 0x51, 0xA8, 0xD4, 0x62,
                              0x39, 0x9C, 0x46, 0x2B, 0x15, 0x8A, 0xCD, 0xEE};
  for (uint8_t b : sequence) cpc.portOut(0xBC00, b);
}

// Sprites, palette, the video and interrupt registers, the DMA channels
// mid-program, the lock, RMR2 and the upper ROM set to values of their own.
void setPlusState(Cpc& cpc) {
  Asic& asic = cpc.asic;
  unlock(cpc);
  ASSERT_TRUE(asic.unlocked());
  for (int s = 0; s < Asic::sprites; ++s) {
    for (int k = 0; k < 256; ++k) asic.write(static_cast<uint16_t>(256 * s + k), static_cast<uint8_t>(s + k * 7));
    const auto at = static_cast<uint16_t>(0x2000 + 8 * s);
    asic.write(at, static_cast<uint8_t>(16 * s + 3));
    asic.write(static_cast<uint16_t>(at + 1), s & 1);
    asic.write(static_cast<uint16_t>(at + 2), static_cast<uint8_t>(200 - s));
    asic.write(static_cast<uint16_t>(at + 3), 0xFF);  // above the display
    asic.write(static_cast<uint16_t>(at + 4), static_cast<uint8_t>(s % 16));
  }
  for (int k = 0; k < 64; ++k) asic.write(static_cast<uint16_t>(0x2400 + k), static_cast<uint8_t>(0x35 * k + 1));
  const uint8_t registers[] = {0x64, 0x90, 0x12, 0x34, 0xA5, 0x59};  // PRI SPLT SSA SSCR IVR
  for (int k = 0; k < 6; ++k) asic.write(static_cast<uint16_t>(0x2800 + k), registers[k]);
  for (int n = 0; n < Asic::dmaChannels; ++n) {
    const auto at = static_cast<uint16_t>(0x2C00 + 4 * n);
    asic.write(at, static_cast<uint8_t>(0x10 + 2 * n));
    asic.write(static_cast<uint16_t>(at + 1), static_cast<uint8_t>(0x40 + n));
    asic.write(static_cast<uint16_t>(at + 2), static_cast<uint8_t>(5 + n));
  }
  asic.write(0x2C0F, 0x05);  // channels 0 and 2
  for (int n = 0; n < Asic::dmaChannels; ++n) {
    Asic::DmaChannel c = asic.dmaChannel(n);
    c.loopStart = static_cast<uint16_t>(0x4100 + 0x20 * n);
    c.loopCount = static_cast<uint16_t>(0x123 + n);
    c.pause = static_cast<uint16_t>(0x0FF0 + n);
    c.prescale = static_cast<uint8_t>(n + 1);
    asic.restoreDmaChannel(n, c);
  }
  cpc.portOut(0x7F00, 0xA0 | 0x18 | 2);  // RMR2: cartridge page 2, the register page at &4000
  cpc.portOut(0xDF00, 7);                // AMSDOS, cartridge page 3
  ASSERT_TRUE(asic.registersMapped());
}

TEST(PlusSnapshotTest, AsicAndCartridgeMappingRoundTripExactly) {
  for (CpcModel model : {CpcModel::cpc6128plus, CpcModel::cpc464plus}) {
    SCOPED_TRACE(modelTraits(model).name);
    std::unique_ptr<Cpc> first = systemCartridgeMachine(model);
    if (!first) GTEST_SKIP() << "skipped: no cpcplus.cpr in $ZUNO_ROMS";
    for (int f = 0; f < 30; ++f) first->emulateFrame();  // the firmware under way
    setPlusState(*first);
    if (HasFatalFailure()) return;

    const Bytes file = writeSna(takeSnapshot(*first));
    SnaFile parsed;
    ASSERT_TRUE(parseSna(file.data(), file.size(), parsed).ok);
    EXPECT_EQ(parsed.machineType, modelTraits(model).snaMachineType);
    std::unique_ptr<Cpc> second = systemCartridgeMachine(model);
    std::string error;
    std::vector<std::string> notes;
    ASSERT_TRUE(restoreSnapshot(*second, parsed, error, notes)) << error;
    EXPECT_TRUE(notes.empty()) << notes.front();

    const Asic& a = first->asic;
    const Asic& b = second->asic;
    EXPECT_EQ(std::memcmp(a.page(), b.page(), Asic::pageSize), 0) << "the register page differs";
    EXPECT_EQ(savedState(a), savedState(b));
    EXPECT_EQ(b.ivrValue(), 0x59);
    EXPECT_TRUE(b.unlocked());
    for (int n = 0; n < Asic::dmaChannels; ++n) {
      EXPECT_EQ(b.dmaChannel(n).loopCount, 0x123 + n);
      EXPECT_EQ(b.dmaChannel(n).pause, 0x0FF0 + n);
    }
    EXPECT_EQ(second->memory.lowerCartPage, 2);
    EXPECT_EQ(second->memory.upperCartPage, 3);
    EXPECT_EQ(second->z80.readPage[1] + 0x4000, b.page()) << "the register page is not mapped at &4000";
    EXPECT_EQ(second->z80.writeHookPages, first->z80.writeHookPages);
    EXPECT_EQ(second->plusInterrupt, first->plusInterrupt);
    EXPECT_EQ(writeSna(takeSnapshot(*second)), file) << "saved again, the machine gives other bytes";

    // And it runs on alike: the same frames from the same state.
    for (int f = 0; f < 3; ++f) {
      first->emulateFrame();
      second->emulateFrame();
    }
    EXPECT_EQ(writeSna(takeSnapshot(*second)), writeSna(takeSnapshot(*first)));
  }
}

const SnaChunk* plusChunk(const SnaFile& s) {
  for (const SnaChunk& c : s.chunks)
    if (c.id == SnaFile::plusChunkId) return &c;
  return nullptr;
}

// The places the other CPC Plus emulators read.
TEST(PlusSnapshotTest, TheChunkHasTheStandardLayout) {
  std::unique_ptr<Cpc> cpc = smallCartridgeMachine();
  setPlusState(*cpc);
  if (HasFatalFailure()) return;
  const SnaFile s = takeSnapshot(*cpc);
  const SnaChunk* chunk = plusChunk(s);
  ASSERT_NE(chunk, nullptr);
  const Bytes& c = chunk->data;
  ASSERT_EQ(c.size(), 0x8F8u);
  EXPECT_EQ(c[0x000], (0 & 15) << 4 | (7 & 15));    // sprite 0, pixels 0 and 1
  EXPECT_EQ(c[0x080], (1 & 15) << 4 | (8 & 15));    // sprite 1, pixels 0 and 1
  EXPECT_EQ(c[0x800 + 8 * 5], 16 * 5 + 3);          // sprite 5's X, low
  EXPECT_EQ(c[0x800 + 8 * 5 + 1], 1);               // ... high
  EXPECT_EQ(c[0x800 + 8 * 5 + 3], 0xFF);            // Y high
  EXPECT_EQ(c[0x800 + 8 * 5 + 4], 5);               // magnification
  EXPECT_EQ(c[0x800 + 8 * 5 + 5], 0);               // unused
  EXPECT_EQ(c[0x880 + 2], 0x35 * 2 + 1);            // palette entry 1, red and blue
  EXPECT_EQ(c[0x880 + 3], (0x35 * 3 + 1) & 15);     // ... green
  EXPECT_EQ(Bytes(c.begin() + 0x8C0, c.begin() + 0x8C6), (Bytes{0x64, 0x90, 0x12, 0x34, 0xA5, 0x59}));
  EXPECT_EQ(c[0x8C8], 0x3F);                        // analogue input 0: nothing connected
  EXPECT_EQ(Bytes(c.begin() + 0x8D4, c.begin() + 0x8D8), (Bytes{0x12, 0x41, 6, 0}));  // DMA channel 1
  EXPECT_EQ(c[0x8DF] & 7, 5);                       // DCSR: channels 0 and 2
  EXPECT_EQ(Bytes(c.begin() + 0x8E7, c.begin() + 0x8EE), (Bytes{0x24, 0x01, 0x20, 0x41, 0xF1, 0x0F, 2}));
  EXPECT_EQ(c[0x8F5], 1);  // unlocked
  EXPECT_EQ(c[0x8F6], 0x1A);
  EXPECT_EQ(c[0x8F7], 2);
  EXPECT_EQ(s.upperRom, 7);  // the upper ROM's page, by its select value

  // A classic machine's file has none.
  EXPECT_EQ(plusChunk(takeSnapshot(Cpc())), nullptr);
}

// Whatever a file holds, the ASIC holds only what it can hold.
TEST(PlusSnapshotTest, HostileValuesStayInRange) {
  struct Case {
    const char* what;
    std::size_t at;
    Bytes bytes;
    std::function<bool(const Asic&)> inRange;
  };
  const Case cases[] = {
      {"pixels", 0x7FF, {0xFF}, [](const Asic& a) { return a.spritePixels(15)[254] == 15 && a.spritePixels(15)[255] == 15; }},
      {"magnification", 0x800 + 4, {0xFF}, [](const Asic& a) { return a.spriteMagnification(0) == 15 && a.page()[0x2007] == 15; }},
      {"green", 0x880 + 63, {0xFF}, [](const Asic& a) { return a.colour(31) <= 0xFFF; }},
      {"DMA address", 0x8D0, {0xFF, 0xFF}, [](const Asic& a) { return a.dmaChannel(0).address == 0xFFFE; }},
      {"loop address", 0x8E0 + 2, {0xFF, 0xFF}, [](const Asic& a) { return a.dmaChannel(0).loopStart == 0xFFFE; }},
      {"loop counter", 0x8E0 + 7, {0xFF, 0xFF}, [](const Asic& a) { return a.dmaChannel(1).loopCount == 0x0FFF; }},
      {"pause", 0x8E0 + 14 + 4, {0xFF, 0xFF}, [](const Asic& a) { return a.dmaChannel(2).pause == 0x0FFF; }},
      {"prescaler count past the prescaler", 0x8E0 + 6, {0xFF},
       [](const Asic& a) { return a.dmaChannel(0).prescale <= a.page()[0x2C02]; }},
      {"DCSR", 0x8DF, {0xFF}, [](const Asic& a) { return (a.dcsrValue() & 0x08) == 0; }},
      {"lock", 0x8F5, {0xFF}, [](const Asic& a) { return a.unlocked(); }},
      {"RMR2", 0x8F6, {0xFF}, [](const Asic& a) { return a.rmr2Value() == 0x1F && a.lowerRomPlace() == 0; }},
  };
  for (const Case& c : cases) {
    Bytes chunk(SnaPlus::chunkSize, 0);
    chunk[0x8D2] = 3;  // a prescaler for channel 0
    std::copy(c.bytes.begin(), c.bytes.end(), chunk.begin() + static_cast<long>(c.at));
    SnaPlus fields;
    std::string error;
    ASSERT_TRUE(parseSnaPlus(chunk, fields, error)) << error;
    Asic asic;
    restorePlusChunk(asic, fields);
    EXPECT_TRUE(c.inRange(asic)) << c.what;
    // The pixels as the Z80 reads them: 4 bits each, whatever else was set.
    for (int k = 0; k < 0x1000; ++k) ASSERT_LE(asic.page()[k], 15) << c.what << " at pixel " << k;
  }
}

// A 6128 Plus snapshot as another emulator writes it, with the given CPC+
// chunk (none when empty) and no ZUNO chunk.
SnaFile plusSnapshotWith(const Bytes& chunk, uint8_t type = 4) {
  SnaFile s = takeSnapshot(*smallCartridgeMachine());
  s.machineType = type;
  s.chunks.clear();
  if (!chunk.empty()) s.chunks.push_back({SnaFile::plusChunkId, chunk});
  return s;
}

// A chunk too short for its fields changes nothing; a longer one is read
// and what follows its fields is not.
TEST(PlusSnapshotTest, AChunkThatDoesNotFitIsLeftOutWithANote) {
  Bytes unlocked(SnaPlus::chunkSize, 0);
  unlocked[0x8F5] = 1;
  unlocked[0x880] = 0x5A;
  struct Case {
    const char* what;
    Bytes chunk;
    bool used;
    const char* note;
  };
  Bytes shortChunk(unlocked.begin(), unlocked.end() - 1);
  Bytes longChunk = unlocked;
  longChunk.resize(SnaPlus::chunkSize + 10, 0xEE);
  const Case cases[] = {
      {"short", shortChunk, false, "the CPC+ chunk holds 2295 bytes, where the ASIC's state takes 2296: not used"},
      {"long", longChunk, true, "the CPC+ chunk's last 10 bytes are not read"},
      {"none", {}, false, "the snapshot has no CPC+ chunk: the ASIC starts locked"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Cpc> cpc = smallCartridgeMachine();
    std::string error;
    std::vector<std::string> notes;
    ASSERT_TRUE(restoreSnapshot(*cpc, plusSnapshotWith(c.chunk), error, notes)) << c.what << ": " << error;
    EXPECT_TRUE(hasText(notes, c.note)) << c.what << ": " << (notes.empty() ? "no note" : notes.front());
    EXPECT_EQ(cpc->asic.unlocked(), c.used) << c.what;
    EXPECT_EQ(cpc->asic.page()[0x2400] == 0x5A, c.used) << c.what;
  }
}

// Without its cartridge a Plus snapshot cannot run: it is refused, saying
// what to start with.
TEST(PlusSnapshotTest, APlusSnapshotWithoutItsCartridgeIsRefused) {
  struct Case {
    const char* what;
    uint8_t type;
    CpcModel machine;
    const char* cause;
  };
  const Case cases[] = {
      {"on a classic 6128", 4, CpcModel::cpc6128,
       "a 6128 Plus snapshot needs its cartridge: start with --model 6128plus (the system cartridge cpcplus.cpr"},
      {"on a 6128 Plus with no cartridge", 4, CpcModel::cpc6128plus, "a 6128 Plus snapshot needs its cartridge"},
      {"a 464 Plus's", 5, CpcModel::cpc464, "a 464 Plus snapshot needs its cartridge: start with --model 464plus"},
      {"a GX4000's", 6, CpcModel::gx4000, "a GX4000 snapshot needs its cartridge: start with --cart FILE"},
  };
  for (const Case& c : cases) {
    CpcConfig config;
    config.model = c.machine;
    Cpc cpc(config);
    const uint16_t pc = cpc.z80.PC;
    std::string error;
    std::vector<std::string> notes;
    EXPECT_FALSE(restoreSnapshot(cpc, plusSnapshotWith({}, c.type), error, notes)) << c.what;
    EXPECT_NE(error.find(c.cause), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(cpc.z80.PC, pc) << c.what;
  }

  // Choosing the machine: a GX4000 has no system cartridge to build it from.
  CpcModel model;
  bool ddi1 = false;
  std::string error;
  std::vector<std::string> notes;
  EXPECT_FALSE(snapshotMachine(plusSnapshotWith({}, 6), Cpc().config(), model, ddi1, error, notes));
  EXPECT_NE(error.find("a GX4000 snapshot needs its cartridge"), std::string::npos) << error;
  // With a cartridge inserted it runs, and a 6128 Plus's is built as one.
  EXPECT_TRUE(snapshotMachine(plusSnapshotWith({}, 6), smallCartridgeMachine()->config(), model, ddi1, error, notes));
  EXPECT_EQ(model, CpcModel::gx4000);
  EXPECT_TRUE(snapshotMachine(plusSnapshotWith({}, 4), Cpc().config(), model, ddi1, error, notes));
  EXPECT_EQ(model, CpcModel::cpc6128plus);
}

}  // namespace
