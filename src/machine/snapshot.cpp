#include "machine/snapshot.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "formats/bytes.h"

namespace {

// ZUNO's own chunk: a version byte, then the fields of chunkFields in order,
// each little-endian in as many bytes as it has; version 2 adds one byte at
// the end, 1 when a 464 has the DDI-1 disk interface. A chunk of another
// version or size is not used (a note says so); the machine then resumes
// from the header's fields alone.
constexpr uint8_t zunoChunkVersion = 2;
constexpr uint8_t zunoChunkFirstVersion = 1;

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

SnaFile takeSnapshot(const Cpc& cpc) {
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
  const int banks = cpc.ramBanking ? SnaFile::maxBanks : 1;
  const unsigned inView = banksInView(cpc.memory);
  for (int bank = 0; bank < banks; ++bank) {
    const uint8_t* begin = ram + static_cast<std::size_t>(bank) * SnaFile::bankSize;
    const uint8_t* end = begin + SnaFile::bankSize;
    if (bank < 2 || ((inView >> bank) & 1) || std::any_of(begin, end, [](uint8_t b) { return b != 0; }))
      s.banks[bank].assign(begin, end);
  }

  Writer w;
  w(zunoChunkVersion);
  chunkFields(w, cpc);
  w(static_cast<uint8_t>(cpc.ddi1 ? 1 : 0));
  s.chunks.push_back({SnaFile::zunoChunkId, std::move(w.bytes)});
  return s;
}

namespace {

// False, with the cause, for a snapshot of a machine none of the models is.
bool runnable(const SnaFile& s, std::string& error) {
  if (s.machineType < 4) return true;
  static const char* const names[] = {"6128 Plus", "464 Plus", "GX4000"};
  error = std::string("the snapshot is of a ") +
          (s.machineType <= 6 ? names[s.machineType - 4] : "machine of unknown type") +
          ", which this emulator of the CPC 464, 664 and 6128 cannot run";
  return false;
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
  ddi1 = false;
  for (const SnaChunk& chunk : s.chunks)
    if (chunk.id == SnaFile::zunoChunkId && chunk.data.size() > 1 && chunk.data[0] == zunoChunkVersion)
      ddi1 = chunk.data.back() != 0;
  if (model != CpcModel::cpc464) ddi1 = false;
  return true;
}

bool restoreSnapshot(Cpc& cpc, const SnaFile& s, std::string& error, std::vector<std::string>& notes) {
  if (!runnable(s, error)) return false;
  CpcModel taken = cpc.model;
  if (s.version >= 2 && modelFromSnaType(s.machineType, taken) && taken != cpc.model)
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
    // The size first: a chunk of the wrong size changes nothing.
    Counter fields;
    chunkFields(fields, std::as_const(cpc));
    const std::size_t expected = 1 + fields.bytes + (version == zunoChunkVersion ? 1 : 0);  // + the DDI-1
    if (chunk.data.size() != expected) {
      notes.push_back("the snapshot's ZUNO chunk has an unexpected size: resumed from the header alone");
      continue;
    }
    Reader r(chunk.data, 1);
    chunkFields(r, cpc);  // the DDI-1 after them the machine was built with
    cpc.cycleCarry = std::clamp<int32_t>(cpc.cycleCarry, -255, 0);
  }
  return true;
}
