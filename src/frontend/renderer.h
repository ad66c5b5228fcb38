// DisplayList and Renderer: a frame recorded as command words, then drawn.
//
// The emulation never draws while it runs. The CRTC's line step records what
// each scan line shows (border runs, the line's video bytes, a line end) and
// the Gate Array records every colour and mode change, as 16-bit words in the
// display list. When the frame is complete the renderer walks the list once:
// it draws the frame when it is to be shown, and otherwise only applies the
// colour and mode words, so a skipped frame costs almost nothing.
//
// Display list words (high byte, low byte):
//   00 00     line end: what follows goes to the next screen row
//   00 n      data run: the next n words hold 2n video bytes (first byte low)
//   10 c      border colour = hardware colour c
//   20 n      border run of n columns, layout changed since the last frame
//   30 n      border run, layout unchanged
//   4p c      pen p (0-15) = hardware colour c
//   60 n      black run, layout changed      70 n  black run, layout unchanged
//   80 m      screen mode m
//   FF FF     end of list
// Runs and line ends are recorded only for VDU lines 33 to 303 (the visible
// window); colour and mode words always.
//
// The picture: 800x600, palette entries 0-31 are the 32 hardware colours. A
// column is 16 PC pixels (one CRTC character); row k of the list goes to PC
// lines 28 + 2k and 29 + 2k, either doubled or, in the scan-line look, on the
// first line only with the second left black. Each byte decodes to 8 PC
// pixels: mode 0 (and 3) two pixels of 4, mode 1 four of 2, mode 2 eight of
// 1. rowCache remembers each row's border colour so that unchanged borders are
// not painted again.
#pragma once

#include <cstddef>
#include <cstdint>

class DisplayList {
public:
  static constexpr std::size_t capacity = 65792;  // words
  static constexpr uint32_t overflowIndex = 65535;
  static constexpr uint32_t firstLine = 33;        // the visible window of VDU lines
  static constexpr uint32_t lastLine = 303;
  static constexpr uint16_t endOfList = 0xFFFF;

  void recordLineEnd();
  void recordBorderRun(int columns, bool unchanged);
  void recordBlackRun(int columns, bool unchanged);
  void recordDataRun(uint16_t address, int characters, bool nextPage);
  void recordPenColour(int pen, int colour);
  void recordBorderColour(int colour);
  void recordMode(int mode);
  void terminate();

  uint16_t words[capacity] = {endOfList};
  uint32_t writeIndex = 0;
  uint32_t lineCounter = 0;  // advances with the CRTC's VDU line

private:
  bool inWindow() const { return lineCounter >= firstLine && lineCounter <= lastLine; }
  void append(uint16_t word) { words[writeIndex++] = word; }
  void guardOverflow();
  void recordRun(uint16_t changedCode, int columns, bool unchanged);
};

class Renderer {
public:
  static constexpr int firstScreenLine = 28;  // PC line of row 0
  static constexpr int rows = 286;            // rows 0-285 fit on 600 lines
  static constexpr int cachedRows = 400;
  static constexpr uint8_t black = 20;        // hardware colour 20
  static constexpr uint8_t stale = 255;

  // The 32 hardware colours as red, green, blue levels 0-63.
  static const uint8_t palette[32][3];
  // Pens of each pixel of a byte: mode 0 two pixels, mode 1 four.
  static uint8_t mode0Pens[256][2];
  static uint8_t mode1Pens[256][4];

  void init();
  void shutdown();
  void present(bool draw, bool drawBorders);
  void redraw();
  void toggleScanlines();
  // Draws the last presented frame again from the colours it started with,
  // exactly as presenting it with draw set would have drawn it.
  void redrawLastFrame();

  alignas(64) uint32_t penColours[16] = {};  // hardware colour in all four bytes
  uint32_t borderColour = 0;                 // likewise
  uint8_t mode = 0;
  uint8_t lastFill = 0;                      // colour of the row's last border or black run
  uint8_t rowCache[cachedRows] = {};         // border colour each row was painted with
  uint8_t* rowLines[rows][2] = {};           // the two PC lines of each row
  bool scanlines = false;                    // draw only the first line of each row
  bool clearPending = false;                 // clear the second lines at the next drawn frame

  // What the last present started from, and whether it drew.
  struct ColourState {
    uint32_t pens[16];
    uint32_t border;
    uint8_t mode;
  };
  ColourState lastFrameStart = {};
  bool lastFrameDrawn = false;

  Renderer() { staleRows(); }

private:
  void staleRows();
  void walk(bool draw, bool drawBorders);
  void drawBytes(uint8_t* out, const uint16_t* data, int bytes) const;
};

extern DisplayList displayList;
extern Renderer renderer;
