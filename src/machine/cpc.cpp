#include "machine/cpc.h"

Cpc::Cpc(const CpcConfig& config)
    : trace(config.trace),
      model(config.model),
      ddi1(config.model == CpcModel::cpc464 && config.ddi1),
      diskInterface(modelTraits(config.model).diskBuiltIn || ddi1),
      ramBanking(modelTraits(config.model).ramBanking),
      plus(modelTraits(config.model).plus),
      cassetteLines(modelTraits(config.model).cassette),
      crtcType(plus ? 3 : config.crtcType) {
  memory.allocate();
  memory.setLowerRom(config.lowerRom);
  for (int slot = 0; slot < MemoryMap::romSlots; ++slot)
    if (!config.upperRoms[slot].empty()) {
      memory.setUpperRom(slot, config.upperRoms[slot]);
      if (memory.romPresent[slot]) romFiles[slot] = config.romFiles[slot];
    }
  if (config.model == CpcModel::cpc464plus && config.ddi1) {
    ddi1 = true;
    diskInterface = true;
  }
  if (plus) {
    memory.setCartridge(config.cartridge.data(), CpcConfig::cartridgePages);
    ppi.keepLatchesOnMode(true);
  }

  // The wiring that does not change while the machine runs.
  z80.busContext = this;
  z80.inHook = &z80In;
  z80.outHook = &z80Out;
  z80.acknowledgeHook = &z80Acknowledge;
  z80.intLine = plus ? &plusInterrupt : gateArray.interruptLine();
  z80.hookWrites = plus;
  z80.writeHook = &z80RegisterWrite;
  fdc.connect(&drives[0], &drives[1]);
  crtc.setTrace(trace);
  crtc.setType(crtcType);
  gateArray.setTrace(trace);

  fdc.init();
  z80.init();
  reset();
}

CpcConfig Cpc::config() const {
  CpcConfig c;
  c.lowerRom.assign(memory.LRom, memory.LRom + MemoryMap::blockSize);
  for (int slot = 0; slot < MemoryMap::romSlots; ++slot)
    if (memory.romPresent[slot]) {
      const uint8_t* image = memory.URom + static_cast<std::size_t>(slot) * MemoryMap::blockSize;
      c.upperRoms[slot].assign(image, image + MemoryMap::blockSize);
    }
  c.crtcType = plus ? 0 : crtcType;
  if (plus)
    for (int page = 0; page < CpcConfig::cartridgePages; ++page) {
      const uint8_t* image = memory.cartridge + static_cast<std::size_t>(page) * MemoryMap::blockSize;
      c.cartridge[page].assign(image, image + MemoryMap::blockSize);
    }
  c.romFiles = romFiles;
  c.model = model;
  c.ddi1 = ddi1;
  c.trace = trace;
  return c;
}

void Cpc::reset() {
  z80.reset();
  gateArray.acknowledge();  // the request drops
  fdc.reset();
  memory.reset();
  if (plus) {
    asic.reset();
    z80.writeHookPages = 0;
    splitOffset = 0;
    splitNext = false;
    plusInterruptLine();
  }
  refreshPages();
}

void Cpc::refreshPages() {
  for (int page = 0; page < 4; ++page) {
    z80.readPage[page] = memory.readPage[page];
    z80.writePage[page] = memory.writePage[page];
  }
}

uint8_t Cpc::z80In(Z80& z80, uint16_t port, int ioUnit) {
  Cpc& cpc = *static_cast<Cpc*>(z80.busContext);
  cpc.ioUnitInLine = cpc.lineUnits - z80.budget + ioUnit;
  return cpc.portIn(port);
}

void Cpc::z80Out(Z80& z80, uint16_t port, uint8_t value, int ioUnit) {
  Cpc& cpc = *static_cast<Cpc*>(z80.busContext);
  cpc.ioUnitInLine = cpc.lineUnits - z80.budget + ioUnit;
  cpc.portOut(port, value);
}

uint8_t Cpc::z80Acknowledge(Z80& z80) {
  Cpc& cpc = *static_cast<Cpc*>(z80.busContext);
  if (!cpc.plus) {
    cpc.gateArray.acknowledge();
    return 0xFF;
  }
  // The ASIC's raster interrupt replaces the Gate Array's while PRI is set.
  const bool gateArrayRequest = !cpc.asic.rasterInterruptOn() && cpc.gateArray.irq();
  if (gateArrayRequest) cpc.gateArray.acknowledge();
  const uint8_t vector = cpc.asic.acknowledge(gateArrayRequest);
  cpc.plusInterruptLine();
  return vector;
}

void Cpc::z80RegisterWrite(Z80& z80, uint16_t address, uint8_t value) {
  Cpc& cpc = *static_cast<Cpc*>(z80.busContext);
  const int entry = cpc.asic.write(static_cast<uint16_t>(address - 0x4000), value);
  if (entry >= 0)
    cpc.displayList.recordPlusColour(entry, cpc.asic.colour(entry), cpc.lineUnits - z80.budget + z80.units);
  cpc.plusInterruptLine();
}

bool Cpc::cartridgeInserted() const {
  if (!plus || !memory.cartridge) return false;
  for (int i = 0; i < MemoryMap::blockSize; ++i)
    if (memory.cartridge[i] != 0xFF) return true;
  return false;
}

void Cpc::plusMapping() {
  memory.setPlusMapping(asic.lowerRomPage(), asic.lowerRomPlace(), asic.registersMapped() ? asic.page() : nullptr);
  z80.writeHookPages = asic.registersMapped() ? 0x02 : 0;
  refreshPages();
}

