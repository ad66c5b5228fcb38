#include "formats/tape/tzx_tape.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "formats/bytes.h"
#include "formats/tape/csw_tape.h"

namespace {

constexpr char signature[] = "ZXTape!\x1A";
constexpr std::size_t headerSize = 10;
// Steps (blocks entered, symbols begun, pulses too short to last a unit) in
// a row without a unit of sound before the tape is given up as going round
// in circles.
constexpr uint64_t idleLimit = 1u << 16;
// Blocks the length count follows before it gives up.
constexpr uint64_t walkLimit = 1u << 20;
// The block index keeps the place of every 64th block; a block between two
// of them is found by stepping over the blocks before it.
constexpr std::size_t markEvery = 64;
// Blocks of unknown types named one by one among the notes; the rest are
// counted.
constexpr uint64_t unknownNotes = 16;
// The time of a block at least this long (after its ID) is kept once worked
// out: working it out again costs more than a look-up. The count of blocks
// a length follows bounds how many are kept.
constexpr std::size_t keptTimeSize = 14;

// The Spectrum ROM's timing of block 0x10.
constexpr uint32_t romPilot = 2168, romSync1 = 667, romSync2 = 735, romZero = 855, romOne = 1710;
constexpr uint32_t romHeaderPilots = 8063, romDataPilots = 3223;

std::string hexId(uint8_t id) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", id);
  return text;
}

uint64_t saturatingMultiply(uint64_t a, uint64_t b) {
  if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
  return a * b;
}
uint64_t saturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

bool isControl(uint8_t id) { return id >= 0x23 && id <= 0x27; }
// The data blocks: at the end of the tape, the last pulse of one without a
// pause is ended by an edge.
bool isData(uint8_t id) { return id == 0x10 || id == 0x11 || id == 0x14 || id == 0x19; }
// Blocks that set the level without a pulse that takes time.
bool setsLevel(uint8_t id) { return id == 0x12 || id == 0x2B; }

// The bits of a data field: every byte but the last whole, the last as far
// as its used bits (1-8, the high ones; 0 is taken as 8).
uint64_t dataBits(uint32_t length, uint8_t usedBits) {
  if (length == 0) return 0;
  const uint32_t used = usedBits == 0 || usedBits > 8 ? 8 : usedBits;
  return static_cast<uint64_t>(length - 1) * 8 + used;
}
bool bitAt(const uint8_t* data, uint64_t n) { return (data[n >> 3] >> (7 - (n & 7))) & 1; }

// A generalized data block's (0x19) layout, from its fields.
struct Generalized {
  uint32_t pause = 0;
  uint32_t totp = 0, npp = 0, asp = 0;
  uint32_t totd = 0, npd = 0, asd = 0;
  uint32_t symbolBits = 0;               // bits per data symbol
  const uint8_t* pilotTable = nullptr;   // ASP symbols of 1 + 2 * NPP bytes
  const uint8_t* pilotStream = nullptr;  // TOTP entries: symbol, 2-byte repeat count
  const uint8_t* dataTable = nullptr;    // ASD symbols of 1 + 2 * NPD bytes
  const uint8_t* dataStream = nullptr;   // TOTD symbols of symbolBits bits each
};

// Reads block 0x19's fields (body: after the ID); false with the cause when
// its tables and streams do not fit into its length.
bool readGeneralized(const uint8_t* body, uint64_t bodySize, Generalized& g, std::string& cause) {
  const uint64_t length = readLe32(body);
  if (length < 14) {
    cause = "is too short for its own fields";
    return false;
  }
  const uint8_t* p = body + 4;
  g.pause = readLe16(p);
  g.totp = readLe32(p + 2);
  g.npp = p[6];
  g.asp = p[7] ? p[7] : 256;
  g.totd = readLe32(p + 8);
  g.npd = p[12];
  g.asd = p[13] ? p[13] : 256;
  while ((1u << g.symbolBits) < g.asd) ++g.symbolBits;
  uint64_t at = 14;
  uint64_t pilotTableAt = 0, pilotStreamAt = 0, dataTableAt = 0, dataStreamAt = 0;
  if (g.totp > 0) {
    pilotTableAt = at;
    at += static_cast<uint64_t>(g.asp) * (1 + 2 * g.npp);
    pilotStreamAt = at;
    at += static_cast<uint64_t>(g.totp) * 3;
  }
  if (g.totd > 0) {
    dataTableAt = at;
    at += static_cast<uint64_t>(g.asd) * (1 + 2 * g.npd);
    dataStreamAt = at;
    at += (static_cast<uint64_t>(g.totd) * g.symbolBits + 7) / 8;
  }
  if (at > length || length + 4 > bodySize) {
    cause = "claims more symbols than it holds";
    return false;
  }
  g.pilotTable = p + pilotTableAt;
  g.pilotStream = p + pilotStreamAt;
  g.dataTable = p + dataTableAt;
  g.dataStream = p + dataStreamAt;
  return true;
}

