#include "machine/snapshot.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "formats/bytes.h"

namespace {

// ZUNO's own chunk: a version byte, then the fields in the order below,
// little-endian; version 2 adds one byte at the end, 1 when a 464 has the
// DDI-1 disk interface. A chunk of another version or size is not used (a
// note says so); the machine then resumes from the header's fields alone.
constexpr uint8_t zunoChunkVersion = 2;
constexpr uint8_t zunoChunkFirstVersion = 1;

class Writer {
public:
  void u8(uint8_t v) { bytes.push_back(v); }
  // One field, in as many bytes as it has.
  template <class T>
  void field(const T& value) {
    if constexpr (sizeof(T) == 1) bytes.push_back(static_cast<uint8_t>(value));
    else if constexpr (sizeof(T) == 2) appendLe16(bytes, static_cast<uint16_t>(value));
    else if constexpr (sizeof(T) == 4) appendLe32(bytes, static_cast<uint32_t>(value));
    else appendLe64(bytes, static_cast<uint64_t>(value));
  }
  std::vector<uint8_t> bytes;
};

class Reader {
public:
  explicit Reader(const std::vector<uint8_t>& data) : data(data) {}
  uint8_t u8() {
    uint8_t v;
    field(v);
    return v;
  }
  // One field, in as many bytes as it has; past the end it reads as 0 and
  // the chunk as not done.
  template <class T>
  void field(T& value) {
    const uint8_t* p = take(sizeof(T));
    if (!p) value = T{};
    else if constexpr (sizeof(T) == 1) value = static_cast<T>(*p);
    else if constexpr (sizeof(T) == 2) value = static_cast<T>(readLe16(p));
    else if constexpr (sizeof(T) == 4) value = static_cast<T>(readLe32(p));
    else value = static_cast<T>(readLe64(p));
  }
  bool done() const { return ok && at == data.size(); }

private:
  const uint8_t* take(std::size_t n) {
    if (data.size() - at < n) {
      ok = false;
      at = data.size();
      return nullptr;
    }
    at += n;
    return &data[at - n];
  }
  const std::vector<uint8_t>& data;
  std::size_t at = 0;
  bool ok = true;
};

// The fields of the ZUNO chunk, in one place for writing and reading.
template <class Io, class State>
void zunoFields(Io& io, State& cpc) {
  auto field = [&io](auto& value) { io.field(value); };
  field(cpc.cycleCarry);
  field(cpc.z80.R);
  field(cpc.z80.R7);
  field(cpc.z80.halted);
  field(cpc.z80.eiDelay);
  for (auto& r : cpc.crtc.registers) field(r);
  field(cpc.crtc.selected);
  field(cpc.crtc.vduLine);
  field(cpc.crtc.MAaddr);
  field(cpc.crtc.displayEnabled);
  field(cpc.crtc.endOfFrame);
  field(cpc.gateArray.requestNextLine);
  field(cpc.gateArray.vsyncSeen);
  field(cpc.gateArray.mode);
  field(cpc.ppi.portAInput);
  field(cpc.keyboard.selectedRow);
  // The sound generator's counters (the periods follow from the registers).
  auto& psg = cpc.psg;
  field(psg.tick);
  field(psg.subTick);
  for (auto& v : psg.toneFire) field(v);
  for (auto& v : psg.toneBit) field(v);
  field(psg.noiseFire);
  field(psg.lfsr);
  field(psg.envFire);
  field(psg.envStep);
  field(psg.envInvert);
  field(psg.envHolding);
  field(psg.envHoldLevel);
}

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
  s.selectedPen = ga.selectedPen;
  std::copy(std::begin(ga.ink), std::end(ga.ink), s.inks);
  s.multiConfig = static_cast<uint8_t>(0x80 | (ga.mode & 3) | cpc.memory.lowerRomOff | cpc.memory.upperRomOff);
  s.ramConfig = static_cast<uint8_t>(0xC0 | cpc.memory.ramConfig);

  // The CRTC keeps R12 and R13 in each other's slot.
  const Crtc& crtc = cpc.crtc;
  auto slot = [](int r) { return r == 12 ? 13 : r == 13 ? 12 : r; };
  for (int r = 0; r < 18; ++r) s.crtcRegisters[r] = crtc.registers[slot(r)];
  s.crtcSelected = static_cast<uint8_t>(slot(crtc.selected));
  s.upperRom = cpc.memory.upperRomSlot;

  s.ppiA = cpc.ppi.portALatch;
  s.ppiB = cpc.ppi.readPortB(cpc.portBPins());
  s.ppiC = cpc.ppi.portCLatch;
  s.ppiControl = cpc.ppi.controlWord();
  s.psgSelected = cpc.psg.selected;
  std::copy(std::begin(cpc.psg.registers), std::end(cpc.psg.registers), s.psgRegisters);

  s.machineType = modelTraits(cpc.model).snaMachineType;
  s.fdcMotor = cpc.fdc.motorOn ? 1 : 0;
  s.driveTracks[0] = cpc.drives[0].currentCylinder;
  s.driveTracks[1] = cpc.drives[1].currentCylinder;
  s.crtcType = static_cast<uint8_t>(cpc.crtcType);
  s.crtcClc = crtc.VC;
  s.crtcRlc = crtc.RA;
  s.crtcVac = crtc.SC;
  s.crtcVsc = crtc.vsyncCount;
  s.crtcFlags = static_cast<uint16_t>((crtc.vsyncActive ? 1 : 0) | (crtc.inVAdj ? 0x80 : 0));
  s.gaLineCount = ga.GAcnt;
  s.interruptRequest = ga.irq;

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
  w.u8(zunoChunkVersion);
  zunoFields(w, cpc);
  w.u8(cpc.ddi1 ? 1 : 0);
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
  ga.selectedPen = s.selectedPen & 0x1F;
  for (int k = 0; k < 17; ++k) ga.ink[k] = s.inks[k] & 0x1F;
  ga.mode = s.multiConfig & 3;
  cpc.memory.setRomEnables(s.multiConfig);
  if (cpc.ramBanking) cpc.memory.setRamConfig(s.ramConfig);
  cpc.memory.selectUpperRom(s.upperRom);
  cpc.refreshPages();
  if (!checkMemory(cpc, s, error, notes)) return false;

