#include <cstring>

#include "chips/asic.h"
#include "frontend/files/log.h"
#include "frontend/host/startup_check.h"
#include "frontend/host/host.h"
#include "frontend/video/renderer.h"

// ---------------------------------------------------------------------------
// The renderer

const uint8_t Renderer::palette[32][3] = {
    {32, 32, 32}, {32, 32, 32}, {0, 63, 32}, {63, 63, 32}, {0, 0, 32}, {63, 0, 32}, {0, 32, 32}, {63, 32, 32},
    {63, 0, 32},  {63, 63, 32}, {63, 63, 0}, {63, 63, 63}, {63, 0, 0}, {63, 0, 63}, {63, 32, 0}, {63, 32, 63},
    {0, 0, 32},   {0, 63, 32},  {0, 63, 0},  {0, 63, 63},  {0, 0, 0},  {0, 0, 63},  {0, 32, 0},  {0, 32, 63},
    {32, 0, 32},  {32, 63, 32}, {32, 63, 0}, {32, 63, 63}, {32, 0, 0}, {32, 0, 63}, {32, 32, 0}, {32, 32, 63},
};

uint8_t Renderer::mode0Pens[256][2];
uint8_t Renderer::mode1Pens[256][4];

namespace {

constexpr int screenStartLine = Renderer::firstScreenLine;

// The multiplication copies the byte into all four: 0x14 gives 0x14141414, so 2 or 4 pixels can be
// copied at once.
uint32_t replicate(uint8_t colour) { return colour * 0x01010101u; }

// The bit pattern of each pen in a byte's leftmost pixel.
constexpr uint8_t mode0Patterns[16] = {0x00, 0x80, 0x08, 0x88, 0x20, 0xA0, 0x28, 0xA8,
                                       0x02, 0x82, 0x0A, 0x8A, 0x22, 0xA2, 0x2A, 0xAA};
constexpr uint8_t mode1Patterns[4] = {0x00, 0x80, 0x08, 0x88};

// Shifts pixel k to the leftmost place and looks its bits up among the patterns. In mode 0, byte
// 0x40 gives pen 0 for k = 0 and, shifted to 0x80, pen 1 for k = 1.
void buildDecodeTables() {
  for (int b = 0; b < 256; ++b) {
    for (int k = 0; k < 2; ++k)
      for (uint8_t pen = 0; pen < 16; ++pen)
        if (((b << k) & 0xAA) == mode0Patterns[pen]) Renderer::mode0Pens[b][k] = pen;
    for (int k = 0; k < 4; ++k)
      for (uint8_t pen = 0; pen < 4; ++pen)
        if (((b << k) & 0x88) == mode1Patterns[pen]) Renderer::mode1Pens[b][k] = pen;
  }
}

// Mode 2: for each byte, 0xFF in the bytes of the pixels that show pen 1.
struct Mode2Masks {
  uint64_t mask[256];
  // Byte 0x80 sets only the lowest eight bits of its mask, which a little-endian machine stores
  // first, as the leftmost pixel.
  constexpr Mode2Masks() : mask() {
    for (int b = 0; b < 256; ++b)
      for (int k = 0; k < 8; ++k)
        if (b & (0x80 >> k)) mask[b] |= uint64_t{0xFF} << (8 * k);
  }
};
constexpr Mode2Masks mode2 = {};

}  // namespace

// 255 lies outside the 32 hardware colours, so no real border colour matches a stale row.
void Renderer::staleRows() { std::memset(rowCache, stale, sizeof rowCache); }

void Renderer::setCallbacks(DisplayList& displayList) {
  list = &displayList;
  displayList.overflowSink = [](void* self) {
    Renderer* renderer = static_cast<Renderer*>(self);
    renderer->mustDraw = true;  // the list holds only the frame's end now
    renderer->present(false, false);
    renderer->mustDraw = true;
  };
  displayList.overflowContext = this;
}

