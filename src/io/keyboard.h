// Keyboard: the CPC keyboard matrix, built from the PC key state.
#pragma once

#include <cstdint>

class Keyboard {
public:
  void install();
  void selectRow(uint8_t row);
  uint8_t readRow();
  void scan();
};

extern Keyboard keyboard;
