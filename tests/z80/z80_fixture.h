// The Z80 in a machine of its own whose memory is all RAM: both ROMs disabled
// and RAM configuration 0, so all four pages read and write RAM blocks 0-3
// (addresses 0-0xFFFF are ram[0-0xFFFF]). The other chips are the machine's
// real ones, reached through its port decoder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "machine/cpc.h"

// A machine with both ROMs switched off.
inline std::unique_ptr<Cpc> allRamMachine() {
  auto machine = std::make_unique<Cpc>();
  MemoryMap& memory = machine->memory;
  memory.lowerRomOff = 4;
  memory.upperRomOff = 8;
  memory.upperRomSlot = 0;
  memory.ramConfig = 0;
  memory.mapRam();
  memory.mapRoms();
  machine->refreshPages();
  return machine;
}

class Z80Fixture : public ::testing::Test {
protected:
  std::unique_ptr<Cpc> machine = allRamMachine();

public:
  Cpc& cpc = *machine;
  Z80& z80 = cpc.z80;
  MemoryMap& memoryMap = cpc.memory;
  GateArray& gateArray = cpc.gateArray;
  Crtc& crtc = cpc.crtc;

  // A processor fresh from power-on (all registers 0), wired into the machine.
  void freshZ80() {
    Z80& wired = z80;
    const Z80 bus = wired;  // keeps the machine's bus: context, hooks, INT line
    wired = Z80{};
    wired.busContext = bus.busContext;
    wired.inHook = bus.inHook;
    wired.outHook = bus.outHook;
    wired.acknowledgeHook = bus.acknowledgeHook;
    wired.intLine = bus.intLine;
    cpc.refreshPages();
    wired.init();
  }

  // The Gate Array's interrupt request to the Z80, raised or dropped at once.
  void interruptRequest(bool raised) { gateArray.restoreInterrupt(gateArray.lineCount(), raised); }

  uint8_t* ram() { return memoryMap.ram; }
  void load(uint16_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) memoryMap.ram[address++] = b;
  }
  void load(uint16_t address, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) memoryMap.ram[address++] = b;
  }
  uint8_t peek(uint16_t address) { return memoryMap.ram[address]; }
  uint16_t peek16(uint16_t address) {
    return static_cast<uint16_t>(peek(address) | peek(static_cast<uint16_t>(address + 1)) << 8);
  }

  // One step (an instruction or an interrupt) with a budget of 1: returns
  // the units it took (for HALT: its own unit plus the 1 unit of slice left).
  int step() { return 1 - z80.run(1); }

  // Steps until the processor halts; returns the units up to and including
  // the HALT's own unit. Fails the test after `limit` steps.
  long stepUntilHalted(long limit = 10'000'000) {
    long total = 0;
    for (long n = 0; n < limit; ++n) {
      const int units = step();
      if (z80.halted) return total + z80.units;
      total += units;
    }
    ADD_FAILURE() << "no HALT within " << limit << " steps";
    return total;
  }
};
