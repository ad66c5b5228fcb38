// Fdc: the uPD765 floppy disk controller.
#pragma once

#include <cstdint>

class Fdc {
public:
  void init();
  void reset();
  void shutdown();
  uint8_t readStatus();
  uint8_t readData();
  void writeData(uint8_t value);
  void writeMotor(uint8_t value);

  bool motorOn = false;  // bit 0 of the motor port: both drives spin
};

extern Fdc fdc;
