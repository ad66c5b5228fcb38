// DisplayList: a frame of the CPC's video recorded as command words.
//
// The emulation never draws while it runs. At each scan line the machine
// records what the line shows (border runs, the line's video bytes, a line
// end) from the CRTC's counters, and every colour and mode change the Z80
// makes on the Gate Array, as 16-bit words. When the frame is complete the
// front end's renderer walks the list once: it draws the frame when it is to
// be shown, and otherwise only applies the colour and mode words, so a
// skipped frame costs almost nothing.
//
// Words (high byte, low byte):
//   00 00     line end: what follows goes to the next screen row
//   00 n      data run: the next n words hold 2n video bytes (first byte low)
//   10 c      border colour = hardware colour c
//   20 n      border run of n half-columns, layout changed since the last frame
//   30 n      border run, layout unchanged
//   4p c      pen p (0-15) = hardware colour c
//   60 n      black run, layout changed      70 n  black run, layout unchanged
//   80 m      screen mode m
//   A0 e      CPC Plus: palette entry e (0-31) = the 12-bit colour in the
//   Bg rb     word that always follows (0xB000 + 0xGRB); seen alone, a Bx
//             word is no run, no line end and no list end
//   C0 n      CPC Plus line record: the next n words say what the ASIC adds
//             to the row (below); it opens the row, before its first run
//   FF FF     end of list
// The Plus line record (a displayed line of a Plus only):
//   +0  bits 3-0 the horizontal soft scroll (PC pixels), bit 7 the extended
//       border, bits 15-8 the number k of sprites that follow
//   +1  the half-column of the row where CRTC character 0 begins (signed;
//       sprites' X counts from there, before any cut-off at the row's edge)
//   +2  the displayed characters' half-columns: first (low), end (high)
//   then k sprites, 6 words each, in the order of their numbers (sprite 0
//   shows over the others): +0 the sprite's number (bits 3-0) and its X
//   factor 1, 2 or 4 (bits 15-8), +1 X (signed PC pixels), +2..+5 the 16
//   pixels of its row on this line, 4 bits each, the first in bits 3-0.
// Runs and line ends are recorded only for VDU lines 33 to 303 (the visible
// window); colour and mode words always. A column is one CRTC character, 16
// PC pixels of the 800-pixel line; runs count half-columns of 8 pixels, so a
// row is 100 of them.
//
// Where a change lands: an ink or border change takes effect at the CRTC
// character at which the Gate Array receives it. Character c of a line covers
// half-columns 2c - origin to 2c - origin + 2 of its row, so a change inside
// the row splits the run it falls in and its word goes between the halves; a
// change past the row's right edge falls in the next row, before its first run
// or, when it lands inside that row, at its place once the row is recorded
// (pending until then). A pen change inside a border run and a border change
// inside a data run go to the run's end, which shows the same. Mode words are
// placed by the machine at the horizontal sync that latches them: after the
// current row or after the next one.
//
// The line layout (the monitor): the picture follows the horizontal sync the
// monitor sees. Its centre lies 55 columns right of the row's column 0, 5
// columns past the row's right edge; with the firmware's values (HSPos 46, a
// sync of 14 characters cut to 4 by the Gate Array from character 48) the 40
// characters of a line show at columns 5 to 44. Characters left of column 0
// are cut off (a character cut in half shows as border), as are characters
// past column 50. Lines outside the display, in VSync, or with HDisp 0 are
// border. A line without a monitor sync keeps the last sync's placement, as a
// monitor's free-running timebase would.
//
// A CPC Plus records its colours only as 12-bit palette words (A0/Bx),
// placed as the classic ones: a pen or sprite colour splits a data run, the
// border a border run. Each displayed line opens with its line record, which
// holds the sprites whose magnified height covers the line, each with the
// one row of pixels the line shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "chips/crtc.h"

class Asic;

