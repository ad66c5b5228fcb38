// A machine's video on the headless host: a Cpc without the firmware files
// (its CRTC, Gate Array, memory and display list) and a renderer drawing its
// list, with helpers to run frames and read the display list back. The
// references carry the chips' usual names so the tests read like the
// machine's own wiring.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "chips/crtc.h"
#include "chips/gate_array.h"
#include "frontend/host/headless_host.h"
#include "frontend/video/renderer.h"
#include "machine/cpc.h"
#include "machine/display_list.h"
#include "machine/memory_map.h"

class VideoTest : public ::testing::Test {
protected:
  HeadlessHost host;
  std::unique_ptr<Cpc> machine = std::make_unique<Cpc>();
  Cpc& cpc = *machine;
  Crtc& crtc = cpc.crtc;
  GateArray& gateArray = cpc.gateArray;
  MemoryMap& memoryMap = cpc.memory;
  DisplayList& displayList = cpc.displayList;
  Renderer renderer{host};

  void SetUp() override { renderer.init(displayList); }

  void setRegister(int r, int value) {
    crtc.selectRegister(static_cast<uint8_t>(r));
    crtc.writeRegister(static_cast<uint8_t>(value));
  }

  // A byte written to the Gate Array's port, as the Z80 writes it at unit
  // `unit` of the line last stepped; by default the unit just before the
  // horizontal sync, past the row's right edge, so that a colour or mode
  // change shows from the next row on.
  void gateArrayOut(int value, int unit = -1) {
    cpc.ioUnitInLine = unit >= 0 ? unit : crtc.HSPos() - 1;
    cpc.portOut(0x7F00, static_cast<uint8_t>(value));
  }
  void selectPen(int pen) { gateArrayOut(pen & 0x3F); }
  void setInk(int colour) { gateArrayOut(0x40 | (colour & 0x3F)); }
  void setMode(int value) { gateArrayOut(0x80 | (value & 0x3F)); }

  // The values the CPC firmware programs.
  void firmwareCrtc() {
    const int values[16] = {63, 40, 46, 0x8E, 38, 0, 25, 30, 0, 7, 0, 0, 0x30, 0, 0, 0};
    for (int r = 0; r < 16; ++r) setRegister(r, values[r]);
  }

  // The frame's end, as the machine does it once the CRTC has flagged it.
  void frameEnd() {
    displayList.recordFrameEnd(crtc.vduLine());
    crtc.nextFrame();
  }

  // Line steps until the CRTC ends the frame, then the frame end, as the
  // machine does. perLine runs after each step with the step's VDU line (the
  // Z80's place). Returns the frame's number of line steps.
  int runFrame(const std::function<void(int)>& perLine = {}) {
    int lines = 0;
    while (!crtc.endOfFrame()) {
      const int vdu = static_cast<int>(crtc.vduLine());
      cpc.lineStep();
      ++lines;
      if (perLine) perLine(vdu);
      if (lines > 1000) break;
    }
    frameEnd();
    return lines;
  }

  // A frame and its present, drawn or not.
  void frame(bool draw, const std::function<void(int)>& perLine = {}) {
    runFrame(perLine);
    renderer.present(draw, true);
  }

  uint8_t pixel(int x, int y) const { return host.frame[static_cast<std::size_t>(y) * screenWidth + x]; }
  // The first PC line of the row that shows VDU line v.
  static int screenLineOf(int vdu) { return Renderer::firstScreenLine + 2 * (vdu - 32); }

  // One recorded item of the display list.
  struct Item {
    Item(char k, int v, bool u = false) : kind(k), value(v), unchanged(u) {}
    char kind;  // 'B' border run, 'K' black run, 'D' data, 'C' border colour, 'P' pen, 'M' mode,
                // 'X' Plus colour, 'L' Plus line record
    int value;  // half-columns, characters, colour or mode
    bool unchanged;
    int pen = 0;
    std::vector<uint8_t> bytes;
  };
  // The list read back, one vector per screen row (row 0 before the first line end).
  std::vector<std::vector<Item>> listRows() const {
    std::vector<std::vector<Item>> rows(1);
    const uint16_t* w = displayList.words;
    for (std::size_t i = 0; i < DisplayList::capacity && w[i] != DisplayList::endOfList;) {
      const uint16_t word = w[i++];
      const int hi = word >> 8, lo = word & 0xFF;
      if (word == 0) {
        rows.emplace_back();
      } else if (hi == 0) {
        Item item('D', lo);
        for (int k = 0; k < lo; ++k, ++i) {
          item.bytes.push_back(static_cast<uint8_t>(w[i] & 0xFF));
          item.bytes.push_back(static_cast<uint8_t>(w[i] >> 8));
        }
        rows.back().push_back(item);
      } else if (hi == 0x10) {
        rows.back().emplace_back('C', lo);
      } else if (hi == 0x20 || hi == 0x30) {
        rows.back().emplace_back('B', lo, hi == 0x30);
      } else if (hi == 0x60 || hi == 0x70) {
        rows.back().emplace_back('K', lo, hi == 0x70);
      } else if ((hi & 0xF0) == 0x40) {
        Item item('P', lo);
        item.pen = hi & 15;
        rows.back().push_back(item);
      } else if (hi == 0x80) {
        rows.back().emplace_back('M', lo);
      } else if (hi == 0xA0) {
        // A Plus colour: pen holds the palette entry, value the 12 bits.
        Item item('X', i < DisplayList::capacity ? w[i++] : 0);
        item.pen = lo;
        rows.back().push_back(item);
      } else if (hi == 0xC0) {
        // A Plus line record: value is its number of words.
        rows.back().emplace_back('L', lo);
        i += static_cast<std::size_t>(lo);
      }
    }
    return rows;
  }
};
