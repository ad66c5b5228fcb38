/*
 * Turns processor state and memory into plain text lines and keeps nothing between calls.
 * disassemblyLines asks instructionsBefore for the addresses that lead up to its own, then walks
 * forward by each decoded length, so the instructions join without gaps. Addresses are cut to 16
 * bits, so FFFF is followed by 0000. Symbols and the debugger may be null; labels and breakpoint
 * marks are then left out.
 */
#include "debug/debug_text.h"

#include <cstdio>

#include "chips/z80/z80.h"
#include "debug/debugger.h"
#include "debug/disassembler.h"
#include "debug/symbols.h"

namespace {

// Text past 159 characters is cut by snprintf. A %s needs a C string, since a std::string cannot
// go through the variable arguments.
std::string format(const char* pattern, auto... values) {
  char text[160];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

// Bits 5 and 3 are skipped, so six characters come out: 0x44 gives "-Z-P--".
std::string flagText(uint8_t f) {
  const char* names = "SZ5H3PNC";
  std::string s;
  for (int bit = 7; bit >= 0; --bit) {
    if (bit == 5 || bit == 3) continue;
    s += (f >> bit & 1) ? names[7 - bit] : '-';
  }
  return s;
}

// Padded to 15 characters, the room for five bytes at three characters each.
std::string bytesText(const Instruction& in) {
  std::string s;
  for (int i = 0; i < in.length; ++i) s += format("%02X ", in.bytes[i]);
  while (s.size() < 15) s += ' ';
  return s;
}

bool isBreakpoint(const Debugger* debugger, uint16_t address) {
  if (!debugger) return false;
  for (const Breakpoint& b : debugger->breakpoints)
    if (b.kind == Breakpoint::Kind::address && b.first == address) return true;
  return false;
}

}  // namespace

std::vector<std::string> registerLines(const Z80& z) {
  return {format("PC=%04X SP=%04X AF=%04X BC=%04X DE=%04X HL=%04X IX=%04X IY=%04X", z.PC, z.SP, z.AF, z.BC, z.DE, z.HL,
                 z.IX, z.IY),
          format("AF'=%04X BC'=%04X DE'=%04X HL'=%04X I=%02X R=%02X IM=%d IFF=%d flags=%s%s", z.AF2, z.BC2, z.DE2,
                 z.HL2, z.I, (z.R & 0x7F) | z.R7, z.IM, z.IFF, flagText(z.F).c_str(), z.halted ? " HALT" : "")};
}

std::vector<uint16_t> instructionsBefore(const Z80& z80, uint16_t address, int count) {
  // The earliest start within reach whose instructions land on address.
  std::vector<uint16_t> starts;
  // Begins four bytes back for each instruction wanted and moves nearer until a chain lands
  // exactly on address. For address 4010 and count 5 the first try is 3FFC. If none lands, or
  // count is zero, the result is empty.
  for (int back = 4 * count; back > 0 && starts.empty(); --back) {
    std::vector<uint16_t> chain;
    uint16_t a = static_cast<uint16_t>(address - back);
    // Forward until at the address or past it (the distance then wraps).
    while (static_cast<uint16_t>(address - a) != 0 && static_cast<uint16_t>(address - a) <= back) {
      chain.push_back(a);
      a = static_cast<uint16_t>(a + disassembleAt(z80, a).length);
    }
    if (a == address && !chain.empty()) starts = chain;
  }
  // A far start can yield more instructions than wanted; the last count are the nearest.
  if (static_cast<int>(starts.size()) > count) starts.erase(starts.begin(), starts.end() - count);
  return starts;
}

std::vector<std::string> disassemblyLines(const Z80& z80, uint16_t address, int before, int after,
                                          const Symbols* symbols, const Debugger* debugger) {
  const std::vector<uint16_t> starts = instructionsBefore(z80, address, before);
  std::vector<std::string> lines;
  auto show = [&](uint16_t a, bool current) {
    const Instruction in = disassembleAt(z80, a, symbols);
    if (symbols)
      if (const std::string* label = symbols->labelOf(a)) lines.push_back(*label + ":");
    lines.push_back(format("%c%c%04X  %s%s", current ? '>' : ' ', isBreakpoint(debugger, a) ? '*' : ' ', a,
                           bytesText(in).c_str(), in.text.c_str()));
    // The length lets the loop below step to the next instruction.
    return in.length;
  };
  for (uint16_t a : starts) show(a, a == z80.PC);
  uint16_t a = address;
  // i starts at 0, so the instruction at address comes on top of the ones counted by after.
  for (int i = 0; i <= after; ++i) a = static_cast<uint16_t>(a + show(a, a == z80.PC));
  return lines;
}

std::vector<std::string> stackLines(const Z80& z80, int words, const Symbols* symbols) {
  std::vector<std::string> lines;
  for (int i = 0; i < words; ++i) {
    const uint16_t a = static_cast<uint16_t>(z80.SP + 2 * i);
    const uint16_t v = z80.read16(a);
    const std::string* label = symbols ? symbols->labelOf(v) : nullptr;
    lines.push_back(format("%04X: %04X%s%s", a, v, label ? "  " : "", label ? label->c_str() : ""));
  }
  return lines;
}

std::vector<std::string> memoryLines(const Z80& z80, uint16_t address, uint32_t length) {
  std::vector<std::string> lines;
  if (length > 0x10000) length = 0x10000;
  for (uint32_t done = 0; done < length; done += 16) {
    const uint16_t a = static_cast<uint16_t>(address + done);
    std::string hex = format("%04X:", a), text;
    for (uint32_t i = 0; i < 16 && done + i < length; ++i) {
      const uint8_t b = z80.read8(static_cast<uint16_t>(a + i));
      hex += format(" %02X", b);
      text += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.';
    }
    while (hex.size() < 5 + 16 * 3) hex += ' ';
    // The hexadecimal part is padded to 53 characters, so a short last line keeps its text in the
    // column of the others.
    lines.push_back(hex + "  " + text);
  }
  return lines;
}

std::string traceLine(const Z80& z, const Symbols* symbols) {
  const Instruction in = disassembleAt(z, z.PC, symbols);
  std::string text = in.text;
  while (text.size() < 20) text += ' ';
  return format("%04X  %s%s AF=%04X BC=%04X DE=%04X HL=%04X IX=%04X IY=%04X SP=%04X", z.PC, bytesText(in).c_str(),
                text.c_str(), z.AF, z.BC, z.DE, z.HL, z.IX, z.IY, z.SP);
}
