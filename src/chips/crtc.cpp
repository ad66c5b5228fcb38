#include "crtc.h"

void Crtc::selectRegister(uint8_t value) {
  selected = value & 0x1F;
  // R12 and R13 live in each other's slot.
  if (selected == 12) selected = 13;
  else if (selected == 13) selected = 12;
}

void Crtc::writeRegister(uint8_t value) {
  registers[selected] = value;
  if (Trace* t = activeTrace(trace)) t->printf("set register %d = %d\n", selected, value);
}

uint8_t Crtc::readRegister() {
  // Slots 12 to 17 are R12 to R17 (12 and 13 swapped between themselves).
  if (selected < 12 || selected > 17) return 0;
  if (type == 1) {
    if (selected < 14) return 0;                 // the start address is write-only on type 1
    if (selected >= 16) lightPenStrobe = false;  // reading the light pen address clears the strobe
  }
  return registers[selected];
}

uint8_t Crtc::readStatus() const {
  return static_cast<uint8_t>((lightPenStrobe ? 0x40 : 0) | (displayEnabled ? 0 : 0x20));
}

void Crtc::beginLine() {
  Trace* const t = activeTrace(trace);

  // VSync length: VSWidth line steps counting the one that started it (0:
  // 16); the type 1 chip always gives 16.
  if (vsyncActive) {
    vsyncCount = (vsyncCount + 1) & 15;
    if (vsyncCount == (type == 1 ? 0 : VSWidth())) vsyncActive = false;
  }

  // Vertical adjust: VAdj extra lines after the last row.
  if (inVAdj) {
    if (SC == VAdj()) {
      inVAdj = false;
      VC = 0;
      SC = 0;
      RA = 0;
      if (t) t->printf("reset VC\n");
    } else {
      SC = (SC + 1) & 0x1F;
    }
  }

  // Start of a character row.
  if (RA == 0) {
    if (VC != 0) {
      if (HTotal() >= HDisp()) MAaddr = (MAaddr + HDisp()) & 0x3FFF;
      if (t) t->printf(" update MAaddr = %X\n", MAaddr);
    } else {
      displayEnabled = true;
      MAaddr = MAstartAddr();
      if (t) t->printf("begin VDisp, latch MAaddr = %X\n", MAaddr);
    }
    if (VC == VDisp()) {
      displayEnabled = false;
      if (t) t->printf("end VDisp\n");
    }
    if (VC == VSPos()) {
      vsyncActive = true;
      vsyncCount = 0;
      endOfFrame = true;
      if (t) t->printf("end VDU\n");
    }
  }
}

void Crtc::advanceCounters() {
  if (RA == MaxRAaddr()) {
    RA = 0;
    if (VC == VTotal()) inVAdj = true;
    VC = (VC + 1) & 0x7F;
  } else {
    RA = (RA + 1) & 0x1F;
  }
}

void Crtc::endLine() {
  ++vduLine;
  if (vduLine > maxLines - 1) {
    endOfFrame = true;
    if (Trace* t = activeTrace(trace)) t->printf("artificial end VDU\n");
  }
}