  Crtc& crtc = cpc.crtc;
  auto slot = [](int r) { return r == 12 ? 13 : r == 13 ? 12 : r; };
  for (int r = 0; r < 18; ++r) crtc.registers[slot(r)] = s.crtcRegisters[r];
  crtc.selected = static_cast<uint8_t>(slot(s.crtcSelected & 0x1F));

  cpc.ppi.writeControl(static_cast<uint8_t>(s.ppiControl | 0x80));  // the directions; the latches follow
  cpc.ppi.portALatch = s.ppiA;
  cpc.ppi.portCLatch = s.ppiC;
  cpc.keyboard.selectRow(cpc.ppi.portCOutput() & 0x0F);
  cpc.psg.selected = s.psgSelected;
  for (int r = 0; r < 16; ++r) cpc.psg.registers[r] = s.psgRegisters[r];
  for (uint8_t r = 0; r < 14; ++r) cpc.psg.writeRegister(r, s.psgRegisters[r]);

  if (s.version >= 3) {
    cpc.fdc.setSpinning(s.fdcMotor & 1);
    cpc.drives[0].currentCylinder = s.driveTracks[0];
    cpc.drives[1].currentCylinder = s.driveTracks[1];
    if (s.crtcType != cpc.crtcType)
      notes.push_back("the snapshot was taken with a CRTC of type " + std::to_string(s.crtcType) +
                      "; this machine has type " + std::to_string(cpc.crtcType));
    crtc.VC = s.crtcClc & 0x7F;
    crtc.RA = s.crtcRlc & 0x1F;
    crtc.SC = s.crtcVac & 0x1F;
    crtc.vsyncCount = s.crtcVsc & 15;
    crtc.vsyncActive = s.crtcFlags & 1;
    crtc.inVAdj = (s.crtcFlags & 0x80) != 0;
    ga.GAcnt = s.gaLineCount <= 51 ? s.gaLineCount : 0;
    ga.irq = s.interruptRequest ? 1 : 0;
  }

  for (const SnaChunk& chunk : s.chunks) {
    if (chunk.id != SnaFile::zunoChunkId) continue;
    Reader r(chunk.data);
    const uint8_t version = r.u8();
    if (version != zunoChunkVersion && version != zunoChunkFirstVersion) {
      notes.push_back("the snapshot's ZUNO chunk is of another version: resumed from the header alone");
      continue;
    }
    // Read into a copy first: a chunk of the wrong size changes nothing.
    struct Fields {
      int32_t cycleCarry;
      Z80 z80;
      Crtc crtc;
      GateArray gateArray;
      Ppi ppi;
      Keyboard keyboard;
      Psg psg;
    };
    auto fields = std::make_unique<Fields>(
        Fields{cpc.cycleCarry, cpc.z80, cpc.crtc, cpc.gateArray, cpc.ppi, cpc.keyboard, cpc.psg});
    zunoFields(r, *fields);
    if (version == zunoChunkVersion) r.u8();  // the DDI-1, which the machine was built with
    if (!r.done()) {
      notes.push_back("the snapshot's ZUNO chunk has an unexpected size: resumed from the header alone");
      continue;
    }
    cpc.cycleCarry = std::clamp<int32_t>(fields->cycleCarry, -255, 0);
    z.R = fields->z80.R;
    z.R7 = fields->z80.R7 & 0x80;
    z.halted = fields->z80.halted ? 1 : 0;
    z.eiDelay = fields->z80.eiDelay ? 1 : 0;
    std::copy(std::begin(fields->crtc.registers), std::end(fields->crtc.registers), crtc.registers);
    crtc.selected = fields->crtc.selected & 0x1F;
    crtc.vduLine = std::min<uint32_t>(fields->crtc.vduLine, Crtc::maxLines - 1);
    crtc.MAaddr = fields->crtc.MAaddr & 0x3FFF;
    crtc.displayEnabled = fields->crtc.displayEnabled;
    crtc.endOfFrame = fields->crtc.endOfFrame;
    ga.requestNextLine = fields->gateArray.requestNextLine;
    ga.vsyncSeen = fields->gateArray.vsyncSeen;
    ga.mode = fields->gateArray.mode & 3;
    cpc.ppi.portAInput = fields->ppi.portAInput;
    cpc.keyboard.selectRow(fields->keyboard.selectedRow);
    Psg& psg = cpc.psg;
    const Psg& saved = fields->psg;
    psg.tick = saved.tick;
    psg.subTick = saved.subTick & 7;
    for (int c = 0; c < 3; ++c) {
      psg.toneFire[c] = saved.toneFire[c];
      psg.toneBit[c] = saved.toneBit[c] & 1;
    }
    psg.noiseFire = saved.noiseFire;
    psg.lfsr = (saved.lfsr & 0x1FFFF) ? saved.lfsr & 0x1FFFF : 1;
    psg.envFire = saved.envFire;
    psg.envStep = saved.envStep & 15;
    psg.envInvert = saved.envInvert ? 15 : 0;
    psg.envHolding = saved.envHolding;
    psg.envHoldLevel = saved.envHoldLevel & 15;
  }
  return true;
}
