// Z80: the CPC's processor, a table-driven interpreter.
#pragma once

#include <cstdint>

class Z80 {
public:
  void init();
  void reset();
  int32_t run(int32_t budget);
  void shutdown();
};

extern Z80 z80;
