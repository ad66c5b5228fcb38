// The Z80's state, its run loop and the interrupt.
#include "z80.h"

#include <bit>
#include <initializer_list>

#include "z80_ops.h"

static_assert(std::endian::native == std::endian::little, "register pairs overlay their halves little-endian");

Z80::Handler Z80::mainTable[256];
Z80::Handler Z80::cbTable[256];
Z80::Handler Z80::edTable[256];
Z80::Handler Z80::ddTable[256];
Z80::Handler Z80::fdTable[256];
Z80::Handler Z80::ddcbTable[256];
Z80::Handler Z80::fdcbTable[256];

uint8_t Z80::parityTable[256];
uint8_t Z80::szpTable[256];
uint8_t Z80::rlcTable[512];
uint8_t Z80::rrcTable[512];
uint8_t Z80::rlTable[1024];
uint8_t Z80::rrTable[1024];
uint8_t Z80::slaTable[512];
uint8_t Z80::sraTable[512];
uint8_t Z80::sllTable[512];
uint8_t Z80::srlTable[512];

void z80ops::emptyHandler(Z80&) {}

void Z80::buildTables() {
  for (Handler* table : {mainTable, cbTable, edTable, ddTable, fdTable, ddcbTable, fdcbTable})
    for (int op = 0; op < 256; ++op) table[op] = &z80ops::emptyHandler;
  z80ops::fillMainTable();
  z80ops::fillCbTable();
  z80ops::fillEdTable();
  z80ops::fillIndexTables();
  z80ops::buildFlagTables();
}

void Z80::init() {
  // The tables are the same for every processor: built by the first one.
  static const bool built = (buildTables(), true);
  (void)built;
  R = 0;
  R7 = 0;
}

void Z80::reset() {
  PC = 0;
  IFF = 0;
  IM = 0;
  halted = 0;
  eiDelay = 0;
}

void Z80::shutdown() {}

// The Gate Array's interrupt. The CPC leaves the data bus at 0xFF during the
// acknowledge: mode 2 takes its vector from I * 256 + 0xFF, and mode 0 would
// execute RST 38, which is what mode 1 does.
void Z80::interrupt() {
  if (halted) {
    halted = 0;
    PC = static_cast<uint16_t>(PC + 1);
  }
  units = 0;
  IFF = 0;
  acknowledgeHook(*this);
  if (IM == 2) {
    const uint16_t vector = read16(static_cast<uint16_t>(I << 8 | 0xFF));
    z80ops::push(*this, PC);
    PC = vector;
    units = 5;
  } else {
    z80ops::push(*this, PC);
    PC = 0x0038;
    units = 4;
  }
}

inline void Z80::executeOne() {
  if (*intLine && IFF && !eiDelay) {
    interrupt();
  } else {
    const uint8_t op = read8(PC);
    eiDelay = 0;
    units = 1;
    R = static_cast<uint8_t>(R + 1);
    PC = static_cast<uint16_t>(PC + 1);
    mainTable[op](*this);
  }
}

int32_t Z80::run(int32_t slice) {
  budget = slice;
  do {
    executeOne();
    budget -= units;
  } while (budget > 0);
  return budget;
}

int32_t Z80::step(int32_t slice) {
  budget = slice;
  executeOne();
  budget -= units;
  return budget;
}
