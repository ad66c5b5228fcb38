#include "gate_array.h"

void GateArray::selectPen(uint8_t value) { pen = value & 0x1F; }

int GateArray::setInk(uint8_t value) {
  const uint8_t colour = value & 0x1F;
  if (pen & 0x10) {
    colours[border] = colour;
    return border;
  }
  colours[pen] = colour;
  if (Trace* t = activeTrace(trace)) t->printf("Gate Array : set pen %d = #%X\n", pen, colour);
  return pen;
}

uint8_t GateArray::setModeAndRom(uint8_t value) {
  screenMode = value & 3;
  Trace* const t = activeTrace(trace);
  if (t) t->printf("Gate Array : set mode %d\n", screenMode);
  if (value & 0x10) {
    // Clears a raised irq, but not a request made at the last tick.
    request = 0;
    counter = 0;
    if (t) t->printf("clear int count\n");
  }
  return screenMode;
}

void GateArray::lineTick(bool vsync) {
  const bool vsyncStarted = vsync && !vsyncSeen;

  // While a raised irq waits for the Z80, the counter folds from 34 back to 2
  // and so never reaches 51: no further request is made.
  if (counter > 33 && request) counter &= 0x1F;
  if (requestNextLine) {
    requestNextLine = false;
    request = 1;
  }
  // VSync resynchronises the counter; a counter already at 32 or more
  // gives one more interrupt first.
  if (vsyncStarted && (counter & 0x20)) requestNextLine = true;
  if (counter == 51) requestNextLine = true;
  if (requestNextLine || vsyncStarted) counter = 0;
  else ++counter;
  vsyncSeen = vsync;
}
