#include "frontend/video/screen_text.h"

#include <cstdint>
#include <cstring>

#include "frontend/video/renderer.h"
#include "machine/cpc.h"

namespace {

constexpr int fontAddress = 0x3800;

// The video byte `index` of a character row starting at ma, raster line ra,
// read as the CRTC addresses it (see Crtc::layoutLine).
uint8_t videoByte(const uint8_t* ram, uint16_t ma, int ra, int index) {
  const int character = (ma & 0x3FF) + index / 2;
  std::size_t address = static_cast<std::size_t>((ma & 0x3000) << 2) + static_cast<std::size_t>((ra & 7) << 11);
  if (character >= 0x400 && (ma & 0x0C00) == 0x0C00) address += 0x4000;
  return ram[address + static_cast<std::size_t>((character & 0x3FF) << 1) + static_cast<std::size_t>(index & 1)];
}

// The pens of the 8 pixels of a cell line starting at `index`.
void cellPens(const uint8_t* ram, uint16_t ma, int ra, int index, int mode, uint8_t pens[8]) {
  switch (mode) {
    case 2: {
      const uint8_t b = videoByte(ram, ma, ra, index);
      for (int k = 0; k < 8; ++k) pens[k] = (b >> (7 - k)) & 1;
      break;
    }
    case 1:
      for (int j = 0; j < 2; ++j) {
        const uint8_t b = videoByte(ram, ma, ra, index + j);
        for (int k = 0; k < 4; ++k) pens[4 * j + k] = Renderer::mode1Pens[b][k];
      }
      break;
    default:
      for (int j = 0; j < 4; ++j) {
        const uint8_t b = videoByte(ram, ma, ra, index + j);
        for (int k = 0; k < 2; ++k) pens[2 * j + k] = Renderer::mode0Pens[b][k];
      }
      break;
  }
}

// The character whose glyph the 8 bytes show, in either polarity; 0 if none.
char matchGlyph(const uint8_t* font, const uint8_t glyph[8]) {
  uint8_t inverse[8];
  for (int r = 0; r < 8; ++r) inverse[r] = static_cast<uint8_t>(~glyph[r]);
  for (int c = 32; c < 127; ++c) {
    const uint8_t* g = font + 8 * c;
    if (std::memcmp(g, glyph, 8) == 0 || std::memcmp(g, inverse, 8) == 0) return static_cast<char>(c);
  }
  return 0;
}

}  // namespace

std::vector<std::string> screenTextLines(const Cpc& cpc, uint8_t screenMode) {
  const Crtc& crtc = cpc.crtc;
  std::vector<std::string> lines;
  const uint8_t* ram = cpc.memory.ram;
  // A CPC Plus has its operating system, and so its font, in cartridge page 0.
  const uint8_t* rom = cpc.plus ? cpc.memory.cartridge : cpc.memory.LRom;
  if (!ram || !rom) return lines;
  const uint8_t* font = rom + fontAddress;

  const int mode = screenMode == 1 || screenMode == 2 ? screenMode : 0;
  const int bytesPerCell = mode == 2 ? 1 : mode == 1 ? 2 : 4;
  const int cells = 2 * crtc.HDisp() / bytesPerCell;
  const int textRows = crtc.VDisp();
  // A row advances MAaddr by HDisp, unless HTotal < HDisp holds it still.
  const int advance = crtc.HTotal() >= crtc.HDisp() ? crtc.HDisp() : 0;

  for (int row = 0; row < textRows; ++row) {
    const uint16_t ma = static_cast<uint16_t>((crtc.MAstartAddr() + row * advance) & 0x3FFF);
    std::string line;
    for (int cell = 0; cell < cells; ++cell) {
      // The cell as two pens: `ink` is any pen other than the first pixel's.
      uint8_t glyph[8] = {};
      int paper = -1, ink = -1;
      bool twoPens = true;
      for (int ra = 0; ra < 8 && twoPens; ++ra) {
        uint8_t pens[8];
        cellPens(ram, ma, ra, cell * bytesPerCell, mode, pens);
        for (int k = 0; k < 8; ++k) {
          if (paper < 0) paper = pens[k];
          if (pens[k] == paper) continue;
          if (ink < 0) ink = pens[k];
          if (pens[k] != ink) {
            twoPens = false;
            break;
          }
          glyph[ra] |= static_cast<uint8_t>(0x80 >> k);
        }
      }
      char c = twoPens ? matchGlyph(font, glyph) : 0;
      if (!c) c = twoPens && ink < 0 ? ' ' : '?';
      line += c;
    }
    const std::size_t end = line.find_last_not_of(' ');
    line.erase(end == std::string::npos ? 0 : end + 1);
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string screenText(const Cpc& cpc, uint8_t screenMode) {
  std::string text;
  for (const std::string& line : screenTextLines(cpc, screenMode)) text += line + '\n';
  return text;
}
