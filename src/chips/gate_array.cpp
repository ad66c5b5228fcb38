#include "gate_array.h"

void GateArray::selectPen(uint8_t value) { selectedPen = value & 0x1F; }

int GateArray::setInk(uint8_t value) {
  const uint8_t colour = value & 0x1F;
  if (selectedPen & 0x10) {
    ink[border] = colour;
    return border;
  }
  ink[selectedPen] = colour;
  if (Trace* t = activeTrace(trace)) t->printf("Gate Array : set pen %d = #%X\n", selectedPen, colour);
  return selectedPen;
}

uint8_t GateArray::setModeAndRom(uint8_t value) {
  mode = value & 3;
  Trace* const t = activeTrace(trace);
  if (t) t->printf("Gate Array : set mode %d\n", mode);
  if (value & 0x10) {
    // Clears a raised irq, but not a request made at the last tick.
    irq = 0;
    GAcnt = 0;
    if (t) t->printf("clear int count\n");
  }
  return mode;
}

void GateArray::lineTick(bool vsync) {
  const bool vsyncStarted = vsync && !vsyncSeen;

  // While a raised irq waits for the Z80, the counter folds from 34 back to 2
  // and so never reaches 51: no further request is made.
  if (GAcnt > 33 && irq) GAcnt &= 0x1F;
  if (requestNextLine) {
    requestNextLine = false;
    irq = 1;
  }
  // VSync resynchronises the counter; a counter already at 32 or more
  // gives one more interrupt first.
  if (vsyncStarted && (GAcnt & 0x20)) requestNextLine = true;
  if (GAcnt == 51) requestNextLine = true;
  if (requestNextLine || vsyncStarted) GAcnt = 0;
  else ++GAcnt;
  vsyncSeen = vsync;
}
