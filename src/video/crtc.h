// Crtc: the 6845 CRT controller.
#pragma once

#include <cstdint>

class Crtc {
public:
  void selectRegister(uint8_t value);
  void writeRegister(uint8_t value);
  uint8_t readRegister();
  void lineStep();
  void frameEnd();

  // Reads the array directly, whatever selected holds.
  uint8_t HTotal() const { return registers[0]; }

  // Registers 0-15 start at 17 and 16-31 at 255, so HTotal() gives 17 on a fresh object.
  uint8_t registers[32] = {17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17,
                           255, 255, 255, 255, 255, 255, 255, 255,
                           255, 255, 255, 255, 255, 255, 255, 255};
  uint8_t selected = 0;
  bool endOfFrame = false;
  bool vsyncActive = false;
};

extern Crtc crtc;
