// A video subsystem on the headless host: RAM and ROM buffers without the
// firmware files, a fresh CRTC, Gate Array and renderer, and helpers to run
// frames and read the display list back.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "machine/memory_map.h"
#include "frontend/headless_host.h"
#include "chips/crtc.h"
#include "chips/gate_array.h"
#include "frontend/renderer.h"

class VideoTest : public ::testing::Test {
protected:
  HeadlessHost host;

  void SetUp() override {
    setHost(&host);
    memoryMap.allocate();
    memoryMap.reset();
    renderer = Renderer{};
    renderer.init();
    crtc = Crtc{};
    crtc.trace = false;
    gateArray = GateArray{};
  }

  void TearDown() override { memoryMap.free(); }

  static void setRegister(int r, int value) {
    crtc.selectRegister(static_cast<uint8_t>(r));
    crtc.writeRegister(static_cast<uint8_t>(value));
  }

  // The values the CPC firmware programs.
  static void firmwareCrtc() {
    const int values[16] = {63, 40, 46, 0x8E, 38, 0, 25, 30, 0, 7, 0, 0, 0x30, 0, 0, 0};
    for (int r = 0; r < 16; ++r) setRegister(r, values[r]);
  }

  // Line steps until the CRTC ends the frame, then the frame end, as the
  // frame loop does. perLine runs after each step with the step's VDU line.
  // Returns the frame's number of line steps.
  static int runFrame(const std::function<void(int)>& perLine = {}) {
    int lines = 0;
    while (!crtc.endOfFrame) {
      const int vdu = static_cast<int>(crtc.vduLine);
      crtc.lineStep();
      ++lines;
      if (perLine) perLine(vdu);
      if (lines > 1000) break;
    }
    crtc.endOfFrame = false;
    crtc.frameEnd();
    return lines;
  }

  // A frame and its present, drawn or not.
  static void frame(bool draw, const std::function<void(int)>& perLine = {}) {
    runFrame(perLine);
    renderer.present(draw, true);
  }

  uint8_t pixel(int x, int y) const { return host.frame[static_cast<std::size_t>(y) * screenWidth + x]; }
  // The first PC line of the row that shows VDU line v.
  static int screenLineOf(int vdu) { return Renderer::firstScreenLine + 2 * (vdu - 32); }

  // One recorded item of the display list.
  struct Item {
    Item(char k, int v, bool u = false) : kind(k), value(v), unchanged(u) {}
    char kind;         // 'B' border run, 'K' black run, 'D' data, 'C' border colour, 'P' pen, 'M' mode
    int value;         // columns, characters, colour or mode
    bool unchanged;
    int pen = 0;
    std::vector<uint8_t> bytes;
  };
  // The list read back, one vector per screen row (row 0 before the first line end).
  static std::vector<std::vector<Item>> listRows() {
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
      }
    }
    return rows;
  }
};