// A symbol's length in T-states: its pulses up to the first of length 0.
uint64_t symbolLength(const uint8_t* symbol, uint32_t pulses) {
  uint64_t t = 0;
  for (uint32_t k = 0; k < pulses; ++k) {
    const uint32_t length = readLe16(symbol + 1 + 2 * k);
    if (length == 0) break;
    t += length;
  }
  return t;
}

class TzxTape : public Tape {
public:
  explicit TzxTape(std::vector<uint8_t> file) : bytes(std::move(file)) {
    scan();
    rewind();
  }

  bool next(TapePulse& pulse) override;
  void rewind() override;
  int blockCount() const override { return static_cast<int>(blockTotal); }
  int currentBlock() const override { return static_cast<int>(pulseBlock); }
  TapeLength length() override;
  std::vector<TapeBlockInfo> blockList(std::size_t most) override;
  bool windTo(int block) override;
  std::string format() const override {
    return "CDT (TZX " + std::to_string(bytes[8]) + "." + std::to_string(bytes[9]) + ")";
  }
  std::size_t memoryHeld() const override {
    std::size_t held =
        sizeof *this + bytes.capacity() + marks.capacity() * sizeof marks[0] + damage.capacity() + notesHeld();
    // A node of the map: the entry and the link to the next, and the buckets.
    held += times.size() * (sizeof(std::pair<const std::size_t, BlockTime>) + 2 * sizeof(void*)) +
            times.bucket_count() * sizeof(void*);
    if (csw) held += csw->memoryHeld();
    return held;
  }

private:
  struct Block {
    std::size_t body = 0;  // offset of the first byte after the ID
    std::size_t size = 0;  // bytes after the ID
    uint8_t id = 0;
  };
  // Where loops and calls stand.
  struct Flow {
    bool inLoop = false;
    std::size_t loopStart = 0;
    uint32_t loopLeft = 0;
    bool inCall = false;
    std::size_t callBlock = 0;
    uint32_t callNext = 0, callCount = 0;
  };
  enum class Phase { pilot, sync1, sync2, data, list, samples, csw, symbolPilot, symbolData, pause1, pause2, done };

  void scan();
  bool bodySize(std::size_t body, uint8_t id, uint64_t& size, std::string& cause, bool& unknown) const;
  // The block whose ID is at offset at (one the scan found whole).
  Block blockAt(std::size_t at) const {
    uint64_t size = 0;
    std::string cause;
    bool unknown = false;
    bodySize(at + 1, bytes[at], size, cause, unknown);
    return {at + 1, static_cast<std::size_t>(size), bytes[at]};
  }
  Block block(std::size_t i) const;
  const uint8_t* body(const Block& b) const { return bytes.data() + b.body; }
  bool follow(Flow& f, std::size_t i, std::size_t& next, std::string& cause) const;
  struct BlockTime {
    uint64_t total = 0;
    uint64_t sound = 0;
    bool open = false;  // a data block that ends its last pulse without a pause
  };
  BlockTime blockTime(std::size_t i);

  int step(bool& level, uint64_t& t);
  void enter();
  int blockPulse(bool& level, uint64_t& t);
  bool startPause(uint32_t ms);
  int symbolPulse(bool& level, uint64_t& t);
  void beginSymbol(const uint8_t* table, uint32_t pulses, uint32_t number);
  void stop(const std::string& cause) {
    failure = cause;
    ended = true;
  }

  std::vector<uint8_t> bytes;
  // The blocks: how many, and the offset of the ID of blocks 0, 64, 128 ...
  // (a record per 64 blocks, however small they are).
  std::size_t blockTotal = 0;
  std::vector<std::size_t> marks;
  // The blocks looked up last (block i in entry i % 16): the blocks of a
  // loop or of jumps going round, and the one before the next.
  struct Recent {
    std::size_t index = SIZE_MAX;
    Block block;
  };
  mutable std::array<Recent, 16> recent;
  std::string damage;  // why the tape cannot go on after its last block

  // Playing.
  UnitClock clock{tzxClock};
  Flow flow;
  std::size_t index = 0;       // the block being played or entered next
  std::size_t pulseBlock = 0;  // the block of the last pulse given
  uint8_t blockId = 0;         // the type of the block being played
  bool inBlock = false;
  bool ended = false;
  bool level = false;
  // The last pulse is still open: a data block ended it without a pause
  // (openBlock); an edge ends it when the tape ends there.
  bool sounded = false;  // the block being played gave a pulse that takes time
  bool openEnd = false;
  std::size_t openBlock = 0;
  uint64_t idle = 0;
  Phase phase = Phase::done;
  // The block being played: pulse lengths and counts, its data and pause.
  uint32_t pilotT = 0, sync1T = 0, sync2T = 0, zeroT = 0, oneT = 0;
  uint64_t count = 0;  // pilot pulses, list entries or bits left
  const uint8_t* data = nullptr;
  uint64_t bits = 0, bit = 0;  // data bits and the next one
  int half = 0;                // pulse 0 or 1 of the bit
  uint32_t pauseMs = 0;
  std::unique_ptr<CswStream> csw;
  UnitClock cswClock;
  Generalized gen;
  uint64_t entry = 0;    // 0x19: pilot stream entry or data symbol
  uint32_t repeats = 0;  // 0x19: repetitions left of the pilot entry
  const uint8_t* symbol = nullptr;
  uint32_t symbolPulses = 0, symbolPulse_ = 0;
  bool symbolOpen = false;