void Renderer::attach(DisplayList& displayList, const uint8_t inks[17], uint8_t screenMode) {
  setCallbacks(displayList);
  for (int p = 0; p < 16; ++p) penColours[p] = replicate(inks[p]);
  borderColour = replicate(inks[16]);
  mode = screenMode;
  mustDraw = true;
  if (plusMode) {
    // Back to the 32 hardware colours alone: the host's other entries are
    // cleared, as a classic picture's file has them.
    plusMode = false;
    for (int k = 0; k < hostPlusCount; ++k) host.setColourLevels(firstPlusIndex + k, 0, 0, 0);
    hostPlusCount = 0;
    std::memset(plusColours, 0, sizeof plusColours);
  }
}

void Renderer::attachPlus(DisplayList& displayList, const uint16_t colours[32], uint8_t screenMode) {
  setCallbacks(displayList);
  plusMode = true;
  for (int e = 0; e < 32; ++e) plusColours[e] = colours[e] & 0xFFF;
  mode = screenMode;
  mustDraw = true;
}

void Renderer::enterPlusMode() {
  // The classic pens as the ASIC takes them over: their 12-bit values.
  plusMode = true;
  for (int p = 0; p < 16; ++p) plusColours[p] = Asic::hardwareColour12(static_cast<uint8_t>(penColours[p]));
  plusColours[Asic::borderEntry] = Asic::hardwareColour12(static_cast<uint8_t>(borderColour));
  for (int e = Asic::borderEntry + 1; e < 32; ++e) plusColours[e] = 0;
  startPlusFrame();
}

uint8_t Renderer::plusIndex(uint16_t colour) {
  colour &= 0xFFF;
  uint8_t& slot = plusSlot[colour];
  if (slot) return slot;
  if (plusGivenCount < plusIndexes) {
    plusGiven[plusGivenCount] = colour;
    slot = static_cast<uint8_t>(firstPlusIndex + plusGivenCount++);
    return slot;
  }
  // Every entry is given: the nearest colour among them (the first of
  // equals), which this colour keeps for the rest of the frame.
  int best = 0, bestDistance = 1 << 30;
  for (int k = 0; k < plusIndexes; ++k) {
    int distance = 0;
    for (int shift = 0; shift < 12; shift += 4) {
      const int d = ((colour >> shift) & 15) - ((plusGiven[k] >> shift) & 15);
      distance += d * d;
    }
    if (distance < bestDistance) {
      bestDistance = distance;
      best = k;
    }
  }
  slot = static_cast<uint8_t>(firstPlusIndex + best);
  return slot;
}

void Renderer::startPlusFrame() {
  // Entries are given afresh to each drawn frame, its 32 starting colours
  // first in the order of the palette.
  std::memset(plusSlot, 0, sizeof plusSlot);
  plusGivenCount = 0;
  for (int e = 0; e < 32; ++e) plusIndex(plusColours[e]);
  for (int p = 0; p < 16; ++p) penColours[p] = replicate(plusIndex(plusColours[p]));
  borderColour = replicate(plusIndex(plusColours[Asic::borderEntry]));
}

void Renderer::setHostPlusColours() {
  // 0xGRB, each 4-bit level v shown as 17 v (0x0 -> 0, 0xF -> 255).
  for (int k = 0; k < plusGivenCount; ++k) {
    const uint16_t c = plusGiven[k];
    if (k < hostPlusCount && hostPlus[k] == c) continue;
    host.setColourLevels(firstPlusIndex + k, static_cast<uint8_t>(17 * ((c >> 4) & 15)),
                         static_cast<uint8_t>(17 * ((c >> 8) & 15)), static_cast<uint8_t>(17 * (c & 15)));
    hostPlus[k] = c;
  }
  if (plusGivenCount > hostPlusCount) hostPlusCount = plusGivenCount;
}

