// ZUNO's own snapshot chunk: its bytes keep their layout (files saved before
// load), what a file holds out of range is brought into range, and a chunk
// that does not fit changes nothing. The machine runs without firmware: only
// its chips' state is looked at.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/snapshot.h"
#include "support/chip_state.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The chunk's fields after its version byte, in order, with their sizes and
// a value of their own for each, neighbours of one size differing (arrays:
// consecutive bytes from the value).
struct Field {
  const char* name;
  std::size_t size;
  uint64_t value;
};
const Field layout[] = {
    {"cycle carry", 4, 0xFFFFFFFD},  // -3
    {"R", 1, 0x35},
    {"R7", 1, 0x80},
    {"halted", 1, 1},
    {"EI delay", 1, 0},
    {"CRTC registers by slot", 32, 0x40},  // 0x40, 0x41, ... slot 12 holds R13, slot 13 R12
    {"CRTC selected slot", 1, 12},         // R13
    {"VDU line", 4, 123},
    {"MAaddr", 2, 0x1234},
    {"display enabled", 1, 1},
    {"end of frame", 1, 0},
    {"Gate Array request next line", 1, 1},
    {"Gate Array VSync seen", 1, 0},
    {"Gate Array mode", 1, 2},
    {"PPI port A input", 1, 1},
    {"keyboard row", 1, 9},
    {"PSG tick", 8, 1000},
    {"PSG sub-tick", 1, 5},
    {"PSG tone fire A", 8, 1001},
    {"PSG tone fire B", 8, 1002},
    {"PSG tone fire C", 8, 1003},
    {"PSG tone bits", 3, 0},  // 0, 1, 0 (below)
    {"PSG noise fire", 8, 1004},
    {"PSG noise register", 4, 0x1ABCD},
    {"PSG envelope fire", 8, 1005},
    {"PSG envelope step", 1, 7},
    {"PSG envelope invert", 1, 15},
    {"PSG envelope holding", 1, 1},
    {"PSG envelope hold level", 1, 9},
};

