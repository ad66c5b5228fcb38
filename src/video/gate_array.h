// GateArray: pens, inks, screen mode, ROM enables and the raster interrupt.
#pragma once

#include <cstdint>

class GateArray {
public:
  void selectPen(uint8_t value);
  void setInk(uint8_t value);
  void setModeAndRom(uint8_t value);
  void lineTick();

  uint8_t irq = 0;    // interrupt request line to the Z80
  uint8_t GAcnt = 0;  // scan lines since the last interrupt
};

extern GateArray gateArray;
