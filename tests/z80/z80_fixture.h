// The Z80 alone on 64 KB of RAM: the memory map's buffers allocated as at
// start-up, both ROMs disabled and RAM configuration 0, so all four pages read
// and write RAM blocks 0-3 (addresses 0-0xFFFF are ram[0-0xFFFF]).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "machine/memory_map.h"
#include "chips/gate_array.h"
#include "chips/z80/z80.h"

inline void setUpAllRam() {
  memoryMap.allocate();
  memoryMap.lowerRomOff = 4;
  memoryMap.upperRomOff = 8;
  memoryMap.upperRomSlot = 0;
  memoryMap.ramConfig = 0;
  memoryMap.mapRam();
  memoryMap.mapRoms();
}

class Z80Fixture : public ::testing::Test {
protected:
  void SetUp() override {
    setUpAllRam();
    gateArray = GateArray{};
    z80 = Z80{};
    z80.init();
  }
  void TearDown() override { memoryMap.free(); }

public:
  static uint8_t* ram() { return memoryMap.ram; }
  static void load(uint16_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) memoryMap.ram[address++] = b;
  }
  static void load(uint16_t address, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) memoryMap.ram[address++] = b;
  }
  static uint8_t peek(uint16_t address) { return memoryMap.ram[address]; }
  static uint16_t peek16(uint16_t address) {
    return static_cast<uint16_t>(peek(address) | peek(static_cast<uint16_t>(address + 1)) << 8);
  }

  // One step (an instruction or an interrupt) with a budget of 1: returns
  // the units it took (for HALT: its own unit plus the 1 unit of slice left).
  static int step() { return 1 - z80.run(1); }

  // Steps until the processor halts; returns the units up to and including
  // the HALT's own unit. Fails the test after `limit` steps.
  static long stepUntilHalted(long limit = 10'000'000) {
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
