// Renderer: draws the frames the machine records in its display list
// (machine/display_list.h) into the host's 800x600 frame buffer.
//
// When a frame is complete the renderer walks its list once: it draws the
// frame when it is to be shown, and otherwise only applies the colour and
// mode words, so a skipped frame costs almost nothing. The colours it applies
// are its own running copy of the Gate Array's pens, border and mode as the
// words replay them.
//
// The picture: 800x600, palette entries 0-31 are the 32 hardware colours. A
// data run's character is 16 PC pixels, a border or black run counts
// half-columns of 8; a colour word takes effect where it stands in the row,
// so a row can change colours part way. Row k of the list goes to PC lines
// 28 + 2k and 29 + 2k, either doubled or, in the scan-line look, on the first
// line only with the second left black. Each byte decodes to 8 PC pixels:
// mode 0 (and 3) two pixels of 4, mode 1 four of 2, mode 2 eight of 1.
// rowCache remembers each row's border colour so that unchanged borders are
// not painted again; a row whose border colour changed part way has none.
//
// A frame to be drawn whose list is word for word that of the last frame
// drawn, from the same colours, would draw the same picture: it is walked
// for its colour words only and not presented, so an idle screen (BASIC's
// prompt between two blinks of the cursor) costs the host nothing.
// redraw(), a new display list and a frame that overflowed the list are
// always drawn.
//
// A CPC Plus (attachPlus, or the first 12-bit colour word met): the running
// colours are the ASIC's 32 palette entries as 12-bit values, and each drawn
// frame gives the colours it uses palette entries 32-255, in the order the
// walk meets them (its 32 starting entries first, then each change), so that
// the same frame always gets the same entries; past 224 colours a new one
// takes the nearest one already given. The host's palette is set before the
// frame is presented, each 4-bit level v as 17 v. The line record of a row
// shifts its data runs right by the soft scroll (the gap shows the border,
// what passes the displayed characters' end is hidden), and at the row's end
// its sprites are laid over the displayed characters, sprite 0 on top, and
// the extended border over the first character. rowCache stays right as
// it compares entries: a row painted in entry e shows what e is in the frame
// presented, and the frames' lists hold the sprites and the palette words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/display_list.h"

class Host;

class Renderer {
public:
  static constexpr int firstScreenLine = 28;  // PC line of row 0
  static constexpr int rows = 286;            // rows 0-285 fit on 600 lines
  static constexpr int cachedRows = 400;
  static constexpr uint8_t black = 20;  // hardware colour 20
  static constexpr uint8_t stale = 255;

  // The 32 hardware colours as red, green, blue levels 0-63.
  static const uint8_t palette[32][3];
  // Pens of each pixel of a byte: mode 0 two pixels, mode 1 four.
  static uint8_t mode0Pens[256][2];
  static uint8_t mode1Pens[256][4];

  // Draws into this host's frame buffer.
  explicit Renderer(Host& host) : host(host) { staleRows(); }

  // Sets the graphics mode and the palette and takes the display list it
  // will draw (and that hands it its overflow).
  void init(DisplayList& displayList);
  void shutdown();
  void present(bool draw, bool drawBorders);
  void redraw();
  void toggleScanlines();
  // Takes another machine's display list (a snapshot replaced the machine)
  // and its Gate Array's colours and mode as the frame's starting point.
  void attach(DisplayList& displayList, const uint8_t inks[17], uint8_t screenMode);
  // The same for a CPC Plus: its ASIC's 32 palette entries (0xGRB).
  void attachPlus(DisplayList& displayList, const uint16_t colours[32], uint8_t screenMode);
  // Draws the last presented frame again from the colours it started with,
  // exactly as presenting it with draw set would have drawn it.
  void redrawLastFrame();

  alignas(64) uint32_t penColours[16] = {};  // hardware colour in all four bytes
  uint32_t borderColour = 0;                 // likewise
  uint8_t mode = 0;
  uint8_t lastFill = 0;               // colour of the row's last border or black run
  uint8_t rowCache[cachedRows] = {};  // border colour each row was painted with
  uint8_t* rowLines[rows][2] = {};    // the two PC lines of each row
  bool scanlines = false;             // draw only the first line of each row
  bool clearPending = false;          // clear the second lines at the next drawn frame

  // A CPC Plus: the running palette (12-bit colours 0xGRB), and the
  // entries 32-255 the frame being drawn gave them.
  static constexpr int firstPlusIndex = 32;
  static constexpr int plusIndexes = 256 - firstPlusIndex;
  bool plusMode = false;
  uint16_t plusColours[32] = {};
  uint8_t plusSlot[4096] = {};           // the entry of each 12-bit colour in this frame; 0: none yet
  uint16_t plusGiven[plusIndexes] = {};  // the colour of entry 32 + k
  int plusGivenCount = 0;
  uint16_t hostPlus[plusIndexes] = {};  // what the host's entries 32-255 were last set to
  int hostPlusCount = 0;                // how many of them were set
  // The palette entry of a 12-bit colour in the frame being drawn.
  uint8_t plusIndex(uint16_t colour);

  // What the last present started from, and whether it drew.
  struct ColourState {
    uint32_t pens[16];
    uint32_t border;
    uint16_t plus[32];
    uint8_t mode;
    bool plusMode;
    uint8_t unused[2];
  };
  ColourState lastFrameStart = {};
  bool lastFrameDrawn = false;
  DisplayList* list = nullptr;

  // The last frame drawn: its list and starting colours, to recognise the
  // same picture again; frames drawn and those found unchanged.
  std::vector<uint16_t> drawnWords;
  ColourState drawnStart = {};
  bool mustDraw = true;  // the next drawn frame is drawn whatever its list
  uint64_t framesPresented = 0;
  uint64_t framesUnchanged = 0;

private:
  void setCallbacks(DisplayList& displayList);
  void startPlusFrame();
  void enterPlusMode();
  void setHostPlusColours();
  void drawPlusData(int row, int x, const uint16_t* data, int n);
  void finishPlusRow(int row);
  void saveStart(ColourState& state) const;
  void staleRows();
  bool sameAsLastDrawn();
  void walk(bool draw, bool drawBorders);
  void drawBytes(uint8_t* out, const uint16_t* data, int bytes) const;

  Host& host;
  // The row being walked: its Plus line record (the word after C0), and the
  // border colour at the start of its displayed characters.
  const uint16_t* plusRecord = nullptr;
  uint8_t plusEdge = 0;
  uint8_t plusScratch[16 * 256] = {};
};