// The ASIC at a line's start: its line count (the raster interrupt, the
// split screen from the line after SPLT's), the DMA channels' sound chip
// writes, and the line into the display list with what the ASIC adds.
void Cpc::plusLineStep() {
  PlusLine line;
  if (crtc.VC() == 0 && crtc.RA() == 0 && !crtc.inVAdj()) {
    plusLineCount = 0;
    splitOffset = 0;
  } else {
    ++plusLineCount;
  }
  if (splitNext) {
    splitNext = false;
    splitOffset = static_cast<uint16_t>(asic.splitAddress() - crtc.MAaddr());
  }
  const uint8_t number = Asic::lineNumber(crtc.VC(), crtc.RA());
  asic.lineTick(number);
  if (asic.splitLine() != 0 && number == asic.splitLine()) splitNext = true;
  if (asic.dmaActive()) {
    Asic::SoundWrite writes[Asic::dmaChannels];
    const int count = asic.dmaLine(memory.ram, writes);
    if (count) soundUpTo(lineStart);
    for (int k = 0; k < count; ++k) psg.writeRegister(writes[k].reg, writes[k].value);
  }
  plusInterruptLine();
  line.ma = static_cast<uint16_t>((crtc.MAaddr() + splitOffset) & 0x3FFF);
  line.ra = static_cast<uint8_t>((crtc.RA() + asic.verticalScroll()) & 7);
  line.spriteLine = crtc.displayEnabled() ? plusLineCount : -1;
  line.asic = &asic;
  displayList.recordLine(crtc, memory.ram, crtc.HSPos() + GateArray::syncDelay,
                         GateArray::monitorSyncLength(crtc.HSWidth()), &line);
}

void Cpc::lineStep() {
  // The Gate Array's interrupt counter sees VSync as the last line left it.
  gateArray.lineTick(crtc.vsyncActive());
  crtc.beginLine();

  Trace* const t = activeTrace(trace);
  if (t) {
    t->printfNoFlush("  VDU line %d : VC = %d, RA = %d, SC = %d, GAcnt = %d, irq = %d",
                     static_cast<int>(crtc.vduLine()), crtc.VC(), crtc.RA(), crtc.SC(), gateArray.lineCount(),
                     static_cast<int8_t>(gateArray.irq()));
    t->printf(crtc.vsyncActive() ? ", VSync\n" : "\n");
  }

  // The monitor's horizontal sync is the CRTC's as the Gate Array passes it on.
  if (plus) [[unlikely]]
    plusLineStep();
  else
    displayList.recordLine(crtc, memory.ram, crtc.HSPos() + GateArray::syncDelay,
                           GateArray::monitorSyncLength(crtc.HSWidth()));
  crtc.advanceCounters();
  displayList.recordLineEnd();
  crtc.endLine();
  if (t) t->lineDone();
}

void Cpc::runLine() {
  lineUnits = crtc.HTotal() + 1;
  const int32_t budget = lineUnits + cycleCarry;
  // A line shorter than what the last instruction overran only pays off
  // that debt: the Z80 runs again once a line has units left.
  cycleCarry = budget > 0 ? z80.run(budget) : budget;
  endLine();
}

void Cpc::endLine() {
  lineStart += static_cast<uint32_t>(lineUnits);
  // The disk controller's own events (an overrun, a seek's end, a result)
  // come due by the line; between them its ports bring it up to time.
  if (lineStart >= fdc.nextEvent()) fdc.run(lineStart);
}

bool Cpc::diskBusy() const {
  if (fdc.busy()) return true;
  const uint64_t time = now();
  if (fdc.lastAccess() != Fdc::never && time < fdc.lastAccess() + diskBusyWindow) return true;
  return fdc.motorOn() && time < fdc.motorOnAt() + diskMotorWait;
}

void Cpc::soundUpTo(uint64_t time) {
  if (time <= soundTime) return;
  if (psg.generating()) psg.advance(static_cast<uint32_t>(time - soundTime));
  soundTime = time;
}

void Cpc::emulateFrame() {
  if (watcher) {
    watcher->runFrame(*this);
    return;
  }
  // The line step comes first, so the line on which the frame ends still
  // gets its Z80 run before the loop sees the flag.
  while (!crtc.endOfFrame()) {
    lineStep();
    runLine();
  }
  endFrame();
}

void Cpc::endFrame() {
  displayList.recordFrameEnd(crtc.vduLine());
  crtc.nextFrame();
  soundUpTo(lineStart);
}

void Cpc::observe(StepObserver* observer) {
  if (watcher && !observer && inLine) {
    // The rest of the line, unchecked, so the plain path starts at a line.
    lineBudget = lineBudget > 0 ? z80.run(lineBudget) : lineBudget;
    endObservedLine();
    // A line that ended the frame leaves the flag: the plain path's next
    // frame then ends at once.
  }
  watcher = observer;
  z80.inHook = observer ? &observedIn : &z80In;
  z80.outHook = observer ? &observedOut : &z80Out;
}

void Cpc::recordPort(Z80& z80, uint16_t port) {
  StepRecord& step = static_cast<Cpc*>(z80.busContext)->stepRecord;
  if (step.portCount < StepRecord::maxPorts) step.ports[step.portCount++] = port;
}

uint8_t Cpc::observedIn(Z80& z80, uint16_t port, int ioUnit) {
  recordPort(z80, port);
  return z80In(z80, port, ioUnit);
}

void Cpc::observedOut(Z80& z80, uint16_t port, uint8_t value, int ioUnit) {
  recordPort(z80, port);
  z80Out(z80, port, value, ioUnit);
}

void Cpc::beginObservedLine() {
  lineStep();
  lineUnits = crtc.HTotal() + 1;
  lineBudget = lineUnits + cycleCarry;
  inLine = true;
}

void Cpc::endObservedLine() {
  cycleCarry = lineBudget;
  endLine();
  inLine = false;
}