// What the ASIC of a CPC Plus adds to a scan line (recordLine's plus): the
// video address the line reads (the split screen and the vertical soft
// scroll change it), the line's number in the ASIC's count for the sprites'
// Y, and the ASIC itself for its sprites and its horizontal soft scroll.
struct PlusLine {
  uint16_t ma = 0;       // the row's video address, as the CRTC's MAaddr (14 bits)
  uint8_t ra = 0;        // the raster line the address uses (0-7)
  int spriteLine = -1;   // scan lines since the display's first line (the sprites' Y 0); -1: none
  const Asic* asic = nullptr;
};

class DisplayList {
public:
  static constexpr std::size_t capacity = 65792;  // words
  static constexpr uint32_t overflowIndex = 65535;
  static constexpr uint32_t firstLine = 33;  // the visible window of VDU lines
  static constexpr uint32_t lastLine = 303;
  static constexpr uint16_t endOfList = 0xFFFF;
  static constexpr uint16_t plusColourCode = 0xA000;
  static constexpr uint16_t plusColourValue = 0xB000;
  static constexpr uint16_t plusLineCode = 0xC000;
  static constexpr int plusLineHeader = 3;      // words before the sprites
  static constexpr int plusSpriteWords = 6;     // words of each sprite

  // The layout of the CRTC's current line (border, data, border), read
  // from the CPC's base 64 KB of RAM and placed by the monitor's horizontal
  // sync: syncLength characters from CRTC character syncStart (a length of 0:
  // no sync, the placement stays). The line's row is the one changes go into
  // until the next line is recorded.
  // A CPC Plus line also gives what its ASIC adds (plus).
  void recordLine(const Crtc& crtc, const uint8_t* ram, int syncStart, int syncLength) {
    recordLineOf<false>(crtc, ram, syncStart, syncLength, nullptr);
  }
  void recordLine(const Crtc& crtc, const uint8_t* ram, int syncStart, int syncLength, const PlusLine* plus) {
    recordLineOf<true>(crtc, ram, syncStart, syncLength, plus);
  }
  // The frame's end: the lines from vduLine to the last are black; the list
  // is terminated.
  void recordFrameEnd(uint32_t vduLine);

  void recordLineEnd();
  void recordBorderRun(int halfColumns, bool unchanged);
  void recordBlackRun(int halfColumns, bool unchanged);
  void recordDataRun(const uint8_t* ram, uint16_t address, int characters, bool nextPage);
  // Ink and border changes taking effect at CRTC character `unit` of the line
  // last recorded (units of HTotal + 1 and more fall in the next line).
  void recordPenColour(int pen, int colour, int unit) {
    recordChange(static_cast<uint16_t>(0x4000 + ((pen & 15) << 8) + (colour & 0xFF)), unit, false);
  }
  void recordBorderColour(int colour, int unit) {
    recordChange(static_cast<uint16_t>(0x1000 + (colour & 0xFF)), unit, true);
  }
  // A CPC Plus's palette entry (0-15 a pen, 16 the border, 17-31 the
  // sprite colours 1-15) = 12-bit colour 0xGRB, taking effect at CRTC
  // character `unit` as the classic colour changes do.
  void recordPlusColour(int entry, uint16_t colour, int unit);
  // A mode latched at the end of the current row, or with afterNextRow at the
  // end of the next one.
  void recordMode(int mode, bool afterNextRow = false);
  void terminate();

  uint16_t words[capacity] = {endOfList};
  uint32_t writeIndex = 0;
  uint32_t length = 0;  // words of the list last terminated, before its end word
  uint32_t lineCounter = 0;  // advances with the CRTC's VDU line

  // How each VDU line was laid out when it was last recorded, in
  // half-columns: left border, left border + data, right border. 255: never.
  struct LineLayout {
    uint8_t left = 255;
    uint8_t leftPlusData = 255;
    uint8_t right = 255;
    uint8_t unused = 255;
  };
  static constexpr int layoutLines = 350;       // the CRTC's longest frame
  static constexpr int columns = 50;            // 16-pixel columns on an 800-pixel PC line
  static constexpr int rowWidth = 2 * columns;  // half-columns of a row
  // Half-columns from a row's column 0 to the centre of the monitor's sync.
  static constexpr int syncCentreInRow = 110;
  LineLayout lineLayout[layoutLines];