void Renderer::init(DisplayList& displayList) {
  setCallbacks(displayList);
  buildDecodeTables();
  // The pen colour table lives in the object; there is nothing to allocate.
  if (!host.setGraphicsMode()) startupFailure(host, "video", 170, "!set_gfx_mode(GFX_AUTODETECT, 800, 600, 0, 0)");
  for (int c = 0; c < 32; ++c) host.setColour(c, palette[c][0], palette[c][1], palette[c][2]);
  for (int k = 0; k < rows; ++k) {
    rowLines[k][0] = host.screenLine(screenStartLine + 2 * k);
    rowLines[k][1] = host.screenLine(screenStartLine + 2 * k + 1);
  }
  displayList.writeIndex = 0;
  displayList.words[0] = DisplayList::endOfList;
  displayList.lineCounter = 0;
  clearPending = false;
  scanlines = false;
  redraw();
  Log::line("VIDEO: initialized");
}

void Renderer::shutdown() {
  if (!host.setTextMode()) startupFailure(host, "video", 207, "!set_gfx_mode(GFX_TEXT, 0, 0, 0, 0)");
}

void Renderer::redraw() {
  host.clearScreen(black);
  // The clear wiped the borders and the picture: without this and mustDraw, cached borders would
  // stay black and an identical list would not be drawn.
  staleRows();
  mustDraw = true;
  present(true, true);
}

void Renderer::toggleScanlines() {
  scanlines = !scanlines;
  // The second lines are cleared by present() at the next drawn frame, not here.
  clearPending = true;
}

void Renderer::redrawLastFrame() {
  for (int p = 0; p < 16; ++p) penColours[p] = lastFrameStart.pens[p];
  borderColour = lastFrameStart.border;
  mode = lastFrameStart.mode;
  plusMode = lastFrameStart.plusMode;
  std::memcpy(plusColours, lastFrameStart.plus, sizeof plusColours);
  redraw();
}

void Renderer::saveStart(ColourState& state) const {
  state = {};
  // A Plus frame starts from its 12-bit colours; the entries its pens had
  // in the last frame say nothing of this one.
  if (!plusMode) {
    for (int p = 0; p < 16; ++p) state.pens[p] = penColours[p];
    state.border = borderColour;
  }
  std::memcpy(state.plus, plusColours, sizeof state.plus);
  state.mode = mode;
  state.plusMode = plusMode;
}

void Renderer::present(bool draw, bool drawBorders) {
  saveStart(lastFrameStart);
  lastFrameDrawn = draw;

  if (draw && clearPending) {
    clearPending = false;
    for (int k = 0; k < rows; ++k) std::memset(rowLines[k][1], black, screenWidth);
    staleRows();
    mustDraw = true;
  }
  // (sameAsLastDrawn also takes this frame as the one drawn last.)
  if (draw && sameAsLastDrawn() && !mustDraw) {
    // The picture on the screen is this frame's already.
    ++framesUnchanged;
    walk(false, drawBorders);
    return;
  }
  walk(draw, drawBorders);
  if (draw) {
    if (plusMode) setHostPlusColours();
    host.present();
    ++framesPresented;
    mustDraw = false;
  }
}

bool Renderer::sameAsLastDrawn() {
  if (!list) return false;
  const uint16_t* words = list->words;
  // The length the list was terminated with: a data or Plus word may hold
  // FFFF too.
  std::size_t n = list->length < DisplayList::capacity ? list->length : 0;
  if (words[n] != DisplayList::endOfList)
    for (n = 0; n < DisplayList::capacity && words[n] != DisplayList::endOfList;) ++n;
  const bool same = n == drawnWords.size() && std::memcmp(&drawnStart, &lastFrameStart, sizeof drawnStart) == 0 &&
                    (n == 0 || std::memcmp(words, drawnWords.data(), n * sizeof words[0]) == 0);
  if (!same) {
    drawnWords.assign(words, words + n);
    drawnStart = lastFrameStart;
  }
  return same;
}

