#include "machine/snapshot.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

#include "formats/bytes.h"

namespace {

// ZUNO's own chunk: a version byte, then the fields of chunkFields in order,
// each little-endian in as many bytes as it has; on a Plus model the ASIC's
// state visitor's fields follow (version 2); version 2 adds one byte at the
// end, 1 when a 464 has the DDI-1 disk interface. A chunk of another version
// or size is not used (a note says so); the machine then resumes from the
// header's fields alone.
constexpr uint8_t zunoChunkVersion = 2;
constexpr uint8_t zunoChunkFirstVersion = 1;

// The expansion ROMs' record, after the DDI-1 byte when the machine has any
// (snapshot.h): a count byte, then for each ROM its slot (1 byte), the
// 32-bit FNV-1a hash of its 16 KB, its name (a length byte, then at most 16
// letters) and its file (a 16-bit length, then at most 1024 bytes); then
// the record's length so far (16 bits) and "ROMS". A chunk without the
// record ends with the DDI-1 byte, 0 or 1, never with the 'S' the record
// ends with, so that a reader tells the two from the end.
constexpr std::array<uint8_t, 4> romRecordMark{'R', 'O', 'M', 'S'};
constexpr std::size_t romRecordTrailer = 2 + romRecordMark.size();
constexpr std::size_t romNameLimit = 16;
constexpr std::size_t romFileLimit = 1024;

struct RecordedRom {
  int slot = 0;
  uint32_t hash = 0;
  std::string name, file;
};

uint32_t romHash(const uint8_t* image) {
  uint32_t h = 2166136261u;
  for (int k = 0; k < MemoryMap::blockSize; ++k) h = (h ^ image[k]) * 16777619u;
  return h;
}

const uint8_t* slotImage(const Cpc& cpc, int slot) {
  return cpc.memory.URom + static_cast<std::size_t>(slot) * MemoryMap::blockSize;
}

// The record's bytes for the machine's expansion ROMs; none when it has none.
std::vector<uint8_t> romRecord(const Cpc& cpc) {
  std::vector<uint8_t> record{0};
  for (int slot = 1; slot < MemoryMap::romSlots; ++slot) {
    if (cpc.romFiles[slot].empty() || !cpc.memory.romPresent[slot]) continue;
    const uint8_t* image = slotImage(cpc, slot);
    const std::string name = upperRomName(image);
    const std::string file = cpc.romFiles[slot].substr(0, romFileLimit);
    record.push_back(static_cast<uint8_t>(slot));
    appendLe32(record, romHash(image));
    record.push_back(static_cast<uint8_t>(name.size()));
    record.insert(record.end(), name.begin(), name.end());
    appendLe16(record, static_cast<uint16_t>(file.size()));
    record.insert(record.end(), file.begin(), file.end());
    ++record[0];
  }
  if (record[0] == 0) return {};
  appendLe16(record, static_cast<uint16_t>(record.size()));
  record.insert(record.end(), romRecordMark.begin(), romRecordMark.end());
  return record;
}

// The size of the record at the end of a chunk, trailer included (0: none).
std::size_t romRecordSize(const std::vector<uint8_t>& chunk) {
  const std::size_t size = chunk.size();
  if (size < 1 + romRecordTrailer || !std::equal(romRecordMark.begin(), romRecordMark.end(), chunk.end() - 4))
    return 0;
  const std::size_t body = readLe16(&chunk[size - romRecordTrailer]);
  return body + romRecordTrailer < size ? body + romRecordTrailer : 0;
}

// The ROMs of a record (its bytes from `at`, `size` of them trailer
// included); false when they do not add up.
bool readRomRecord(const std::vector<uint8_t>& chunk, std::size_t at, std::size_t size,
                   std::vector<RecordedRom>& roms) {
  const std::size_t end = at + size - romRecordTrailer;
  if (at >= end) return false;
  const unsigned count = chunk[at++];
  for (unsigned n = 0; n < count; ++n) {
    RecordedRom rom;
    if (end - at < 6) return false;
    rom.slot = chunk[at];
    rom.hash = readLe32(&chunk[at + 1]);
    const std::size_t nameLength = chunk[at + 5];
    at += 6;
    if (end - at < nameLength + 2 || nameLength > romNameLimit) return false;
    rom.name.assign(chunk.begin() + static_cast<std::ptrdiff_t>(at),
                    chunk.begin() + static_cast<std::ptrdiff_t>(at + nameLength));
    at += nameLength;
    const std::size_t fileLength = readLe16(&chunk[at]);
    at += 2;
    if (end - at < fileLength || rom.slot < 1 || rom.slot >= MemoryMap::romSlots) return false;
    rom.file.assign(chunk.begin() + static_cast<std::ptrdiff_t>(at),
                    chunk.begin() + static_cast<std::ptrdiff_t>(at + fileLength));
    at += fileLength;
    roms.push_back(std::move(rom));
  }
  return at == end;
}

// A note for each recorded ROM the machine lacks or has another ROM for.
void compareRoms(const Cpc& cpc, const std::vector<RecordedRom>& roms, std::vector<std::string>& notes) {
  for (const RecordedRom& rom : roms) {
    const std::string slot = std::to_string(rom.slot);
    const std::string named = (rom.name.empty() ? std::string("an expansion ROM") : "the expansion ROM " + rom.name) +
                              " in slot " + slot + " (from " + rom.file + ")";
    const std::string fit = ": its commands will not answer; fit it (--rom " + slot + "=" + rom.file +
                            ", or Shift+F4) and load the snapshot again";
    if (!cpc.memory.romPresent[rom.slot])
      notes.push_back("the snapshot was taken with " + named + ", which is missing here" + fit);
    else if (romHash(slotImage(cpc, rom.slot)) != rom.hash) {
      const std::string here = upperRomName(slotImage(cpc, rom.slot));
      notes.push_back("the snapshot was taken with " + named + ", but slot " + slot + " holds another ROM here" +
                      (here.empty() ? "" : " (" + here + ")") + fit);
    }
  }
}

// The fields of the chunk, in one place for writing and reading: the cycle
// carry, then the state each chip names in its visitor. Io is called with
// each field (an integer or an array of them); a const machine is saved, a
// mutable one read back.
template <class Io, class Machine>
void chunkFields(Io& io, Machine& cpc) {
  io(cpc.cycleCarry);
  cpc.z80.state(io);
  cpc.crtc.state(io);
  cpc.gateArray.state(io);
  cpc.ppi.state(io);
  cpc.keyboard.state(io);
  cpc.psg.state(io);
}

bool isPlus(CpcModel model) { return modelTraits(model).plus; }

// A Plus machine's state beyond the chips' in ZUNO's chunk: the ASIC's
// visitor, then the machine's own line count and split screen.
template <class Io, class Machine>
void plusTailFields(Io& io, Machine& cpc) {
  cpc.asic.state(io);
  io(cpc.plusLineCount);
  io(cpc.splitOffset);
  io(cpc.splitNext);
}

// A cartridge page that holds anything (an empty one reads as 0xFF).
bool holdsBytes(const uint8_t* page, std::size_t size) {
  return page && std::any_of(page, page + size, [](uint8_t b) { return b != 0xFF; });
}

template <class T>
constexpr bool isField = std::is_integral_v<T> ||
                         (std::is_array_v<T> && std::is_integral_v<std::remove_all_extents_t<T>>);

class Writer {
public:
  template <class T>
  void operator()(const T& value) {
    static_assert(isField<T>);
    if constexpr (std::is_array_v<T>) {
      for (const auto& element : value) (*this)(element);
    } else if constexpr (sizeof(T) == 1) {
      bytes.push_back(static_cast<uint8_t>(value));
    } else if constexpr (sizeof(T) == 2) {
      appendLe16(bytes, static_cast<uint16_t>(value));
    } else if constexpr (sizeof(T) == 4) {
      appendLe32(bytes, static_cast<uint32_t>(value));
    } else {
      appendLe64(bytes, static_cast<uint64_t>(value));
    }
  }
  std::vector<uint8_t> bytes;
};

// The chunk's size for the fields: what a reader checks before it reads.
class Counter {
public:
  template <class T>
  void operator()(const T&) {
    static_assert(isField<T>);
    bytes += sizeof(T);
  }
  std::size_t bytes = 0;
};

// Reads fields from `data` from byte `at`; past the end a field reads as 0
// (the caller has checked the size first).
class Reader {
public:
  Reader(const std::vector<uint8_t>& data, std::size_t at) : data(data), at(at) {}
  template <class T>
  void operator()(T& value) {
    static_assert(isField<T>);
    if constexpr (std::is_array_v<T>) {
      for (auto& element : value) (*this)(element);
    } else {
      const uint8_t* p = take(sizeof(T));
      if (!p) value = T{};
      else if constexpr (sizeof(T) == 1) value = static_cast<T>(*p);
      else if constexpr (sizeof(T) == 2) value = static_cast<T>(readLe16(p));
      else if constexpr (sizeof(T) == 4) value = static_cast<T>(readLe32(p));
      else value = static_cast<T>(readLe64(p));
    }
  }

private:
  const uint8_t* take(std::size_t n) {
    if (data.size() - at < n) {
      at = data.size();
      return nullptr;
    }
    at += n;
    return &data[at - n];
  }
  const std::vector<uint8_t>& data;
  std::size_t at;
};

// The 64 KB banks the memory map has in view: bit n for bank n.
unsigned banksInView(const MemoryMap& memory) {
  unsigned banks = 0;
  const auto ram = reinterpret_cast<uintptr_t>(memory.ram);
  for (int page = 0; page < 4; ++page) {
    // The page's base is biased by page * 16 KB (memory_map.h).
    const uintptr_t block =
        reinterpret_cast<uintptr_t>(memory.writePage[page]) + static_cast<uintptr_t>(page) * MemoryMap::blockSize - ram;
    banks |= 1u << (block / SnaFile::bankSize);
  }
  return banks;
}

// The banks the machine needs from the snapshot: the model's own RAM (bank
// 0; bank 1 too on a 6128) and those its RAM configuration has in view (set
// before). A bank the file does not hold refuses it when the file keeps its
// memory in MEM chunks (a file cut where a chunk begins reads as a whole one
// without the banks after it) or when the configuration has it in view (the
// program was using it). The model's bank left out of a memory dump whose
// size the header gives (a 64 KB snapshot, as version 1 files are, on a
// 6128) starts as zeros, and a note says so. Expansion banks out of view
// that the file does not hold are zeros, as ZUNO leaves those out.
bool checkMemory(const Cpc& cpc, const SnaFile& s, std::string& error, std::vector<std::string>& notes) {
  const ModelTraits& traits = modelTraits(cpc.model);
  const int ownBanks = traits.ramKilobytes / 64;
  const unsigned inView = banksInView(cpc.memory);
  for (int bank = 0; bank < SnaFile::maxBanks; ++bank) {
    if (s.banks[bank].size() == SnaFile::bankSize) continue;
    const bool own = bank < ownBanks, seen = (inView >> bank) & 1;
    const std::string n = std::to_string(bank);
    const std::string noChunk = s.memoryInChunks ? " (no MEM" + n + " chunk)" : "";
    if (own && s.memoryInChunks) {
      error = std::string("a ") + traits.name + " has " + std::to_string(traits.ramKilobytes) +
              " KB of RAM, but the file holds no bank " + n + noChunk +
              ": it is cut short, probably where that chunk began";
      return false;
    }
    if (seen) {
      error = "the snapshot's RAM configuration has bank " + n + " in view, but the file does not hold bank " + n +
              noChunk + ": it is incomplete or cut short";
      return false;
    }
    if (own)
      notes.push_back("the snapshot holds " + std::to_string(s.memoryKB()) + " KB: bank " + n + " of the " +
                      traits.name + "'s " + std::to_string(traits.ramKilobytes) + " KB starts as zeros");
  }
  return true;
}

}  // namespace

