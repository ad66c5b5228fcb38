// The processor without the machine: its bus is what its owner installs (a
// context, port hooks, the acknowledge), and a bare processor runs on the
// defaults (ports read 0xFF, writes go nowhere, nobody is acknowledged).
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "chips/z80/z80.h"

namespace {

// A Z80 alone on 64 KB of RAM (all four pages the same block).
struct Rig {
  std::vector<uint8_t> memory = std::vector<uint8_t>(0x10000);
  std::unique_ptr<Z80> z80 = std::make_unique<Z80>();

  Rig() {
    z80->init();
    for (int page = 0; page < 4; ++page) z80->readPage[page] = z80->writePage[page] = memory.data();
  }
  void load(uint16_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) memory[address++] = b;
  }
  void steps(int n) {
    for (int i = 0; i < n; ++i) z80->run(1);
  }
};

TEST(Z80Bus, ABareProcessorReadsFFFromEveryPortAndTakesInterruptsAlone) {
  Rig rig;
  Z80& z80 = *rig.z80;
  rig.load(0x0000, {
                       0x3E, 0x12,        // ld a,0x12
                       0xD3, 0x34,        // out (0x34),a
                       0xDB, 0x34,        // in a,(0x34)
                       0x01, 0x00, 0x7F,  // ld bc,0x7f00
                       0xED, 0x50,        // in d,(c)
                       0x21, 0x00, 0x40,  // ld hl,0x4000
                       0xED, 0xA2,        // ini
                       0xED, 0x56,        // im 1
                       0xFB,              // ei
                       0x00,              // nop
                   });
  uint8_t line = 1;
  z80.intLine = &line;
  rig.steps(11);
  EXPECT_EQ(z80.A, 0xFF);
  EXPECT_EQ(z80.D, 0xFF);
  EXPECT_EQ(rig.memory[0x4000], 0xFF);
  EXPECT_EQ(z80.PC, 0x0038) << "the interrupt is taken after the instruction that follows EI";
  EXPECT_EQ(rig.memory[0xFFFE], 0x14) << "the return address, 0x0014";
  EXPECT_EQ(line, 1) << "no one acknowledged, so the request stays";
}

// Records what reaches the bus, found through the context the hooks are given.
struct Bus {
  struct Access {
    bool out;
    uint16_t port;
    uint8_t value;
    int unit;
    bool operator==(const Access&) const = default;
  };
  std::vector<Access> accesses;
  uint8_t line = 1;
  int acknowledged = 0;

  static Bus& of(Z80& z80) { return *static_cast<Bus*>(z80.busContext); }
};

TEST(Z80Bus, TheOwnersHooksGetItsContextEveryAccessAndOneAcknowledgePerInterrupt) {
  Rig rig;
  Z80& z80 = *rig.z80;
  Bus bus;
  z80.busContext = &bus;
  z80.intLine = &bus.line;
  z80.inHook = [](Z80& cpu, uint16_t port, int unit) -> uint8_t {
    Bus::of(cpu).accesses.push_back({false, port, 0, unit});
    return 0x5A;
  };
  z80.outHook = [](Z80& cpu, uint16_t port, uint8_t value, int unit) {
    Bus::of(cpu).accesses.push_back({true, port, value, unit});
  };
  z80.acknowledgeHook = [](Z80& cpu) -> uint8_t {
    Bus& b = Bus::of(cpu);
    ++b.acknowledged;
    b.line = 0;  // as the Gate Array does
    return 0xFF;
  };
  rig.load(0x0000, {
                       0x3E, 0x34,  // ld a,0x34
                       0xD3, 0x12,  // out (0x12),a
                       0xDB, 0x56,  // in a,(0x56)
                       0xED, 0x56,  // im 1
                       0xFB,        // ei
                       0x00,        // nop
                       0x00,        // nop
                       0x00,        // nop
                   });
  rig.load(0x0038, {0xFB, 0xC9});  // ei; ret
  z80.SP = 0x8000;

  rig.steps(5);  // up to EI: the request waits while interrupts are off
  EXPECT_EQ(bus.acknowledged, 0);
  rig.steps(2);  // the NOP after EI, then the interrupt
  EXPECT_EQ(z80.PC, 0x0038);
  EXPECT_EQ(bus.acknowledged, 1);
  rig.steps(4);  // the handler and the NOPs after it: no request, no acknowledge
  EXPECT_EQ(z80.PC, 0x000C);
  EXPECT_EQ(bus.acknowledged, 1);

  const std::vector<Bus::Access> expected = {
      {true, 0x3412, 0x34, z80io::outImmediate},
      {false, 0x3456, 0, z80io::inImmediate},
  };
  EXPECT_EQ(bus.accesses, expected);
  EXPECT_EQ(z80.A, 0x5A);
}

}  // namespace