  // The monitor: twice the CRTC character at the centre of the last sync
  // it saw; until one comes, the firmware's (4 characters from 48).
  static constexpr int32_t firmwareSyncCentre = 2 * 48 + 4;
  int32_t syncCentre = firmwareSyncCentre;
  // The row last recorded: the CRTC character at its column 0, in half
  // characters, and its line's length in units; where its words start in the
  // list, and whether it was recorded at all (inside the visible window).
  int32_t rowOrigin = firmwareSyncCentre - syncCentreInRow;
  int32_t rowUnits = 64;
  uint32_t rowStart = 0;
  bool rowOpen = false;
  // Where the last change went into the row: the index after it and the
  // half-column there. A later change at that half-column or beyond, and
  // not before the place the last one asked for, is searched for from there.
  uint32_t rowCursor = 0;
  int32_t rowCursorPos = 0;
  int32_t rowCursorFrom = 0;

  // Changes that land inside the next row, which is not recorded yet.
  struct Pending {
    int32_t x;  // half-column in the next row
    uint16_t word;
    uint16_t second;  // a Plus colour's value word, or 0: none
    bool border;
  };
  static constexpr int pendingCapacity = 32;
  Pending pending[pendingCapacity];
  int pendingCount = 0;

  // Called when the list is full: whoever draws the list takes the part
  // recorded so far (its colour and mode words must take effect), then
  // recording starts again at index 0. Without a sink the part is dropped.
  void (*overflowSink)(void* context) = nullptr;
  void* overflowContext = nullptr;

private:
  bool inWindow() const { return lineCounter >= firstLine && lineCounter <= lastLine; }
  void append(uint16_t word) { words[writeIndex++] = word; }
  void guardOverflow() {
    if (writeIndex > overflowIndex) flushOverflow();
  }
  void flushOverflow();
  void recordRun(uint16_t changedCode, int halfColumns, bool unchanged);
  // Where a change of the line being run lands: inside the open row, in the
  // next row (pending until it is recorded), or before the next row's first
  // run, which is simply the end of the list.
  void recordChange(uint16_t word, int unit, bool border) {
    int32_t x = 2 * unit - rowOrigin;
    if (x >= rowWidth) {
      x -= 2 * rowUnits;
      if (x > 0 && pendingCount < pendingCapacity) {
        pending[pendingCount++] = {x, word, 0, border};
        return;
      }
    } else if (rowOpen) {
      insertInRow(x, word, border);
      return;
    }
    append(word);
    guardOverflow();
  }
  // A change of two words (a Plus colour), kept together.
  void recordChange(uint16_t word, uint16_t second, int unit, bool border);
  // Inserts the word at half-column x, or with N 2 the word and its second
  // together (a Plus colour).
  template <uint32_t N = 1>
  void insertInRow(int32_t x, uint16_t word, bool border, uint16_t second = 0);
  void recordPlusLine(const PlusLine& plus, int32_t left, int32_t end);
  void makeRoom(uint32_t at, uint32_t count) {
    std::memmove(words + at + count, words + at, (writeIndex - at) * sizeof words[0]);
    writeIndex += count;
  }
  void setCursor(uint32_t index, int32_t pos, int32_t x) {
    rowCursor = index;
    rowCursorPos = pos;
    rowCursorFrom = pos > x ? pos : x;
  }
  void flushPending();
  // recordLine, compiled once for the classic CPC and once for the Plus.
  template <bool Plus>
  void recordLineOf(const Crtc& crtc, const uint8_t* ram, int syncStart, int syncLength, const PlusLine* plus);
};
