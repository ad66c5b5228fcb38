#include "chips/crtc.h"

#include <cstdlib>

#include "frontend/log.h"
#include "chips/gate_array.h"
#include "frontend/renderer.h"

Crtc crtc;

namespace {

// ZUNO_TRACE=<line budget>: a plain decimal number turns the trace on.
bool parseTraceBudget(uint32_t& budget) {
  const char* text = std::getenv("ZUNO_TRACE");
  if (!text || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (*end != '\0') return false;
  budget = static_cast<uint32_t>(value > 0xFFFFFFFFull ? 0xFFFFFFFFull : value);
  return true;
}

}  // namespace

bool Crtc::traceRequested() {
  uint32_t budget = 0;
  return parseTraceBudget(budget);
}

uint32_t Crtc::requestedTraceBudget() {
  uint32_t budget = 0;
  return parseTraceBudget(budget) ? budget : 0;
}

void Crtc::selectRegister(uint8_t value) {
  selected = value & 0x1F;
  // R12 and R13 live in each other's slot.
  if (selected == 12) selected = 13;
  else if (selected == 13) selected = 12;
}

void Crtc::writeRegister(uint8_t value) {
  registers[selected] = value;
  if (trace) Log::printf("set register %d = %d\n", selected, value);
}

uint8_t Crtc::readRegister() { return registers[selected]; }

void Crtc::lineStep() {
  // 1. The Gate Array's interrupt counter sees VSync as the last step left it.
  gateArray.lineTick();

  // 2. VSync length: VSWidth line steps counting the one that started it.
  if (vsyncActive) {
    vsyncCount = (vsyncCount + 1) & 15;
    if (vsyncCount == VSWidth()) vsyncActive = false;
  }

  // 3. Vertical adjust: VAdj extra lines after the last row.
  if (inVAdj) {
    if (SC == VAdj()) {
      inVAdj = false;
      VC = 0;
      SC = 0;
      RA = 0;
      if (trace) Log::printf("reset VC\n");
    } else {
      SC = (SC + 1) & 0x1F;
    }
  }

  // 4. Start of a character row.
  if (RA == 0) {
    if (VC != 0) {
      if (HTotal() >= HDisp()) MAaddr = (MAaddr + HDisp()) & 0x3FFF;
      if (trace) Log::printf(" update MAaddr = %X\n", MAaddr);
    } else {
      displayEnabled = true;
      MAaddr = MAstartAddr();
      if (trace) Log::printf("begin VDisp, latch MAaddr = %X\n", MAaddr);
    }
    if (VC == VDisp()) {
      displayEnabled = false;
      if (trace) Log::printf("end VDisp\n");
    }
    if (VC == VSPos()) {
      vsyncActive = true;
      vsyncCount = 0;
      endOfFrame = true;
      if (trace) Log::printf("end VDU\n");
    }
  }

  // 5. The trace's summary of the line.
  if (trace) {
    Log::printfNoFlush("  VDU line %d : VC = %d, RA = %d, SC = %d, GAcnt = %d, irq = %d",
                       static_cast<int>(vduLine), VC, RA, SC, gateArray.GAcnt,
                       static_cast<int8_t>(gateArray.irq));
    Log::printf(vsyncActive ? ", VSync\n" : "\n");
  }

  // 6. What the line shows.
  layoutLine();

  // 7. Advance the raster and row counters.
  if (RA == MaxRAaddr()) {
    RA = 0;
    if (VC == VTotal()) inVAdj = true;
    VC = (VC + 1) & 0x7F;
  } else {
    RA = (RA + 1) & 0x1F;
  }

  // 8-9. Close the line; a frame without VSync ends after 350 lines.
  displayList.recordLineEnd();
  ++vduLine;
  if (vduLine > maxLines - 1) {
    endOfFrame = true;
    if (trace) Log::printf("artificial end VDU\n");
  }

  // 10. The trace switches itself off when its budget runs out.
  if (trace && --traceBudget == 0) trace = false;
}

void Crtc::layoutLine() {
  // vduLine stays below 350 within a frame; the bound only guards the table.
  LineLayout& entry = lineLayout[vduLine < maxLines ? vduLine : maxLines - 1];

  if (!displayEnabled || vsyncActive || HDisp() == 0) {
    displayList.recordBorderRun(columns, entry.left == columns);
    entry.left = columns;
    return;
  }

  // The right edge of the displayed characters stands HSPos - HDisp - 1
  // columns from the right edge of the PC line; what does not fit on the
  // left is cut off there.
  int right = HSPos() - HDisp() - 1;
  int width = HDisp();
  if (right < 0) {
    width = HSPos() - 1;
    right = 0;
  } else if (right > columns) {
    right = columns;
    width = 0;
  }
  if (width < 0) width = 0;
  int skip = 0;
  int left = 0;
  if (width > columns - right) {
    skip = width + right - columns;
    width = columns - right;
  } else {
    left = columns - width - right;
  }

  // Page in bits 15-14, raster line in 13-11, character in 10-1.
  const uint16_t address = static_cast<uint16_t>(((MAaddr & 0x3000) << 2) | ((RA & 7) << 11) |
                                                 (((MAaddr + skip) & 0x3FF) << 1));
  const bool nextPage = (MAaddr & 0x0C00) == 0x0C00;

  displayList.recordBorderRun(left, entry.left == left);
  displayList.recordDataRun(address, width, nextPage);
  displayList.recordBorderRun(right, entry.leftPlusData == left + width && entry.right == right);
  entry.left = static_cast<uint8_t>(left);
  entry.leftPlusData = static_cast<uint8_t>(left + width);
  entry.right = static_cast<uint8_t>(right);
}

void Crtc::frameEnd() {
  // Lines after the frame's end are black, not border-coloured.
  for (; vduLine < maxLines; ++vduLine) {
    LineLayout& entry = lineLayout[vduLine];
    displayList.recordBlackRun(columns, entry.left == columns);
    entry.left = columns;
    displayList.recordLineEnd();
  }
  displayList.terminate();
  vduLine = 0;
}
