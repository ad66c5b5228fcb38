// The debugger's view of a stopped machine as panels of text lines, for a
// window to draw over the picture (and for tests to read): the registers and
// flags, the disassembly around PC with breakpoints marked, a memory view,
// the stack, and the chips' registers (CRTC, Gate Array and memory map, PPI,
// sound chip, disk controller, and a CPC Plus's ASIC while it is unlocked).
//
// Sized to be read at 800x600 with an 8x8 font: every line is at most
// columns characters, so two panels stand side by side (100 columns), and
// the panels together take at most rows lines a column.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Cpc;
class Debugger;
class Symbols;

struct DebugView {
  static constexpr std::size_t columns = 49;
  static constexpr std::size_t rows = 72;
  std::vector<std::string> registers;    // 4 lines
  std::vector<std::string> disassembly;  // codeAddress with 5 before and 12 after (and labels)
  std::vector<std::string> memory;       // 8 lines of 8 bytes from memoryAddress
  std::vector<std::string> stack;        // 8 words from SP
  std::vector<std::string> chips;        // CRTC, Gate Array, PPI, sound chip, FDC (ASIC)
};

// The view of cpc now: the code around codeAddress (PC marked '>'), the
// memory from memoryAddress; breakpoints from debugger and labels from
// symbols when given.
DebugView debugView(const Cpc& cpc, uint16_t codeAddress, uint16_t memoryAddress, const Debugger* debugger = nullptr,
                    const Symbols* symbols = nullptr);