  // The length, worked out once, and the times of the long blocks it
  // passed (T-states).
  bool measured = false;
  TapeLength measuredLength;
  std::unordered_map<std::size_t, BlockTime> times;
};

void TzxTape::scan() {
  auto name = [&](uint8_t id) { return "block " + std::to_string(blockTotal) + " (type " + hexId(id) + ")"; };
  std::size_t at = headerSize;
  std::string cause;
  uint64_t unknownBlocks = 0;
  while (at < bytes.size()) {
    const uint8_t id = bytes[at];
    uint64_t size = 0;
    bool unknown = false;
    bool ok = bodySize(at + 1, id, size, cause, unknown);
    if (ok && id == 0x18) {
      const uint8_t* p = bytes.data() + at + 1;
      if (readLe24(p + 6) == 0) {
        ok = false;
        cause = "gives a sample rate of 0";
      } else if (p[9] != 1 && p[9] != 2) {
        ok = false;
        cause = "has CSW data of the unknown compression " + std::to_string(p[9]);
      }
    }
    if (ok && id == 0x19) {
      Generalized g;
      ok = readGeneralized(bytes.data() + at + 1, size, g, cause);
    }
    if (!ok) {
      damage = name(id) + " " + cause + "; the tape ends there";
      notes.push_back(damage);
      break;
    }
    if (unknown && ++unknownBlocks <= unknownNotes)
      notes.push_back(name(id) + " is of a type ZUNO does not know; it is skipped");
    if (blockTotal % markEvery == 0) marks.push_back(at);
    ++blockTotal;
    at += 1 + static_cast<std::size_t>(size);
  }
  if (unknownBlocks > unknownNotes)
    notes.push_back(std::to_string(unknownBlocks - unknownNotes) +
                    " more blocks of types ZUNO does not know are skipped");
  marks.shrink_to_fit();
}

TzxTape::Block TzxTape::block(std::size_t i) const {
  Recent& entry = recent[i % recent.size()];
  if (entry.index == i) return entry.block;
  const Recent& before = recent[(i - 1) % recent.size()];
  Block b;
  if (i > 0 && before.index == i - 1) {
    b = blockAt(before.block.body + before.block.size);
  } else {
    b = blockAt(marks[i / markEvery]);
    for (std::size_t from = i / markEvery * markEvery; from < i; ++from) b = blockAt(b.body + b.size);
  }
  entry = {i, b};
  return b;
}

bool TzxTape::bodySize(std::size_t at, uint8_t id, uint64_t& size, std::string& cause, bool& unknown) const {
  const uint8_t* p = bytes.data() + at;
  const uint64_t room = bytes.size() - at;
  auto header = [&](uint64_t n) {
    if (room >= n) return true;
    cause = "is cut short in its header (the file ends after " + std::to_string(room) + " of its bytes)";
    return false;
  };
  switch (id) {
    case 0x10:
      if (!header(4)) return false;
      size = 4 + readLe16(p + 2);
      break;
    case 0x11:
      if (!header(18)) return false;
      size = 18 + static_cast<uint64_t>(readLe24(p + 15));
      break;
    case 0x12: size = 4; break;
    case 0x13:
      if (!header(1)) return false;
      size = 1 + 2 * static_cast<uint64_t>(p[0]);
      break;
    case 0x14:
      if (!header(10)) return false;
      size = 10 + static_cast<uint64_t>(readLe24(p + 7));
      break;
    case 0x15:
      if (!header(8)) return false;
      size = 8 + static_cast<uint64_t>(readLe24(p + 5));
      break;
    case 0x18:
      if (!header(14)) return false;
      size = 4 + static_cast<uint64_t>(readLe32(p));
      if (size < 14) {
        cause = "is too short for its own fields";
        return false;
      }
      break;
    case 0x19:
      if (!header(18)) return false;
      size = 4 + static_cast<uint64_t>(readLe32(p));
      break;
    case 0x20:
    case 0x23:
    case 0x24: size = 2; break;
    case 0x22:
    case 0x25:
    case 0x27: size = 0; break;
    case 0x21:
    case 0x30:
      if (!header(1)) return false;
      size = 1 + static_cast<uint64_t>(p[0]);
      break;
    case 0x26:
      if (!header(2)) return false;
      size = 2 + 2 * static_cast<uint64_t>(readLe16(p));
      break;
    case 0x28:
    case 0x32:
      if (!header(2)) return false;
      size = 2 + static_cast<uint64_t>(readLe16(p));
      break;
    case 0x2A:
      if (!header(4)) return false;
      size = 4 + static_cast<uint64_t>(readLe32(p));
      break;
    case 0x2B:
      if (!header(5)) return false;
      size = 4 + static_cast<uint64_t>(readLe32(p));
      if (size < 5) {
        cause = "has no level in it";
        return false;
      }
      break;
    case 0x31:
      if (!header(2)) return false;
      size = 2 + static_cast<uint64_t>(p[1]);
      break;
    case 0x33:
      if (!header(1)) return false;
      size = 1 + 3 * static_cast<uint64_t>(p[0]);
      break;
    case 0x34: size = 8; break;
    case 0x35:
      if (!header(20)) return false;
      size = 20 + static_cast<uint64_t>(readLe32(p + 16));
      break;
    case 0x5A: size = 9; break;
    default:
      if (id < 0x40 && id != 0x16 && id != 0x17) {
        cause = "is of a type ZUNO does not know, and the format gives no length to skip it by";
        return false;
      }
      if (!header(4)) return false;
      size = 4 + static_cast<uint64_t>(readLe32(p));
      unknown = true;
      break;
  }
  if (size > room) {
    cause = "is cut short: it needs " + std::to_string(size) + " bytes and the file ends after " + std::to_string(room);
    return false;
  }
  return true;
}

