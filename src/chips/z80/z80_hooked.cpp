// The hooked handler set: the same handlers as the plain set, compiled
// again with Z80_HOOKED, which sends each memory write to a page marked in
// writeHookPages to the write hook (z80_ops.h). run() and step() use it
// while hookWrites is set (a CPC Plus); the plain set pays nothing for it.
#define Z80_HOOKED
#include "z80_cb.cpp"
#include "z80_ed.cpp"
#include "z80_index.cpp"
#include "z80_main.cpp"

int32_t Z80::runHooked(int32_t slice) {
  budget = slice;
  do {
    z80ops::executeOne(*this);
    budget -= units;
  } while (budget > 0);
  return budget;
}

int32_t Z80::stepHooked(int32_t slice) {
  budget = slice;
  z80ops::executeOne(*this);
  budget -= units;
  return budget;
}
