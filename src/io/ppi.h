// Ppi: the 8255 PPI between the Z80, the sound chip, the keyboard and VSync.
#pragma once

#include <cstdint>

class Ppi {
public:
  void init();
  void shutdown();
  uint8_t readPortA();
  uint8_t readPortB();
  uint8_t readPortC();
  void writePortA(uint8_t value);
  void writePortC(uint8_t value);
  void writeControl(uint8_t value);
};

extern Ppi ppi;