bool TzxTape::follow(Flow& f, std::size_t i, std::size_t& next, std::string& cause) const {
  const Block b = block(i);
  const uint8_t* p = body(b);
  auto target = [&](std::size_t from, int offset) {
    const int64_t to = static_cast<int64_t>(from) + offset;
    if (to >= 0 && to <= static_cast<int64_t>(blockTotal)) {
      next = static_cast<std::size_t>(to);
      return true;
    }
    cause = !damage.empty() ? damage
                            : "block " + std::to_string(i) + " leads to block " + std::to_string(to) +
                                  ", which is not on the tape (it has " + std::to_string(blockTotal) + " blocks)";
    return false;
  };
  next = i + 1;
  switch (b.id) {
    case 0x23: return target(i, static_cast<int16_t>(readLe16(p)));
    case 0x24:
      f.inLoop = true;
      f.loopStart = i + 1;
      f.loopLeft = readLe16(p) ? readLe16(p) : 1;
      return true;
    case 0x25:
      if (f.inLoop && --f.loopLeft > 0) next = f.loopStart;
      else f.inLoop = false;
      return true;
    case 0x26: {
      const uint32_t calls = readLe16(p);
      if (calls == 0) return true;
      f.inCall = true;
      f.callBlock = i;
      f.callCount = calls;
      f.callNext = 1;
      return target(i, static_cast<int16_t>(readLe16(p + 2)));
    }
    case 0x27:
      if (!f.inCall) return true;
      if (f.callNext < f.callCount) {
        const uint8_t* call = body(block(f.callBlock)) + 2 + 2 * f.callNext++;
        return target(f.callBlock, static_cast<int16_t>(readLe16(call)));
      }
      f.inCall = false;
      next = f.callBlock + 1;
      return true;
    default: return true;
  }
}

// --- playing ----------------------------------------------------------------

void TzxTape::rewind() {
  clock.reset();
  flow = Flow{};
  index = 0;
  pulseBlock = 0;
  inBlock = false;
  ended = false;
  level = false;
  sounded = false;
  openEnd = false;
  idle = 0;
  failure.clear();
  csw.reset();
}

bool TzxTape::next(TapePulse& pulse) {
  while (!ended) {
    if (++idle > idleLimit) {
      stop("the tape goes round in circles at block " + std::to_string(index) +
           ": its jumps, loops or pulses play nothing for 65536 steps");
      break;
    }
    bool l = false;
    uint64_t t = 0;
    const int r = step(l, t);
    if (r < 0) break;
    if (r == 0) continue;
    const uint64_t units = clock.advance(t);
    if (units == 0) continue;
    idle = 0;
    pulseBlock = index < blockTotal ? index : openBlock;
    pulse = {l, units};
    return true;
  }
  ended = true;
  return false;
}

// One bounded piece of work: 1 with a pulse (level, T-states), 0 with
// none yet, -1 when the tape has ended.
int TzxTape::step(bool& l, uint64_t& t) {
  if (!inBlock) {
    if (index >= blockTotal) {
      if (openEnd && damage.empty()) {
        // The end of the tape after a data block without a pause: the
        // edge that ends its last pulse, then 1 ms of the other level.
        openEnd = false;
        level = !level;
        l = level;
        t = tStatesPerMs;
        return 1;
      }
      stop(damage);
      return -1;
    }
    enter();
    return ended ? -1 : 0;
  }
  const int r = blockPulse(l, t);
  if (r == 1 && t > 0) {
    sounded = true;
    openEnd = false;
  }
  if (r != 0 || ended) return ended ? -1 : r;
  if (phase == Phase::done) {
    inBlock = false;
    ++index;
  }
  return 0;
}

