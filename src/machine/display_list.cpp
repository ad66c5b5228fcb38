#include "machine/display_list.h"

#include <bit>

#include "chips/asic.h"

static_assert(std::endian::native == std::endian::little, "a data word holds its first byte in the low half");

void DisplayList::flushOverflow() {
  // Only an extreme number of colour and mode changes can fill the list: the
  // part recorded so far is presented without drawing (its colour and mode
  // words take effect) and recording starts again at index 0.
  terminate();
  if (overflowSink) overflowSink(overflowContext);
}

void DisplayList::recordLineEnd() {
  ++lineCounter;
  if (!inWindow()) return;
  append(0x0000);
  guardOverflow();
}

void DisplayList::recordRun(uint16_t changedCode, int halfColumns, bool unchanged) {
  if (halfColumns <= 0 || !inWindow()) return;
  if (halfColumns > 255) halfColumns = 255;
  append(static_cast<uint16_t>(changedCode + (unchanged ? 0x1000 : 0) + halfColumns));
  guardOverflow();
}

void DisplayList::recordBorderRun(int halfColumns, bool unchanged) { recordRun(0x2000, halfColumns, unchanged); }

void DisplayList::recordBlackRun(int halfColumns, bool unchanged) { recordRun(0x6000, halfColumns, unchanged); }

void DisplayList::recordDataRun(const uint8_t* ram, uint16_t address, int characters, bool nextPage) {
  if (characters <= 0 || !inWindow()) return;
  if (characters > 255) characters = 255;  // a line has at most 50; this only guards the word
  append(static_cast<uint16_t>(characters));

  // The video reads the base 64 KB whatever the memory configuration. A line
  // that runs past the end of its 2 KB block continues at the block's start,
  // or with nextPage at the same raster line's block 16 KB further on; for the
  // last page that is the RAM just past the first 64 KB. Two bytes make a
  // word, the first in the low half: the host's own order.
  const std::size_t n = static_cast<std::size_t>(characters);
  const std::size_t c = (address >> 1) & 0x3FF;
  const std::size_t first = c + n <= 0x400 ? n : 0x400 - c;
  uint16_t* out = words + writeIndex;
  if (ram) {
    std::memcpy(out, ram + address, 2 * first);
    const std::size_t rest = address + 2 * first;
    if (first < n) std::memcpy(out + first, ram + (nextPage ? rest + 0x3800 : rest - 0x800), 2 * (n - first));
  } else {
    std::memset(out, 0, 2 * n);
  }
  writeIndex += static_cast<uint32_t>(n);
  guardOverflow();
}

void DisplayList::recordMode(int mode, bool afterNextRow) {
  const uint16_t word = static_cast<uint16_t>(0x8000 + (mode & 0xFF));
  if (afterNextRow && pendingCount < pendingCapacity) {
    pending[pendingCount++] = {rowWidth, word, 0, false};
    return;
  }
  append(word);
  guardOverflow();
}

void DisplayList::terminate() {
  words[writeIndex] = endOfList;
  length = writeIndex;
  writeIndex = 0;
  lineCounter = 0;
  rowOpen = false;
}