void Renderer::drawBytes(uint8_t* out, const uint16_t* data, int bytes) const {
  for (int i = 0; i < bytes; ++i, out += 8) {
    // The low byte of a word comes first: 0x1234 shows 0x34, then 0x12.
    const uint8_t b = static_cast<uint8_t>(i & 1 ? data[i >> 1] >> 8 : data[i >> 1]);
    switch (mode) {
      case 1:
        for (int k = 0; k < 4; ++k) std::memcpy(out + 2 * k, &penColours[mode1Pens[b][k]], 2);
        break;
      case 2: {
        // Pen 0 where the bit is clear, pen 1 where it is set.
        const uint64_t pen0 = uint64_t{penColours[0]} * 0x0000000100000001ull;
        const uint64_t pen1 = uint64_t{penColours[1]} * 0x0000000100000001ull;
        // Where the mask is 0xFF the two XORs leave pen 1, elsewhere pen 0: for colours 4 and 11,
        // 4 ^ (4 ^ 11) = 11.
        const uint64_t pixels = pen0 ^ ((pen0 ^ pen1) & mode2.mask[b]);
        std::memcpy(out, &pixels, 8);
        break;
      }
      default:
        std::memcpy(out, &penColours[mode0Pens[b][0]], 4);
        std::memcpy(out + 4, &penColours[mode0Pens[b][1]], 4);
        break;
    }
  }
}

// A data run of a Plus row, shifted right by the soft scroll: the gap at
// the displayed characters' start shows the border, and nothing passes
// their end (the right border hides it). Only the first of the row's two
// lines is drawn here; the row's end copies it.
void Renderer::drawPlusData(int row, int x, const uint16_t* data, int n) {
  const int delay = plusRecord[0] & 15;
  const int left = 8 * (plusRecord[2] & 0xFF);
  int end = 8 * (plusRecord[2] >> 8);
  if (end > screenWidth) end = screenWidth;
  uint8_t* line = rowLines[row][0];
  if (x == left) {
    plusEdge = static_cast<uint8_t>(borderColour);
    const int gap = x + delay < end ? delay : end - x;
    if (gap > 0) std::memset(line + x, plusEdge, static_cast<std::size_t>(gap));
  }
  const int to = x + delay;
  if (to >= end) return;
  int visible = 16 * n;
  if (to + visible > end) visible = end - to;
  drawBytes(plusScratch, data, (visible + 7) / 8);
  std::memcpy(line + to, plusScratch, static_cast<std::size_t>(visible));
}

// The end of a Plus row: its sprites over the displayed characters, the
// highest number first so that sprite 0 lies on top; each pixel is X factor
// PC pixels wide, and pixel value v shows palette entry 16 + v (0 is
// transparent). Then the extended border over the first character.
void Renderer::finishPlusRow(int row) {
  const uint16_t* record = plusRecord;
  const int left = 8 * (record[2] & 0xFF);
  int end = 8 * (record[2] >> 8);
  if (end > screenWidth) end = screenWidth;
  if (left >= end) return;
  uint8_t* line = rowLines[row][0];
  const int origin = 8 * static_cast<int16_t>(record[1]);
  uint8_t spriteColours[16];
  const int count = record[0] >> 8;
  if (count > 0)
    for (int v = 1; v < 16; ++v) spriteColours[v] = plusIndex(plusColours[Asic::borderEntry + v]);
  for (int k = count - 1; k >= 0; --k) {
    const uint16_t* sprite = record + DisplayList::plusLineHeader + DisplayList::plusSpriteWords * k;
    const int factor = sprite[0] >> 8;
    const int from = origin + static_cast<int16_t>(sprite[1]);
    for (int p = 0; p < 16; ++p) {
      const int v = (sprite[2 + p / 4] >> (4 * (p & 3))) & 15;
      if (v == 0) continue;
      int a = from + p * factor, b = a + factor;
      if (a < left) a = left;
      if (b > end) b = end;
      if (a < b) std::memset(line + a, spriteColours[v], static_cast<std::size_t>(b - a));
    }
  }
  if (record[0] & 0x80) {
    const int w = left + 16 < end ? 16 : end - left;
    std::memset(line + left, plusEdge, static_cast<std::size_t>(w));
  }
  if (!scanlines) std::memcpy(rowLines[row][1] + left, line + left, static_cast<std::size_t>(end - left));
}