bool TzxTape::startPause(uint32_t ms) {
  pauseMs = ms;
  phase = ms > 0 ? Phase::pause1 : Phase::done;
  return true;
}

// Sets up the block at index for its pulses, or carries out a block that
// has none (control and information blocks).
void TzxTape::enter() {
  const Block b = block(index);
  const uint8_t* p = body(b);
  blockId = b.id;
  half = 0;
  bit = 0;
  sounded = false;
  if (setsLevel(b.id)) openEnd = false;
  switch (b.id) {
    case 0x10: {
      const uint32_t length = readLe16(p + 2);
      data = p + 4;
      pilotT = romPilot;
      count = length > 0 && data[0] >= 0x80 ? romDataPilots : romHeaderPilots;
      sync1T = romSync1;
      sync2T = romSync2;
      zeroT = romZero;
      oneT = romOne;
      bits = dataBits(length, 8);
      pauseMs = readLe16(p);
      phase = Phase::pilot;
      break;
    }
    case 0x11:
      pilotT = readLe16(p);
      sync1T = readLe16(p + 2);
      sync2T = readLe16(p + 4);
      zeroT = readLe16(p + 6);
      oneT = readLe16(p + 8);
      count = readLe16(p + 10);
      bits = dataBits(readLe24(p + 15), p[12]);
      pauseMs = readLe16(p + 13);
      data = p + 18;
      phase = Phase::pilot;
      break;
    case 0x12:
      pilotT = readLe16(p);
      count = readLe16(p + 2);
      pauseMs = 0;
      phase = Phase::pilot;
      if (pilotT == 0) {  // a tone of no length: only its toggles count
        if (count & 1) level = !level;
        phase = Phase::done;
      }
      break;
    case 0x13:
      count = p[0];
      data = p + 1;
      pauseMs = 0;
      phase = Phase::list;
      break;
    case 0x14:
      zeroT = readLe16(p);
      oneT = readLe16(p + 2);
      bits = dataBits(readLe24(p + 7), p[4]);
      pauseMs = readLe16(p + 5);
      data = p + 10;
      phase = Phase::data;
      break;
    case 0x15:
      pilotT = readLe16(p);  // T-states per sample
      pauseMs = readLe16(p + 2);
      bits = dataBits(readLe24(p + 5), p[4]);
      data = p + 8;
      phase = Phase::samples;
      break;
    case 0x18: {
      const uint32_t length = readLe32(p);
      pauseMs = readLe16(p + 4);
      csw = std::make_unique<CswStream>(p + 14, length - 10,
                                        p[9] == 2 ? CswStream::Compression::zrle : CswStream::Compression::rle);
      cswClock = UnitClock(readLe24(p + 6), tzxClock);
      phase = Phase::csw;
      break;
    }
    case 0x19: {
      std::string cause;
      readGeneralized(p, b.size, gen, cause);
      pauseMs = gen.pause;
      entry = 0;
      repeats = 0;
      symbolOpen = false;
      phase = gen.totp > 0 ? Phase::symbolPilot : Phase::symbolData;
      break;
    }
    case 0x20: startPause(readLe16(p)); break;
    case 0x2B:
      level = p[4] != 0;
      phase = Phase::done;
      break;
    default:
      if (isControl(b.id)) {
        std::size_t next = 0;
        std::string cause;
        if (!follow(flow, index, next, cause)) {
          stop(cause);
          return;
        }
        index = next;
        return;  // not in a block: the next step enters the one it leads to
      }
      phase = Phase::done;  // information, and blocks skipped
      break;
  }
  inBlock = true;
}

