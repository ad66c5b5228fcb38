#include "machine/display_list.h"

void DisplayList::guardOverflow() {
  // Only an extreme number of colour and mode changes can fill the list: the
  // part recorded so far is presented without drawing (its colour and mode
  // words take effect) and recording starts again at index 0.
  if (writeIndex > overflowIndex) {
    terminate();
    if (overflowSink) overflowSink(overflowContext);
  }
}

void DisplayList::recordLineEnd() {
  ++lineCounter;
  if (!inWindow()) return;
  append(0x0000);
  guardOverflow();
}

void DisplayList::recordRun(uint16_t changedCode, int columns, bool unchanged) {
  if (columns <= 0 || !inWindow()) return;
  if (columns > 255) columns = 255;
  append(static_cast<uint16_t>(changedCode + (unchanged ? 0x1000 : 0) + columns));
  guardOverflow();
}

void DisplayList::recordBorderRun(int columns, bool unchanged) { recordRun(0x2000, columns, unchanged); }

void DisplayList::recordBlackRun(int columns, bool unchanged) { recordRun(0x6000, columns, unchanged); }

void DisplayList::recordDataRun(const uint8_t* ram, uint16_t address, int characters, bool nextPage) {
  if (characters <= 0 || !inWindow()) return;
  if (characters > 0x400) characters = 0x400;  // a line has at most 50; this only guards
  append(static_cast<uint16_t>(characters));

  // The video reads the base 64 KB whatever the memory configuration. A line
  // that runs past the end of its 2 KB block continues at the block's start,
  // or with nextPage at the same raster line's block 16 KB further on; for the
  // last page that is the RAM just past the first 64 KB.
  const std::size_t start = address;
  const int c = (address >> 1) & 0x3FF;
  const std::size_t first = c + characters <= 0x400 ? characters : 0x400 - c;
  std::size_t from = start;
  for (std::size_t k = 0; k < static_cast<std::size_t>(characters); ++k) {
    if (k == first) from = nextPage ? start + 2 * first + 0x3800 : start + 2 * first - 0x800;
    const uint8_t low = ram ? ram[from] : 0;
    const uint8_t high = ram ? ram[from + 1] : 0;
    append(static_cast<uint16_t>(low | high << 8));
    from += 2;
  }
  guardOverflow();
}

void DisplayList::recordPenColour(int pen, int colour) {
  append(static_cast<uint16_t>(0x4000 + ((pen & 15) << 8) + (colour & 0xFF)));
  guardOverflow();
}

void DisplayList::recordBorderColour(int colour) {
  append(static_cast<uint16_t>(0x1000 + (colour & 0xFF)));
  guardOverflow();
}

void DisplayList::recordMode(int mode) {
  append(static_cast<uint16_t>(0x8000 + (mode & 0xFF)));
  guardOverflow();
}

void DisplayList::terminate() {
  words[writeIndex] = endOfList;
  writeIndex = 0;
  lineCounter = 0;
}

void DisplayList::recordLine(const Crtc& crtc, const uint8_t* ram) {
  // vduLine stays below 350 within a frame; the bound only guards the table.
  const uint32_t vduLine = crtc.vduLine;
  LineLayout& entry = lineLayout[vduLine < layoutLines ? vduLine : layoutLines - 1];

  if (!crtc.displayEnabled || crtc.vsyncActive || crtc.HDisp() == 0) {
    recordBorderRun(columns, entry.left == columns);
    entry.left = columns;
    return;
  }

  int right = crtc.HSPos() - crtc.HDisp() - 1;
  int width = crtc.HDisp();
  if (right < 0) {
    width = crtc.HSPos() - 1;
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
  const uint16_t MAaddr = crtc.MAaddr;
  const uint16_t address = static_cast<uint16_t>(((MAaddr & 0x3000) << 2) | ((crtc.RA & 7) << 11) |
                                                 (((MAaddr + skip) & 0x3FF) << 1));
  const bool nextPage = (MAaddr & 0x0C00) == 0x0C00;

  recordBorderRun(left, entry.left == left);
  recordDataRun(ram, address, width, nextPage);
  recordBorderRun(right, entry.leftPlusData == left + width && entry.right == right);
  entry.left = static_cast<uint8_t>(left);
  entry.leftPlusData = static_cast<uint8_t>(left + width);
  entry.right = static_cast<uint8_t>(right);
}

void DisplayList::recordFrameEnd(uint32_t vduLine) {
  // Lines after the frame's end are black, not border-coloured.
  for (; vduLine < static_cast<uint32_t>(layoutLines); ++vduLine) {
    LineLayout& entry = lineLayout[vduLine];
    recordBlackRun(columns, entry.left == columns);
    entry.left = columns;
    recordLineEnd();
  }
  terminate();
}
