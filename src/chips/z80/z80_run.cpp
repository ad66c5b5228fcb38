// The Z80's tables, reset and run loop (the step itself is z80_ops.h's
// executeOne, shared with the watched step).
#include "z80.h"

#include <bit>

#include "z80_ops.h"

static_assert(std::endian::native == std::endian::little, "register pairs overlay their halves little-endian");

Z80::Tables Z80::plainTables;
Z80::Tables Z80::hookedTables;
Z80::Tables Z80::watchedTables;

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

// The hooked and watched handler sets' tables (z80_hooked.cpp, z80_watched.cpp).
namespace z80ops::hooked {
void fillTables();
}
namespace z80ops::watched {
void fillTables();
}

void Z80::buildTables() {
  z80ops::plain::fillTables();
  z80ops::hooked::fillTables();
  z80ops::watched::fillTables();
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

int32_t Z80::run(int32_t slice) {
  if (hookWrites) return runHooked(slice);
  budget = slice;
  do {
    z80ops::executeOne(*this);
    budget -= units;
  } while (budget > 0);
  return budget;
}

int32_t Z80::step(int32_t slice) {
  if (hookWrites) return stepHooked(slice);
  budget = slice;
  z80ops::executeOne(*this);
  budget -= units;
  return budget;
}
