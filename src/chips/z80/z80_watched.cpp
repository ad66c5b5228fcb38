// The watched handler set: the same handlers as the plain set, compiled a
// second time with Z80_WATCHED, which makes their data accesses go into the
// processor's access log too (z80_ops.h). Only watchedStep dispatches
// through it; run() and step() never touch it.
#define Z80_WATCHED
#include "z80_cb.cpp"
#include "z80_ed.cpp"
#include "z80_index.cpp"
#include "z80_main.cpp"

int32_t Z80::watchedStep(int32_t slice) {
  accessCount = 0;
  budget = slice;
  z80ops::executeOne(*this);
  budget -= units;
  return budget;
}