// The chunk's bytes, version 2 (a DDI-1 byte at the end) or 1; `change`
// names a field to give another value.
Bytes chunk(uint8_t version = 2, const std::string& change = "", uint64_t value = 0) {
  Bytes b{version};
  for (const Field& f : layout) {
    const uint64_t v = f.name == change ? value : f.value;
    if (f.size == 32 || f.size == 3) {
      for (std::size_t i = 0; i < f.size; ++i) b.push_back(static_cast<uint8_t>(v + (f.size == 3 ? i % 2 : i)));
    } else {
      for (std::size_t i = 0; i < f.size; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
  }
  if (version == 2) b.push_back(0);  // no DDI-1
  return b;
}

// A version 3 snapshot of a 6128 with the chunk (none when empty).
SnaFile snapshotWith(const Bytes& zuno) {
  SnaFile s;
  s.banks[0].assign(SnaFile::bankSize, 0);
  s.banks[1].assign(SnaFile::bankSize, 0);
  if (!zuno.empty()) s.chunks.push_back({SnaFile::zunoChunkId, zuno});
  return s;
}

struct Restored {
  std::unique_ptr<Cpc> cpc = std::make_unique<Cpc>();
  std::vector<std::string> notes;
};
Restored restore(const Bytes& zuno) {
  Restored r;
  std::string error;
  EXPECT_TRUE(restoreSnapshot(*r.cpc, snapshotWith(zuno), error, r.notes)) << error;
  return r;
}

const Bytes* zunoChunk(const SnaFile& s) {
  for (const SnaChunk& c : s.chunks)
    if (c.id == SnaFile::zunoChunkId) return &c.data;
  return nullptr;
}

// Everything the chunk sets, through the chips' visitors.
std::vector<std::vector<uint64_t>> chipStates(const Cpc& cpc) {
  return {{static_cast<uint64_t>(cpc.cycleCarry)},
          savedState(cpc.z80),
          savedState(cpc.crtc),
          savedState(cpc.gateArray),
          savedState(cpc.ppi),
          savedState(cpc.keyboard),
          savedState(cpc.psg)};
}

TEST(ZunoChunkTest, FieldsKeepTheirPlacesAndSaveAsTheyWereRead) {
  for (uint8_t version : {1, 2}) {
    SCOPED_TRACE("version " + std::to_string(version));
    Restored r = restore(chunk(version));
    EXPECT_TRUE(r.notes.empty()) << r.notes.front();
    const Cpc& cpc = *r.cpc;
    EXPECT_EQ(cpc.cycleCarry, -3);
    EXPECT_EQ(cpc.z80.R, 0x35);
    EXPECT_EQ(cpc.z80.R7, 0x80);
    EXPECT_EQ(cpc.z80.halted, 1);
    EXPECT_EQ(cpc.z80.eiDelay, 0);
    EXPECT_EQ(cpc.crtc.registerValue(0), 0x40);
    EXPECT_EQ(cpc.crtc.registerValue(12), 0x40 + 13);
    EXPECT_EQ(cpc.crtc.registerValue(13), 0x40 + 12);
    EXPECT_EQ(cpc.crtc.registerValue(31), 0x40 + 31);
    EXPECT_EQ(cpc.crtc.selectedRegister(), 13);
    EXPECT_EQ(cpc.crtc.vduLine(), 123u);
    EXPECT_EQ(cpc.crtc.MAaddr(), 0x1234);
    EXPECT_TRUE(cpc.crtc.displayEnabled());
    EXPECT_FALSE(cpc.crtc.endOfFrame());
    EXPECT_TRUE(cpc.gateArray.requestPending());
    EXPECT_EQ(cpc.gateArray.mode(), 2);
    EXPECT_TRUE(cpc.ppi.portAInput());
    EXPECT_EQ(cpc.keyboard.selectedRow(), 9);
    EXPECT_EQ(savedState(cpc.psg),
              (std::vector<uint64_t>{1000, 5, 1001, 1002, 1003, 0, 1, 0, 1004, 0x1ABCD, 1005, 7, 15, 1, 9}));

    const SnaFile saved = takeSnapshot(cpc);
    const Bytes* again = zunoChunk(saved);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(*again, chunk(2)) << "saved as version 2, field for field as read";
  }
}

// A file may hold anything: each field is kept to what the chip can hold.
TEST(ZunoChunkTest, ValuesOutOfRangeAreBroughtIntoRange) {
  struct Case {
    const char* field;
    uint64_t value;
    std::function<uint64_t(const Cpc&)> read;
    uint64_t expected;
  };
  const auto psgField = [](int index) {
    return [index](const Cpc& cpc) { return savedState(cpc.psg)[static_cast<std::size_t>(index)]; };
  };
  const Case cases[] = {
      {"cycle carry", 5, [](const Cpc& c) { return static_cast<uint64_t>(c.cycleCarry); }, 0},
      {"cycle carry", 0xFFFFFC18, [](const Cpc& c) { return static_cast<uint64_t>(-c.cycleCarry); }, 255},  // -1000
      {"R7", 0x7F, [](const Cpc& c) { return uint64_t{c.z80.R7}; }, 0},
      {"halted", 2, [](const Cpc& c) { return uint64_t{c.z80.halted}; }, 1},
      {"EI delay", 0x80, [](const Cpc& c) { return uint64_t{c.z80.eiDelay}; }, 1},
      {"CRTC selected slot", 0xFF, [](const Cpc& c) { return uint64_t{c.crtc.selectedRegister()}; }, 31},
      {"VDU line", 5000, [](const Cpc& c) { return uint64_t{c.crtc.vduLine()}; }, Crtc::maxLines - 1},
      {"MAaddr", 0xFFFF, [](const Cpc& c) { return uint64_t{c.crtc.MAaddr()}; }, 0x3FFF},
      {"Gate Array mode", 7, [](const Cpc& c) { return uint64_t{c.gateArray.mode()}; }, 3},
      {"keyboard row", 0x1F, [](const Cpc& c) { return uint64_t{c.keyboard.selectedRow()}; }, 15},
      {"PSG sub-tick", 0xFF, psgField(1), 7},
      {"PSG noise register", 0, psgField(9), 1},  // an empty register would never sound again
      {"PSG noise register", 0xFFFFFFFF, psgField(9), 0x1FFFF},
      {"PSG envelope step", 0x1F, psgField(11), 15},
      {"PSG envelope invert", 3, psgField(12), 15},
      {"PSG envelope hold level", 0xFF, psgField(14), 15},
  };
  for (const Case& c : cases) {
    Restored r = restore(chunk(2, c.field, c.value));
    EXPECT_EQ(c.read(*r.cpc), c.expected) << c.field << " = " << c.value;
  }
  // The tone bits are 0 or 1.
  Bytes bits = chunk();
  std::size_t at = 1;
  for (const Field& f : layout) {
    if (std::string(f.name) == "PSG tone bits") break;
    at += f.size;
  }
  bits[at] = 0xFF;
  EXPECT_EQ(savedState(restore(bits).cpc->psg)[5], 1u);
}

// A chunk of another version or size is not used at all: the machine is as
// the header alone leaves it, and a note says why.
TEST(ZunoChunkTest, AChunkThatDoesNotFitChangesNothing) {
  const auto headerAlone = chipStates(*restore({}).cpc);
  Bytes shorter = chunk(), longer = chunk(), version3 = chunk(), unknownVersion1 = chunk(1);
  shorter.pop_back();
  longer.push_back(0);
  version3[0] = 3;
  unknownVersion1.push_back(0);  // version 1 has no DDI-1 byte
  struct Case {
    const char* name;
    Bytes bytes;
    const char* note;
  };
  const Case cases[] = {
      {"a byte short", shorter, "the snapshot's ZUNO chunk has an unexpected size: resumed from the header alone"},
      {"a byte long", longer, "the snapshot's ZUNO chunk has an unexpected size: resumed from the header alone"},
      {"version 1 with a DDI-1 byte", unknownVersion1,
       "the snapshot's ZUNO chunk has an unexpected size: resumed from the header alone"},
      {"version 3", version3, "the snapshot's ZUNO chunk is of another version: resumed from the header alone"},
      {"empty", Bytes{}, "the snapshot's ZUNO chunk is of another version: resumed from the header alone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restored r;
    std::string error;
    SnaFile s = snapshotWith({});
    s.chunks.push_back({SnaFile::zunoChunkId, c.bytes});
    ASSERT_TRUE(restoreSnapshot(*r.cpc, s, error, r.notes)) << error;
    EXPECT_EQ(r.notes, std::vector<std::string>{c.note});
    EXPECT_EQ(chipStates(*r.cpc), headerAlone);
  }
}

}  // namespace
