/*
 * Defines the shared Z80; run() returns its budget unchanged, so run(100) gives 100.
 */
#include "z80/z80.h"

Z80 z80;

void Z80::init() {}
void Z80::reset() {}
int32_t Z80::run(int32_t budget) { return budget; }
void Z80::shutdown() {}