// Puts a word at half-column x of the open row: after the words already at
// that place (they came earlier), splitting the run that x falls inside. A
// run the word does not act on is not split: a pen word inside a border run
// and a border word inside a data run go after the run, which shows the same.
// Changes come in the order of their places, so the search starts where the
// last one went.
template <uint32_t N>
void DisplayList::insertInRow(int32_t x, uint16_t word, bool border, uint16_t second) {
  constexpr uint32_t n = N;
  uint32_t i = rowStart;
  int32_t pos = 0;
  if (x >= rowCursorFrom) {
    i = rowCursor;
    pos = rowCursorPos;
  }
  while (i < writeIndex && words[i] != 0x0000) {
    const uint16_t w = words[i];
    const int32_t count = w & 0xFF;
    const unsigned kind = w >> 8;
    if (kind == 0x00) {
      // A data run of count characters: split between two of them.
      if (x <= pos) break;
      if (!border && x < pos + 2 * count) {
        const int32_t before = (x - pos) / 2;
        if (before == 0) break;
        const uint32_t at = i + 1 + static_cast<uint32_t>(before);
        makeRoom(at, n + 1);
        words[i] = static_cast<uint16_t>(before);
        words[at] = word;
        if constexpr (N == 2) words[at + 1] = second;
        words[at + n] = static_cast<uint16_t>(count - before);
        setCursor(at + n, pos + 2 * before, x);
        guardOverflow();
        return;
      }
      pos += 2 * count;
      i += 1 + static_cast<uint32_t>(count);
    } else if ((kind & 0xAF) == 0x20) {
      // A border or black run of count half-columns.
      if (x <= pos) break;
      if (border && x < pos + count) {
        makeRoom(i + 1, n + 1);
        words[i] = static_cast<uint16_t>((w & 0xFF00) | (x - pos));
        words[i + 1] = word;
        if constexpr (N == 2) words[i + 2] = second;
        words[i + 1 + n] = static_cast<uint16_t>((w & 0xFF00) | (pos + count - x));
        setCursor(i + 1 + n, x, x);
        guardOverflow();
        return;
      }
      pos += count;
      ++i;
    } else if (kind == 0xC0) {
      i += 1 + static_cast<uint32_t>(count);  // a Plus line record: its words are no runs
    } else {
      // A colour or mode word: the new one goes after it. A Plus colour
      // keeps its value word with it.
      i += kind == 0xA0 ? 2 : 1;
    }
  }
  makeRoom(i, n);
  words[i] = word;
  if constexpr (N == 2) words[i + 1] = second;
  setCursor(i + n, pos, x);
  guardOverflow();
}

template void DisplayList::insertInRow<1>(int32_t, uint16_t, bool, uint16_t);

void DisplayList::recordChange(uint16_t word, uint16_t second, int unit, bool border) {
  int32_t x = 2 * unit - rowOrigin;
  if (x >= rowWidth) {
    x -= 2 * rowUnits;
    if (x > 0 && pendingCount < pendingCapacity) {
      pending[pendingCount++] = {x, word, second, border};
      return;
    }
  } else if (rowOpen) {
    insertInRow<2>(x, word, border, second);
    return;
  }
  append(word);
  append(second);
  guardOverflow();
}

void DisplayList::flushPending() {
  if (pendingCount == 0) return;
  for (int k = 0; k < pendingCount; ++k) {
    if (rowOpen) {
      if (pending[k].second) insertInRow<2>(pending[k].x, pending[k].word, pending[k].border, pending[k].second);
      else insertInRow(pending[k].x, pending[k].word, pending[k].border);
    } else {
      append(pending[k].word);
      if (pending[k].second) append(pending[k].second);
      guardOverflow();
    }
  }
  pendingCount = 0;
}

template <bool Plus>
void DisplayList::recordLineOf(const Crtc& crtc, const uint8_t* ram, int syncStart, int syncLength,
                               const PlusLine* plus) {
  // The monitor centres the row on the sync it sees; without one the
  // placement stays.
  if (syncLength > 0) syncCentre = 2 * syncStart + syncLength;
  rowOrigin = syncCentre - syncCentreInRow;
  rowUnits = crtc.HTotal() + 1;
  // vduLine stays below 350 within a frame; the bound only guards the table.
  LineLayout& entry =
      lineLayout[crtc.vduLine() < static_cast<uint32_t>(layoutLines) ? crtc.vduLine() : layoutLines - 1];
  rowStart = writeIndex;
  rowOpen = inWindow();
  setCursor(rowStart, 0, 0);

  if (!crtc.displayEnabled() || crtc.vsyncActive() || crtc.HDisp() == 0) {
    recordBorderRun(rowWidth, entry.left == rowWidth);
    entry.left = rowWidth;
    flushPending();
    return;
  }

  // Character c covers half-columns 2c - rowOrigin to 2c - rowOrigin + 2.
  // Characters left of the row are cut off (one cut in half leaves a
  // half-column of border), as are those past its right edge.
  const int32_t first = -rowOrigin;
  const int32_t skip = first < 0 ? (1 - first) / 2 : 0;
  int32_t left = first + 2 * skip;
  if (left > rowWidth) left = rowWidth;
  int32_t width = crtc.HDisp() - skip;
  if (width < 0) width = 0;
  if (left + 2 * width > rowWidth) width = (rowWidth - left) / 2;
  const int32_t right = rowWidth - left - 2 * width;

  // Page in bits 15-14, raster line in 13-11, character in 10-1. A Plus
  // gives the address its split screen and vertical scroll make.
  const uint16_t MAaddr = Plus && plus ? plus->ma : crtc.MAaddr();
  const uint8_t ra = Plus && plus ? plus->ra : crtc.RA();
  const uint16_t address =
      static_cast<uint16_t>(((MAaddr & 0x3000) << 2) | ((ra & 7) << 11) | (((MAaddr + skip) & 0x3FF) << 1));
  const bool nextPage = (MAaddr & 0x0C00) == 0x0C00;

  if constexpr (Plus)
    if (plus && width > 0) recordPlusLine(*plus, left, left + 2 * width);
  recordBorderRun(left, entry.left == left);
  recordDataRun(ram, address, width, nextPage);
  recordBorderRun(right, entry.leftPlusData == left + 2 * width && entry.right == right);
  entry.left = static_cast<uint8_t>(left);
  entry.leftPlusData = static_cast<uint8_t>(left + 2 * width);
  entry.right = static_cast<uint8_t>(right);
  flushPending();
}

