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
//   20 n      border run of n columns, layout changed since the last frame
//   30 n      border run, layout unchanged
//   4p c      pen p (0-15) = hardware colour c
//   60 n      black run, layout changed      70 n  black run, layout unchanged
//   80 m      screen mode m
//   FF FF     end of list
// Runs and line ends are recorded only for VDU lines 33 to 303 (the visible
// window); colour and mode words always.
//
// The line layout: a column is one CRTC character (16 PC pixels of the
// 800-pixel line). The right edge of the displayed characters stands HSPos -
// HDisp - 1 columns from the right edge of the line; what does not fit on the
// left is cut off there. Lines outside the display, in VSync, or with HDisp 0
// are border.
#pragma once

#include <cstddef>
#include <cstdint>

#include "chips/crtc.h"

class DisplayList {
public:
  static constexpr std::size_t capacity = 65792;  // words
  static constexpr uint32_t overflowIndex = 65535;
  static constexpr uint32_t firstLine = 33;        // the visible window of VDU lines
  static constexpr uint32_t lastLine = 303;
  static constexpr uint16_t endOfList = 0xFFFF;

  // The layout of the CRTC's current line (border, data, border), read
  // from the CPC's base 64 KB of RAM.
  void recordLine(const Crtc& crtc, const uint8_t* ram);
  // The frame's end: the lines from vduLine to the last are black; the list
  // is terminated.
  void recordFrameEnd(uint32_t vduLine);

  void recordLineEnd();
  void recordBorderRun(int columns, bool unchanged);
  void recordBlackRun(int columns, bool unchanged);
  void recordDataRun(const uint8_t* ram, uint16_t address, int characters, bool nextPage);
  void recordPenColour(int pen, int colour);
  void recordBorderColour(int colour);
  void recordMode(int mode);
  void terminate();

  uint16_t words[capacity] = {endOfList};
  uint32_t writeIndex = 0;
  uint32_t lineCounter = 0;  // advances with the CRTC's VDU line

  // How each VDU line was laid out when it was last recorded, in columns:
  // left border, left border + data (8 bits), right border. 255: never.
  struct LineLayout {
    uint8_t left = 255;
    uint8_t leftPlusData = 255;
    uint8_t right = 255;
    uint8_t unused = 255;
  };
  static constexpr int layoutLines = 350;  // the CRTC's longest frame
  static constexpr int columns = 50;       // 16-pixel columns on an 800-pixel PC line
  LineLayout lineLayout[layoutLines];

  // Called when the list is full: whoever draws the list takes the part
  // recorded so far (its colour and mode words must take effect), then
  // recording starts again at index 0. Without a sink the part is dropped.
  void (*overflowSink)(void* context) = nullptr;
  void* overflowContext = nullptr;

private:
  bool inWindow() const { return lineCounter >= firstLine && lineCounter <= lastLine; }
  void append(uint16_t word) { words[writeIndex++] = word; }
  void guardOverflow();
  void recordRun(uint16_t changedCode, int columns, bool unchanged);
};
