// Psg: the AY-3-8912 sound chip's register file.
#pragma once

#include <cstdint>

class Psg {
public:
  void writeRegister(uint8_t index, uint8_t value);
  uint8_t readRegister(uint8_t index);
};

extern Psg psg;