template void DisplayList::recordLineOf<false>(const Crtc&, const uint8_t*, int, int, const PlusLine*);
template void DisplayList::recordLineOf<true>(const Crtc&, const uint8_t*, int, int, const PlusLine*);

void DisplayList::recordFrameEnd(uint32_t vduLine) {
  // Changes waiting for a next row take effect from the next frame.
  rowOpen = false;
  flushPending();
  // Lines after the frame's end are black, not border-coloured.
  for (; vduLine < static_cast<uint32_t>(layoutLines); ++vduLine) {
    LineLayout& entry = lineLayout[vduLine];
    recordBlackRun(rowWidth, entry.left == rowWidth);
    entry.left = rowWidth;
    recordLineEnd();
  }
  terminate();
}

void DisplayList::recordPlusColour(int entry, uint16_t colour, int unit) {
  entry &= 31;
  recordChange(static_cast<uint16_t>(plusColourCode + entry), static_cast<uint16_t>(plusColourValue + (colour & 0xFFF)),
               unit, entry == Asic::borderEntry);
}

// The row's Plus line record, before its first run: the soft scroll, the
// extended border, where character 0 and the displayed characters lie, and
// each sprite that shows on the line with its row of pixels. A sprite is
// kept only when its magnified height covers the line and its magnified
// width reaches into the displayed characters.
void DisplayList::recordPlusLine(const PlusLine& plus, int32_t left, int32_t end) {
  if (!inWindow() || !plus.asic) return;
  const Asic& asic = *plus.asic;
  const int32_t origin = -rowOrigin;  // half-column of CRTC character 0
  const uint32_t header = writeIndex;
  writeIndex += 1 + plusLineHeader;
  int sprites = 0;
  if (plus.spriteLine >= 0) {
    for (int s = 0; s < Asic::sprites; ++s) {
      const uint8_t magnification = asic.spriteMagnification(s);
      const int fx = (magnification >> 2) & 3, fy = magnification & 3;
      if (fx == 0 || fy == 0) continue;
      const int32_t yFactor = 1 << (fy - 1), xFactor = 1 << (fx - 1);
      const int32_t y = asic.spriteY(s);
      if (plus.spriteLine < y || plus.spriteLine >= y + 16 * yFactor) continue;
      const int32_t x = asic.spriteX(s);
      const int32_t from = 8 * origin + x;  // PC pixels of the row
      if (from >= 8 * end || from + 16 * xFactor <= 8 * left) continue;
      const uint8_t* pixels = asic.spritePixels(s) + 16 * ((plus.spriteLine - y) / yFactor);
      uint16_t* out = words + writeIndex;
      out[0] = static_cast<uint16_t>(s | xFactor << 8);
      out[1] = static_cast<uint16_t>(x);
      for (int k = 0; k < 4; ++k)
        out[2 + k] = static_cast<uint16_t>((pixels[4 * k] & 15) | (pixels[4 * k + 1] & 15) << 4 |
                                           (pixels[4 * k + 2] & 15) << 8 | (pixels[4 * k + 3] & 15) << 12);
      writeIndex += plusSpriteWords;
      ++sprites;
    }
  }
  words[header] = static_cast<uint16_t>(plusLineCode + plusLineHeader + plusSpriteWords * sprites);
  words[header + 1] = static_cast<uint16_t>((asic.horizontalDelay() & 15) | (asic.extendedBorder() ? 0x80 : 0) |
                                            sprites << 8);
  words[header + 2] = static_cast<uint16_t>(origin);
  words[header + 3] = static_cast<uint16_t>(left | end << 8);
  guardOverflow();
}
