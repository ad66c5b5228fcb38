#include "chips/psg.h"

void Psg::writeRegister(uint8_t index, uint8_t value) {
  if (index > 13) return;
  registers[index] = value;
}

uint8_t Psg::readRegister(uint8_t index, uint8_t ioPortA) const {
  if (index == 14) return ioPortA;
  if (index > 15) return 0xFF;
  return registers[index];
}