// The next pulse of the block being played: 1 with a pulse, 0 when the
// block has moved on without one (phase done: the block is over).
int TzxTape::blockPulse(bool& l, uint64_t& t) {
  switch (phase) {
    case Phase::pilot:
      if (count > 0) {
        --count;
        level = !level;
        l = level;
        t = pilotT;
        return 1;
      }
      if (blockId == 0x12) {
        phase = Phase::done;
        return 0;
      }
      phase = Phase::sync1;
      return 0;
    case Phase::sync1:
      phase = Phase::sync2;
      level = !level;
      l = level;
      t = sync1T;
      return 1;
    case Phase::sync2:
      phase = Phase::data;
      level = !level;
      l = level;
      t = sync2T;
      return 1;
    case Phase::data:
      if (bit < bits) {
        t = bitAt(data, bit) ? oneT : zeroT;
        if (++half == 2) {
          half = 0;
          ++bit;
        }
        level = !level;
        l = level;
        return 1;
      }
      if (pauseMs == 0 && sounded && isData(blockId)) {
        openEnd = true;
        openBlock = index;
      }
      startPause(pauseMs);
      return 0;
    case Phase::list:
      if (count > 0) {
        t = readLe16(data);
        data += 2;
        --count;
        level = !level;
        l = level;
        return 1;
      }
      phase = Phase::done;
      return 0;
    case Phase::samples: {
      if (bit >= bits) {
        startPause(pauseMs);
        return 0;
      }
      const bool sample = bitAt(data, bit);
      uint64_t run = 1;
      while (bit + run < bits && bitAt(data, bit + run) == sample) ++run;
      bit += run;
      level = sample;
      l = sample;
      t = run * pilotT;
      return 1;
    }
    case Phase::csw: {
      uint32_t samples = 0;
      if (!csw->next(samples)) {
        if (!csw->error.empty()) {
          stop("block " + std::to_string(index) + " (type 0x18): " + csw->error + "; the tape ends there");
          return 0;
        }
        csw.reset();
        startPause(pauseMs);
        return 0;
      }
      level = !level;
      l = level;
      t = cswClock.advance(samples);
      return 1;
    }
    case Phase::symbolPilot:
    case Phase::symbolData: return symbolPulse(l, t);
    case Phase::pause1:
      // The edge that ends the last pulse: 1 ms of the other level.
      level = !level;
      l = level;
      t = tStatesPerMs;
      phase = pauseMs > 1 ? Phase::pause2 : Phase::done;
      if (phase == Phase::done) level = false;
      return 1;
    case Phase::pause2:
      level = false;
      l = false;
      t = static_cast<uint64_t>(pauseMs - 1) * tStatesPerMs;
      phase = Phase::done;
      return 1;
    case Phase::done: return 0;
  }
  return 0;
}

void TzxTape::beginSymbol(const uint8_t* table, uint32_t pulses, uint32_t number) {
  symbol = table + static_cast<std::size_t>(number) * (1 + 2 * pulses);
  symbolPulses = pulses;
  symbolPulse_ = 0;
  symbolOpen = true;
  switch (symbol[0] & 3) {
    case 0: level = !level; break;
    case 1: break;
    case 2: level = false; break;
    default: level = true; break;
  }
}

int TzxTape::symbolPulse(bool& l, uint64_t& t) {
  if (symbolOpen) {
    if (symbolPulse_ < symbolPulses) {
      const uint32_t length = readLe16(symbol + 1 + 2 * symbolPulse_);
      if (length != 0) {
        if (symbolPulse_ > 0) level = !level;
        ++symbolPulse_;
        l = level;
        t = length;
        return 1;
      }
    }
    symbolOpen = false;
    return 0;
  }
  if (phase == Phase::symbolPilot) {
    if (repeats > 0) {
      --repeats;
      beginSymbol(gen.pilotTable, gen.npp, gen.pilotStream[3 * (entry - 1)]);
      return 0;
    }
    if (entry < gen.totp) {
      const uint8_t* e = gen.pilotStream + 3 * entry++;
      if (e[0] >= gen.asp) {
        stop("block " + std::to_string(index) + " (type 0x19) uses pilot symbol " + std::to_string(e[0]) +
             ", which its table does not have; the tape ends there");
        return 0;
      }
      repeats = readLe16(e + 1);
      return 0;
    }
    entry = 0;
    phase = gen.totd > 0 ? Phase::symbolData : Phase::data;
    bits = 0;  // Phase::data with no bits goes on to the pause
    return 0;
  }
  if (entry < gen.totd) {
    uint32_t number = 0;
    for (uint32_t b = 0; b < gen.symbolBits; ++b)
      number = number << 1 | static_cast<uint32_t>(bitAt(gen.dataStream, entry * gen.symbolBits + b));
    ++entry;
    if (number >= gen.asd) {
      stop("block " + std::to_string(index) + " (type 0x19) uses data symbol " + std::to_string(number) +
           ", which its table does not have; the tape ends there");
      return 0;
    }
    beginSymbol(gen.dataTable, gen.npd, number);
    return 0;
  }
  bits = 0;
  phase = Phase::data;
  return 0;
}

// --- length -----------------------------------------------------------------

