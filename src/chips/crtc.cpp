#include "crtc.h"

void Crtc::selectRegister(uint8_t value) { selected = slotOf(value & 0x1F); }

void Crtc::writeRegister(uint8_t value) {
  registers[selected] = value;
  if (Trace* t = activeTrace(trace)) t->printf("set register %d = %d\n", selected, value);
}

uint8_t Crtc::readRegister() {
  // Slots 12 to 17 are R12 to R17 (12 and 13 swapped between themselves).
  if (selected < 12 || selected > 17) return 0;
  if (chipType == 1) {
    if (selected < 14) return 0;                 // the start address is write-only on type 1
    if (selected >= 16) lightPenStrobe = false;  // reading the light pen address clears the strobe
  }
  return registers[selected];
}

uint8_t Crtc::readStatus() const { return static_cast<uint8_t>((lightPenStrobe ? 0x40 : 0) | (display ? 0 : 0x20)); }

void Crtc::beginLine() {
  Trace* const t = activeTrace(trace);

  // VSync length: VSWidth line steps counting the one that started it (0:
  // 16); the type 1 chip always gives 16.
  if (vsync) {
    vsyncLines = (vsyncLines + 1) & 15;
    if (vsyncLines == (chipType == 1 ? 0 : VSWidth())) vsync = false;
  }

  // Vertical adjust: VAdj extra lines after the last row.
  if (adjusting) {
    if (sc == VAdj()) {
      adjusting = false;
      vc = 0;
      sc = 0;
      ra = 0;
      if (t) t->printf("reset VC\n");
    } else {
      sc = (sc + 1) & 0x1F;
    }
  }

  // Start of a character row.
  if (ra == 0) {
    if (vc != 0) {
      if (HTotal() >= HDisp()) ma = (ma + HDisp()) & 0x3FFF;
      if (t) t->printf(" update MAaddr = %X\n", ma);
    } else {
      display = true;
      ma = MAstartAddr();
      if (t) t->printf("begin VDisp, latch MAaddr = %X\n", ma);
    }
    if (vc == VDisp()) {
      display = false;
      if (t) t->printf("end VDisp\n");
    }
    if (vc == VSPos()) {
      vsync = true;
      vsyncLines = 0;
      frameEnded = true;
      if (t) t->printf("end VDU\n");
    }
  }
}

void Crtc::advanceCounters() {
  if (ra == MaxRAaddr()) {
    ra = 0;
    if (vc == VTotal()) adjusting = true;
    vc = (vc + 1) & 0x7F;
  } else {
    ra = (ra + 1) & 0x1F;
  }
}

void Crtc::endLine() {
  ++lines;
  if (lines > maxLines - 1) {
    frameEnded = true;
    if (Trace* t = activeTrace(trace)) t->printf("artificial end VDU\n");
  }
}