void Renderer::walk(bool draw, bool drawBorders) {
  if (!list) return;
  const uint16_t* words = list->words;
  const std::size_t size = DisplayList::capacity;
  int row = 0;
  int x = 0;  // PC pixel of the row
  bool drawing = draw && rows > 0;
  bool mixedRow = false;  // the border colour changed part way along the row
  plusRecord = nullptr;
  if (plusMode && draw) startPlusFrame();

  for (std::size_t i = 0; i < size;) {
    const uint16_t word = words[i++];
    if (word == DisplayList::endOfList) break;
    const uint8_t low = word & 0xFF;
    switch (word >> 8) {
      case 0x00: {
        if (low == 0) {
          // Line end. A row whose border colour changed part way shows
          // two colours: no one colour stands for it.
          if (plusRecord) {
            if (drawing) finishPlusRow(row);
            plusRecord = nullptr;
          }
          if (drawing && drawBorders) rowCache[row] = mixedRow ? stale : lastFill;
          mixedRow = false;
          if (row < rows) ++row;
          if (row >= rows) drawing = false;
          x = 0;
          break;
        }
        // Data run of `low` words.
        const int n = low;
        if (i + n > size) return;  // cannot happen in a list that was recorded
        if (plusRecord) {
          if (drawing) drawPlusData(row, x, words + i, n);
        } else if (drawing && x < screenWidth) {
          int bytes = 2 * n;
          if (x + 8 * bytes > screenWidth) bytes = (screenWidth - x) / 8;
          drawBytes(rowLines[row][0] + x, words + i, bytes);
          if (!scanlines) std::memcpy(rowLines[row][1] + x, rowLines[row][0] + x, static_cast<std::size_t>(8 * bytes));
        }
        x += 16 * n;
        i += n;
        break;
      }
      case 0x10:
        borderColour = replicate(low);
        mixedRow |= x > 0;
        break;
      case 0x40:
      case 0x41:
      case 0x42:
      case 0x43:
      case 0x44:
      case 0x45:
      case 0x46:
      case 0x47:
      case 0x48:
      case 0x49:
      case 0x4A:
      case 0x4B:
      case 0x4C:
      case 0x4D:
      case 0x4E:
      case 0x4F: penColours[(word >> 8) & 15] = replicate(low); break;
      case 0x80: mode = low; break;
      case 0xA0: {
        // A Plus palette entry and, in the next word, its 12-bit colour.
        if (i >= size) return;
        const uint16_t colour = words[i++] & 0xFFF;
        if (!plusMode) enterPlusMode();
        const int entry = low & 31;
        plusColours[entry] = colour;
        if (draw) {
          const uint8_t index = plusIndex(colour);
          if (entry < 16) {
            penColours[entry] = replicate(index);
          } else if (entry == Asic::borderEntry) {
            borderColour = replicate(index);
            mixedRow |= x > 0;
          }
        } else if (entry == Asic::borderEntry) {
          mixedRow |= x > 0;
        }
        break;
      }
      case 0xC0:
        // A Plus row's line record: kept for its data runs and its end.
        if (i + low > size) return;
        plusRecord = words + i;
        i += low;
        break;
      case 0x20:
      case 0x30:
      case 0x60:
      case 0x70: {
        const uint8_t colour = (word & 0x4000) ? black : static_cast<uint8_t>(borderColour);
        const int width = 8 * low;  // half-columns of 8 pixels
        if (word & 0x1000) {
          // Unchanged layout: nothing to paint if the row already shows this colour.
          lastFill = colour;
          if (colour == rowCache[row]) {
            x += width;
            break;
          }
        }
        if (drawing && drawBorders) {
          lastFill = colour;
          if (x < screenWidth) {
            const int w = x + width > screenWidth ? screenWidth - x : width;
            std::memset(rowLines[row][0] + x, colour, static_cast<std::size_t>(w));
            if (!scanlines) std::memset(rowLines[row][1] + x, colour, static_cast<std::size_t>(w));
          }
        } else {
          rowCache[row] = stale;
        }
        x += width;
        break;
      }
      default: break;  // never recorded
    }
  }
}