// A block's T-states, and those up to its last edge (its sound: without the
// pause or silence after it); those of long blocks are kept.
TzxTape::BlockTime TzxTape::blockTime(std::size_t i) {
  const Block b = block(i);
  const bool keep = b.size >= keptTimeSize;
  if (keep) {
    const auto kept = times.find(i);
    if (kept != times.end()) return kept->second;
  }
  const uint8_t* p = body(b);
  auto bitsLength = [](const uint8_t* d, uint64_t n, uint64_t zero, uint64_t one) {
    uint64_t ones = 0;
    for (uint64_t k = 0; k < n / 8; ++k) ones += static_cast<uint64_t>(__builtin_popcount(d[k]));
    for (uint64_t k = n / 8 * 8; k < n; ++k) ones += bitAt(d, k);
    return 2 * (ones * one + (n - ones) * zero);
  };
  uint64_t t = 0;
  uint64_t pause = 0;           // ms at the end
  uint64_t sound = UINT64_MAX;  // when not the length less the pause
  switch (b.id) {
    case 0x10: {
      const uint32_t length = readLe16(p + 2);
      const uint64_t pilots = length > 0 && p[4] >= 0x80 ? romDataPilots : romHeaderPilots;
      pause = readLe16(p);
      t = pilots * romPilot + romSync1 + romSync2 + bitsLength(p + 4, dataBits(length, 8), romZero, romOne);
      break;
    }
    case 0x11:
      pause = readLe16(p + 13);
      t = static_cast<uint64_t>(readLe16(p)) * readLe16(p + 10) + readLe16(p + 2) + readLe16(p + 4) +
          bitsLength(p + 18, dataBits(readLe24(p + 15), p[12]), readLe16(p + 6), readLe16(p + 8));
      break;
    case 0x12: t = static_cast<uint64_t>(readLe16(p)) * readLe16(p + 2); break;
    case 0x13:
      for (uint32_t k = 0; k < p[0]; ++k) t += readLe16(p + 1 + 2 * k);
      break;
    case 0x14:
      pause = readLe16(p + 5);
      t = bitsLength(p + 10, dataBits(readLe24(p + 7), p[4]), readLe16(p), readLe16(p + 2));
      break;
    case 0x15: {
      // Its last edge: the last sample whose level differs from the one
      // before it.
      const uint64_t n = dataBits(readLe24(p + 5), p[4]);
      uint64_t last = n;
      while (last > 1 && bitAt(p + 8, last - 1) == bitAt(p + 8, last - 2)) --last;
      pause = readLe16(p + 2);
      t = n * readLe16(p);
      sound = n > 1 && last > 1 ? (last - 1) * readLe16(p) : 0;
      break;
    }
    case 0x18: {
      const CswStream::Count n = CswStream::count(
          p + 14, readLe32(p) - 10, p[9] == 2 ? CswStream::Compression::zrle : CswStream::Compression::rle);
      if (!n.complete) measuredLength.known = false;
      const UnitClock toT(readLe24(p + 6), tzxClock);
      pause = readLe16(p + 4);
      t = toT.unitsAt(n.samples);
      sound = toT.unitsAt(n.lastEdge);
      break;
    }
    case 0x19: {
      Generalized g;
      std::string cause;
      readGeneralized(p, b.size, g, cause);
      for (uint32_t e = 0; e < g.totp; ++e) {
        const uint8_t* entryBytes = g.pilotStream + 3 * static_cast<uint64_t>(e);
        if (entryBytes[0] >= g.asp) break;
        t = saturatingAdd(
            t, readLe16(entryBytes + 1) * symbolLength(g.pilotTable + entryBytes[0] * (1 + 2 * g.npp), g.npp));
      }
      if (g.totd > 0 && g.symbolBits == 0) {
        t = saturatingAdd(t, saturatingMultiply(g.totd, symbolLength(g.dataTable, g.npd)));
      } else {
        for (uint64_t s = 0; s < g.totd; ++s) {
          uint32_t number = 0;
          for (uint32_t b = 0; b < g.symbolBits; ++b)
            number = number << 1 | static_cast<uint32_t>(bitAt(g.dataStream, s * g.symbolBits + b));
          if (number >= g.asd) break;
          t = saturatingAdd(t, symbolLength(g.dataTable + number * (1 + 2 * g.npd), g.npd));
        }
      }
      pause = g.pause;
      break;
    }
    case 0x20:
      pause = readLe16(p);
      sound = 0;
      break;
    default: break;
  }
  const BlockTime time{saturatingAdd(t, pause * tStatesPerMs), sound == UINT64_MAX ? t : sound,
                       isData(b.id) && pause == 0 && t > 0};
  if (keep) times.emplace(i, time);
  return time;
}

// --- the block list ---------------------------------------------------------

namespace {

// What a data block's bytes name. A CPC file's record begins with its sync
// byte, &2C for a header: the file's name (16 bytes, padded with zeros)
// and its block number follow. A Spectrum header (flag 0, 19 bytes) holds
// a 10-character name after its type.
std::string dataName(const uint8_t* data, uint64_t size) {
  auto text = [](const uint8_t* from, std::size_t n) {
    std::string out;
    for (std::size_t k = 0; k < n && from[k] != 0; ++k) out += from[k] >= 32 && from[k] < 127 ? char(from[k]) : '?';
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  };
  if (size >= 18 && data[0] == 0x2C) {
    const std::string name = text(data + 1, 16);
    return (name.empty() ? std::string("(no name)") : name) + " block " + std::to_string(data[17]);
  }
  if (size == 19 && data[0] == 0x00) return text(data + 2, 10);
  return "";
}

}  // namespace