std::string upperRomName(const uint8_t* image) {
  const unsigned table = readLe16(image + 4);
  std::string name;
  if (table < 0xC000) return name;
  for (unsigned at = table - 0xC000; at < MemoryMap::blockSize && name.size() < romNameLimit; ++at) {
    const uint8_t c = image[at] & 0x7F;
    if (c < 0x20 || c > 0x7E) break;
    name += static_cast<char>(c);
    if (image[at] & 0x80) break;
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

SnaFile takeSnapshot(const Cpc& cpc, bool withMemory) {
  SnaFile s;
  const Z80& z = cpc.z80;
  s.af = z.AF;
  s.bc = z.BC;
  s.de = z.DE;
  s.hl = z.HL;
  s.af2 = z.AF2;
  s.bc2 = z.BC2;
  s.de2 = z.DE2;
  s.hl2 = z.HL2;
  s.ix = z.IX;
  s.iy = z.IY;
  s.sp = z.SP;
  s.pc = z.PC;
  s.r = static_cast<uint8_t>((z.R & 0x7F) | z.R7);
  s.i = z.I;
  s.iff0 = s.iff1 = z.IFF != 0;
  s.im = z.IM;

  const GateArray& ga = cpc.gateArray;
  s.selectedPen = ga.selectedPen();
  for (int k = 0; k < 17; ++k) s.inks[k] = ga.ink(k);
  s.multiConfig = static_cast<uint8_t>(0x80 | (ga.mode() & 3) | cpc.memory.lowerRomOff | cpc.memory.upperRomOff);
  s.ramConfig = static_cast<uint8_t>(0xC0 | cpc.memory.ramConfig);

  const Crtc& crtc = cpc.crtc;
  for (int r = 0; r < 18; ++r) s.crtcRegisters[r] = crtc.registerValue(r);
  s.crtcSelected = crtc.selectedRegister();
  s.upperRom = cpc.memory.upperRomSlot;
  if (cpc.plus) {
    // The select port's value that maps the upper ROM's cartridge page.
    const uint8_t page = cpc.memory.upperCartPage;
    s.upperRom = page == 1 ? 0 : page == 3 ? 7 : static_cast<uint8_t>(0x80 | page);
  }

  s.ppiA = cpc.ppi.portALatch();
  s.ppiB = cpc.ppi.readPortB(cpc.portBPins());
  s.ppiC = cpc.ppi.portCLatch();
  s.ppiControl = cpc.ppi.controlWord();
  s.psgSelected = cpc.psg.selectedRegister();
  for (int r = 0; r < 16; ++r) s.psgRegisters[r] = cpc.psg.registerValue(r);

  s.machineType = modelTraits(cpc.model).snaMachineType;
  s.fdcMotor = cpc.fdc.motorOn() ? 1 : 0;
  s.driveTracks[0] = cpc.drives[0].currentCylinder;
  s.driveTracks[1] = cpc.drives[1].currentCylinder;
  s.crtcType = static_cast<uint8_t>(cpc.crtcType);
  s.crtcClc = crtc.VC();
  s.crtcRlc = crtc.RA();
  s.crtcVac = crtc.SC();
  s.crtcVsc = crtc.vsyncCount();
  s.crtcFlags = static_cast<uint16_t>((crtc.vsyncActive() ? 1 : 0) | (crtc.inVAdj() ? 0x80 : 0));
  s.gaLineCount = ga.lineCount();
  s.interruptRequest = ga.irq();

  // Banks 0 and 1 always (bank 0 alone on a 64 KB model); the expansion
  // banks where they hold anything, and the one in view in any case (a
  // loader refuses a snapshot without the bank its configuration shows).
  const uint8_t* ram = cpc.memory.ram;
  const int banks = !withMemory ? 0 : cpc.ramBanking ? SnaFile::maxBanks : 1;
  const unsigned inView = banksInView(cpc.memory);
  for (int bank = 0; bank < banks; ++bank) {
    const uint8_t* begin = ram + static_cast<std::size_t>(bank) * SnaFile::bankSize;
    const uint8_t* end = begin + SnaFile::bankSize;
    if (bank < 2 || ((inView >> bank) & 1) || std::any_of(begin, end, [](uint8_t b) { return b != 0; }))
      s.banks[bank].assign(begin, end);
  }

  const bool plus = isPlus(cpc.model);
  if (plus) s.chunks.push_back(writeSnaPlus(plusChunkFields(cpc.asic)));
  Writer w;
  w(zunoChunkVersion);
  chunkFields(w, cpc);
  if (plus) plusTailFields(w, cpc);
  w(static_cast<uint8_t>(cpc.ddi1 ? 1 : 0));
  const std::vector<uint8_t> roms = romRecord(cpc);
  w.bytes.insert(w.bytes.end(), roms.begin(), roms.end());
  s.chunks.push_back({SnaFile::zunoChunkId, std::move(w.bytes)});
  return s;
}

// ---------------------------------------------------------------------------
// The CPC+ chunk: the register page's places of its fields (chips/asic.h).

namespace {

constexpr uint16_t pageAttributes = 0x2000;
constexpr uint16_t pagePalette = 0x2400;
constexpr uint16_t pagePri = 0x2800;
constexpr uint16_t pageIvr = 0x2805;
constexpr uint16_t pageAnalogue = 0x2808;
constexpr uint16_t pageDma = 0x2C00;

}  // namespace

SnaPlus plusChunkFields(const Asic& asic) {
  SnaPlus p;
  const uint8_t* page = asic.page();
  for (int sprite = 0; sprite < SnaPlus::sprites; ++sprite) {
    std::memcpy(p.spritePixels[sprite], asic.spritePixels(sprite), 256);
    std::memcpy(p.spriteAttributes[sprite], page + pageAttributes + 8 * sprite, 5);  // +5..+7 repeat +4
  }
  std::memcpy(p.palette, page + pagePalette, sizeof p.palette);
  p.pri = page[pagePri];
  p.splt = page[pagePri + 1];
  p.ssaHigh = page[pagePri + 2];
  p.ssaLow = page[pagePri + 3];
  p.sscr = page[pagePri + 4];
  p.ivr = asic.ivrValue();
  std::memcpy(p.analogue, page + pageAnalogue, sizeof p.analogue);
  for (int n = 0; n < SnaPlus::dmaChannels; ++n) {
    const Asic::DmaChannel& c = asic.dmaChannel(n);
    p.dma[n] = {c.address, page[pageDma + 4 * n + 2], c.loopCount, c.loopStart, c.pause, c.prescale};
  }
  p.dcsr = asic.dcsrValue();
  p.unlocked = asic.unlocked() ? 1 : 0;
  p.rmr2 = asic.rmr2Value();
  p.lowerRomPage = asic.lowerRomPage();
  return p;
}

void restorePlusChunk(Asic& asic, const SnaPlus& p) {
  for (int sprite = 0; sprite < SnaPlus::sprites; ++sprite) {
    const auto base = static_cast<uint16_t>(256 * sprite);
    for (int k = 0; k < 256; ++k) asic.restorePageByte(static_cast<uint16_t>(base + k), p.spritePixels[sprite][k] & 15);
    const auto at = static_cast<uint16_t>(pageAttributes + 8 * sprite);
    for (int k = 0; k < 4; ++k) asic.restorePageByte(static_cast<uint16_t>(at + k), p.spriteAttributes[sprite][k]);
    for (int k = 4; k < 8; ++k) asic.restorePageByte(static_cast<uint16_t>(at + k), p.spriteAttributes[sprite][4] & 15);
  }
  for (int k = 0; k < 64; ++k)  // red and blue, then green in bits 3-0
    asic.restorePageByte(static_cast<uint16_t>(pagePalette + k), k & 1 ? p.palette[k] & 15 : p.palette[k]);
  const uint8_t registers[] = {p.pri, p.splt, p.ssaHigh, p.ssaLow, p.sscr, p.ivr};
  for (int k = 0; k < 6; ++k) asic.restorePageByte(static_cast<uint16_t>(pagePri + k), registers[k]);
  asic.restoreIvr(p.ivr);
  for (int n = 0; n < SnaPlus::dmaChannels; ++n) {
    const SnaPlus::Dma& d = p.dma[n];
    Asic::DmaChannel c;
    c.address = d.address & 0xFFFE;
    c.loopStart = d.loopAddress & 0xFFFE;
    c.loopCount = d.loopCount & 0x0FFF;  // REPEAT's 12 bits
    c.pause = d.pause & 0x0FFF;          // PAUSE's 12 bits
    c.prescale = std::min(d.prescaleCount, d.prescaler);
    const auto at = static_cast<uint16_t>(pageDma + 4 * n);
    asic.restorePageByte(at, static_cast<uint8_t>(c.address));
    asic.restorePageByte(static_cast<uint16_t>(at + 1), static_cast<uint8_t>(c.address >> 8));
    asic.restorePageByte(static_cast<uint16_t>(at + 2), d.prescaler);
    asic.restoreDmaChannel(n, c);
  }
  asic.restoreDcsr(p.dcsr);
  asic.restoreLock(p.unlocked != 0);
  asic.writeRmr2(p.rmr2);
}

namespace {

// False, with the cause, for a snapshot of a machine none of the models is.
bool runnable(const SnaFile& s, std::string& error) {
  CpcModel model;
  if (s.version < 2 || s.machineType == 3 || modelFromSnaType(s.machineType, model)) return true;
  error = "the snapshot is of a machine of unknown type (" + std::to_string(s.machineType) +
          "), which this emulator of the CPC 464, 664, 6128, 464 Plus, 6128 Plus and GX4000 cannot run";
  return false;
}

// The model the header names, when it names one.
bool takenOn(const SnaFile& s, CpcModel& model) { return s.version >= 2 && modelFromSnaType(s.machineType, model); }

// Why a Plus snapshot cannot be restored without its cartridge, and what to do.
std::string needsCartridge(CpcModel model) {
  const ModelTraits& t = modelTraits(model);
  std::string cause = std::string("a ") + t.name + " snapshot needs its cartridge: ";
  if (model == CpcModel::gx4000)
    return cause + "start with --cart FILE, the game's cartridge it was taken with, and load it again";
  return cause + "start with --model " + t.number + " (the system cartridge " + t.firmware +
         " in the firmware folder) or with --cart FILE, and load it again";
}

const SnaChunk* findChunk(const SnaFile& s, const std::array<char, 4>& id) {
  for (const SnaChunk& chunk : s.chunks)
    if (chunk.id == id) return &chunk;
  return nullptr;
}

// A Plus machine's ASIC from the CPC+ chunk; without one (or with one too
// short) it stays as at power-on, locked, and a note says so. The palette
// starts from the header's inks, as the classic ink writes set it, and the
// chunk's 12-bit colours replace them.
void restoreAsic(Cpc& cpc, const SnaFile& s, std::vector<std::string>& notes) {
  for (int k = 0; k < 17; ++k) cpc.asic.setInk(k, s.inks[k]);
  const SnaChunk* chunk = findChunk(s, SnaFile::plusChunkId);
  if (!chunk) {
    notes.push_back("the snapshot has no CPC+ chunk: the ASIC starts locked, as at power-on");
    return;
  }
  SnaPlus plus;
  std::string cause;
  if (!parseSnaPlus(chunk->data, plus, cause)) {
    notes.push_back(cause + ": not used, the ASIC starts locked, as at power-on");
    return;
  }
  if (chunk->data.size() > SnaPlus::chunkSize)
    notes.push_back("the CPC+ chunk's last " + std::to_string(chunk->data.size() - SnaPlus::chunkSize) +
                    " bytes are not read");
  restorePlusChunk(cpc.asic, plus);
}


}  // namespace

bool snapshotMachine(const SnaFile& s, const CpcConfig& running, CpcModel& model, bool& ddi1, std::string& error,
                     std::vector<std::string>& notes) {
  model = running.model;
  ddi1 = running.ddi1;
  if (!runnable(s, error)) return false;
  const char* runningName = modelTraits(running.model).name;
  if (s.version < 2) {
    notes.push_back(std::string("the snapshot (version 1) does not say which CPC it was taken on; it runs on the ") +
                    runningName);
    return true;
  }
  if (!modelFromSnaType(s.machineType, model)) {
    notes.push_back(std::string("the snapshot was taken on a CPC of unknown type; it runs on the ") + runningName);
    return true;
  }
  if (model == CpcModel::gx4000 &&
      !(isPlus(running.model) && holdsBytes(running.cartridge[0].data(), running.cartridge[0].size()))) {
    error = needsCartridge(model);
    model = running.model;
    return false;
  }
  ddi1 = false;
  for (const SnaChunk& chunk : s.chunks)
    if (chunk.id == SnaFile::zunoChunkId && chunk.data.size() > 1 && chunk.data[0] == zunoChunkVersion)
      ddi1 = chunk.data[chunk.data.size() - romRecordSize(chunk.data) - 1] != 0;
  if (model != CpcModel::cpc464 && model != CpcModel::cpc464plus) ddi1 = false;
  return true;
}

bool restoreSnapshot(Cpc& cpc, const SnaFile& s, std::string& error, std::vector<std::string>& notes) {
  if (!runnable(s, error)) return false;
  CpcModel taken = cpc.model;
  const bool named = takenOn(s, taken);
  if (named && isPlus(taken) && !cpc.cartridgeInserted()) {
    error = needsCartridge(taken);
    return false;
  }
  if (named && taken != cpc.model)
    notes.push_back(std::string("the snapshot was taken on a ") + modelTraits(taken).name + "; it runs here on a " +
                    modelTraits(cpc.model).name);

  Z80& z = cpc.z80;
  z.AF = s.af;
  z.BC = s.bc;
  z.DE = s.de;
  z.HL = s.hl;
  z.AF2 = s.af2;
  z.BC2 = s.bc2;
  z.DE2 = s.de2;
  z.HL2 = s.hl2;
  z.IX = s.ix;
  z.IY = s.iy;
  z.SP = s.sp;
  z.PC = s.pc;
  z.R = s.r;
  z.R7 = s.r & 0x80;
  z.I = s.i;
  z.IFF = s.iff0 ? 1 : 0;
  z.IM = s.im <= 2 ? s.im : 1;
  z.halted = 0;
  z.eiDelay = 0;

  for (int bank = 0; bank < SnaFile::maxBanks; ++bank)
    if (s.banks[bank].size() == SnaFile::bankSize)
      std::memcpy(cpc.memory.ram + static_cast<std::size_t>(bank) * SnaFile::bankSize, s.banks[bank].data(),
                  SnaFile::bankSize);

  GateArray& ga = cpc.gateArray;
  ga.selectPen(s.selectedPen);
  for (int k = 0; k < 17; ++k) ga.restoreInk(k, s.inks[k]);
  ga.restoreMode(s.multiConfig);
  if (cpc.plus) restoreAsic(cpc, s, notes);
  else if (findChunk(s, SnaFile::plusChunkId))
    notes.push_back(std::string("the snapshot's CPC+ chunk is not used: a ") + modelTraits(cpc.model).name +
                    " has no ASIC");
  cpc.memory.setRomEnables(s.multiConfig);
  if (cpc.ramBanking) cpc.memory.setRamConfig(s.ramConfig);
  cpc.memory.selectUpperRom(s.upperRom);
  cpc.refreshPages();
  if (!checkMemory(cpc, s, error, notes)) return false;

  Crtc& crtc = cpc.crtc;
  for (int r = 0; r < 18; ++r) crtc.restoreRegister(r, s.crtcRegisters[r]);
  crtc.selectRegister(s.crtcSelected);

  cpc.ppi.writeControl(static_cast<uint8_t>(s.ppiControl | 0x80));  // the directions; the latches follow
  cpc.ppi.writePortA(s.ppiA);
  cpc.ppi.writePortC(s.ppiC);
  cpc.keyboard.selectRow(cpc.ppi.portCOutput() & 0x0F);
  cpc.psg.selectRegister(s.psgSelected);
  cpc.psg.restoreRegisters(s.psgRegisters);

  if (s.version >= 3) {
    cpc.fdc.setSpinning(s.fdcMotor & 1);
    cpc.drives[0].currentCylinder = s.driveTracks[0];
    cpc.drives[1].currentCylinder = s.driveTracks[1];
    if (s.crtcType != cpc.crtcType)
      notes.push_back("the snapshot was taken with a CRTC of type " + std::to_string(s.crtcType) +
                      "; this machine has type " + std::to_string(cpc.crtcType));
    crtc.restoreCounters(s.crtcClc, s.crtcRlc, s.crtcVac, s.crtcVsc, s.crtcFlags & 1, (s.crtcFlags & 0x80) != 0);
    ga.restoreInterrupt(s.gaLineCount, s.interruptRequest != 0);
  }

  for (const SnaChunk& chunk : s.chunks) {
    if (chunk.id != SnaFile::zunoChunkId) continue;
    const uint8_t version = chunk.data.empty() ? 0 : chunk.data[0];
    if (version != zunoChunkVersion && version != zunoChunkFirstVersion) {
      notes.push_back("the snapshot's ZUNO chunk is of another version: resumed from the header alone");
      continue;
    }
    // The size first: a chunk of the wrong size changes nothing. A Plus
    // machine's chunk holds the ASIC's state too (a classic machine's,
    // loaded onto a Plus, does not: its ASIC keeps the CPC+ chunk's state).
    Counter fields, plusFields;
    chunkFields(fields, std::as_const(cpc));
    plusTailFields(plusFields, std::as_const(cpc));
    const std::size_t expected = 1 + fields.bytes + (version == zunoChunkVersion ? 1 : 0);  // + the DDI-1
    const std::size_t record = version == zunoChunkVersion ? romRecordSize(chunk.data) : 0;
    const std::size_t size = chunk.data.size() - record;
    const bool withPlus = version == zunoChunkVersion && cpc.plus && size == expected + plusFields.bytes;
    if (size != expected && !withPlus) {
      notes.push_back("the snapshot's ZUNO chunk has an unexpected size: resumed from the header alone");
      continue;
    }
    Reader r(chunk.data, 1);
    chunkFields(r, cpc);  // the DDI-1 after them the machine was built with
    if (withPlus) {
      plusTailFields(r, cpc);
      cpc.plusLineCount = std::clamp<int32_t>(cpc.plusLineCount, 0, 0xFFFF);
    }
    cpc.cycleCarry = std::clamp<int32_t>(cpc.cycleCarry, -255, 0);
    if (record) {
      std::vector<RecordedRom> roms;
      if (readRomRecord(chunk.data, size, record, roms)) compareRoms(cpc, roms, notes);
      else notes.push_back("the snapshot's record of the expansion ROMs it was taken with does not add up: not read");
    }
  }
  if (cpc.plus) {
    // The lock and RMR2 as the chunks left them.
    cpc.plusMapping();
    cpc.plusInterruptLine();
  }
  return true;
}