std::vector<TapeBlockInfo> TzxTape::blockList(std::size_t most) {
  std::vector<TapeBlockInfo> list;
  const std::size_t n = std::min(most, blockTotal);
  list.reserve(n);
  uint64_t t = 0;  // T-states before the block, the blocks played in order
  const UnitClock units(tzxClock);
  for (std::size_t i = 0; i < n; ++i) {
    const Block b = block(i);
    const uint8_t* p = body(b);
    TapeBlockInfo info;
    info.start = units.unitsAt(t);
    const uint8_t* data = nullptr;
    switch (b.id) {
      case 0x10: info.kind = "standard data"; info.bytes = readLe16(p + 2); data = p + 4; break;
      case 0x11: info.kind = "turbo data"; info.bytes = readLe24(p + 15); data = p + 18; break;
      case 0x12: info.kind = "pure tone"; break;
      case 0x13: info.kind = "pulses"; break;
      case 0x14: info.kind = "pure data"; info.bytes = readLe24(p + 7); data = p + 10; break;
      case 0x15: info.kind = "direct recording"; info.bytes = readLe24(p + 5); break;
      case 0x18: info.kind = "CSW recording"; break;
      case 0x19: info.kind = "generalized data"; break;
      case 0x20: info.kind = readLe16(p) ? "pause" : "stop"; break;
      case 0x21: info.kind = "group"; info.name = std::string(reinterpret_cast<const char*>(p + 1), p[0]); break;
      case 0x22: info.kind = "group end"; break;
      case 0x23: info.kind = "jump"; break;
      case 0x24: info.kind = "loop"; break;
      case 0x25: info.kind = "loop end"; break;
      case 0x26: info.kind = "call"; break;
      case 0x27: info.kind = "return"; break;
      case 0x28: info.kind = "select"; break;
      case 0x2B: info.kind = "signal level"; break;
      case 0x30: info.kind = "text"; info.name = std::string(reinterpret_cast<const char*>(p + 1), p[0]); break;
      case 0x32: info.kind = "archive info"; break;
      default: info.kind = "type " + hexId(b.id); break;
    }
    if (data) info.name = dataName(data, info.bytes);
    for (char& c : info.name)
      if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) >= 127) c = '?';
    if (!isControl(b.id)) {
      const BlockTime time = blockTime(i);
      info.sound = time.total > 0 && b.id != 0x20;
      t = saturatingAdd(t, time.total);
    }
    list.push_back(std::move(info));
  }
  return list;
}

bool TzxTape::windTo(int to) {
  if (to < 0 || static_cast<std::size_t>(to) >= blockTotal) return false;
  rewind();
  index = static_cast<std::size_t>(to);
  pulseBlock = index;
  return true;
}

TapeLength TzxTape::length() {
  if (!measured) {
    measured = true;
    Flow f;
    std::size_t i = 0;
    uint64_t t = 0, sound = 0;
    bool open = false;  // the last pulse is left open by a data block
    for (uint64_t visits = 0; i < blockTotal; ++visits) {
      if (visits >= walkLimit) {
        measuredLength.known = false;
        break;
      }
      const uint8_t id = block(i).id;
      if (id == 0x25 && f.inLoop && f.loopLeft > 1) {
        // A loop of plain blocks: its body once for every repetition left.
        bool plain = true;
        uint64_t body = 0, bodySound = 0;
        for (std::size_t k = f.loopStart; k < i && plain; ++k) {
          const BlockTime time = blockTime(k);
          plain = !isControl(block(k).id);
          if (time.sound > 0) bodySound = body + time.sound;
          body = saturatingAdd(body, time.total);
        }
        if (plain) {
          t = saturatingAdd(t, saturatingMultiply(body, f.loopLeft - 1));
          if (bodySound > 0) sound = t - body + bodySound;
          f.loopLeft = 1;
        }
      }
      if (isControl(id)) {
        std::size_t next = 0;
        std::string cause;
        if (!follow(f, i, next, cause)) break;
        i = next;
        continue;
      }
      const BlockTime time = blockTime(i);
      if (time.sound > 0) sound = saturatingAdd(t, time.sound);
      t = saturatingAdd(t, time.total);
      if (time.total > 0) open = time.open;
      else if (setsLevel(id)) open = false;
      ++i;
    }
    // The edge that ends a data block's last pulse at the end of the tape,
    // and its millisecond.
    if (i == blockTotal && open && damage.empty()) t = saturatingAdd(t, tStatesPerMs);
    const UnitClock units(tzxClock);
    measuredLength.units = units.unitsAt(t);
    measuredLength.soundUnits = units.unitsAt(sound);
  }
  return measuredLength;
}

}  // namespace

bool looksLikeTzx(const uint8_t* data, std::size_t size) { return size >= 8 && std::memcmp(data, signature, 8) == 0; }

std::unique_ptr<Tape> openTzxTape(std::vector<uint8_t> bytes, std::string& error) {
  if (!looksLikeTzx(bytes.data(), bytes.size()) || bytes.size() < headerSize) {
    error = "the CDT/TZX header is cut short";
    return nullptr;
  }
  if (bytes[8] != 1) {
    error = "the file is a TZX file of version " + std::to_string(bytes[8]) + "." + std::to_string(bytes[9]) +
            ", which ZUNO does not know (version 1.x)";
    return nullptr;
  }
  return std::make_unique<TzxTape>(std::move(bytes));
}
