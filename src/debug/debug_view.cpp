/*
 * Builds the text panels of a stopped machine from a const reference to it, reading the chips
 * through their accessors and public state. debugView fills the panels in turn: registers,
 * disassembly and stack partly through debug_text.h's helpers, memory and chips with the small
 * formatting helpers here. Rows for the ASIC are appended only while it is unlocked on a Plus.
 * Clipping comes last, so the width limit covers the finished lines, whichever code wrote them.
 */
#include "debug/debug_view.h"

#include <cstdio>

#include "machine/cpc.h"
#include "debug/debug_text.h"
#include "debug/debugger.h"

namespace {

// snprintf stops at the buffer's size and still terminates the text, so a longer result is cut to
// 159 characters rather than overrunning.
std::string format(const char* pattern, auto... values) {
  char text[160];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

// The range is first to first + count - 1: bytes(psgRegisters, 8, 8) prints registers 8 to 15,
// with a space before each but the first.
std::string bytes(const uint8_t* values, int first, int count) {
  std::string s;
  for (int i = first; i < first + count; ++i) s += format("%s%02X", s.empty() ? "" : " ", values[i]);
  return s;
}

// Indexed by the numeric value of fdc.commandPhase(), so the order must follow that enumeration.
const char* const fdcPhases[] = {"command phase", "parameters", "execution", "result phase"};

// The flags set, by letter: "SZ-H-PNC" with '-' for each clear one.
std::string flags(uint8_t f) {
  std::string s = "flags=";
  // Indexed by 7 - bit. Bits 5 and 3 are passed over without even a '-', so six characters follow
  // the prefix: 0x44 gives "-Z-P--".
  const char* names = "SZ5H3PNC";
  for (int bit = 7; bit >= 0; --bit)
    if (bit != 5 && bit != 3) s += (f >> bit & 1) ? names[7 - bit] : '-';
  return s;
}

// Keeps every line within the view's width.
void clip(std::vector<std::string>& lines) {
  for (std::string& line : lines)
    if (line.size() > DebugView::columns) line.resize(DebugView::columns);
}

}  // namespace

DebugView debugView(const Cpc& cpc, uint16_t codeAddress, uint16_t memoryAddress, const Debugger* debugger,
                    const Symbols* symbols) {
  const Z80& z = cpc.z80;
  DebugView view;
  // R is shown as its low seven bits with R7 laid over them: R = 93 and R7 = 80 (hexadecimal)
  // print 93, while R7 = 0 prints 13.
  view.registers = {
      format("PC=%04X SP=%04X AF=%04X BC=%04X", z.PC, z.SP, z.AF, z.BC),
      format("DE=%04X HL=%04X IX=%04X IY=%04X", z.DE, z.HL, z.IX, z.IY),
      format("AF'%04X BC'%04X DE'%04X HL'%04X", z.AF2, z.BC2, z.DE2, z.HL2),
      format("I=%02X R=%02X IM=%d IFF=%d %s%s", z.I, (z.R & 0x7F) | z.R7, z.IM, z.IFF, flags(z.F).c_str(),
             z.halted ? " HALT" : ""),
  };
  view.disassembly = disassemblyLines(z, codeAddress, 5, 12, symbols, debugger);
  // Eight bytes a line (half of what --dump shows), to fit the width.
  for (int line = 0; line < 8; ++line) {
    // The cast wraps the address at 64 KB: from FFFC the second line starts at 0004. The byte
    // addresses below wrap the same way.
    const uint16_t a = static_cast<uint16_t>(memoryAddress + line * 8);
    std::string hex = format("%04X:", a), text;
    for (int i = 0; i < 8; ++i) {
      const uint8_t b = z.read8(static_cast<uint16_t>(a + i));
      hex += format(" %02X", b);
      text += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.';
    }
    view.memory.push_back(hex + "  " + text);
  }
  view.stack = stackLines(z, 8, symbols);

  const Crtc& crtc = cpc.crtc;
  const GateArray& ga = cpc.gateArray;
  const MemoryMap& mm = cpc.memory;
  const Ppi& ppi = cpc.ppi;
  const Psg& psg = cpc.psg;
  const Fdc& fdc = cpc.fdc;
  // Copied into arrays because bytes() needs consecutive values, while these chips give one
  // register per call.
  uint8_t crtcRegisters[18], psgRegisters[16];
  for (int r = 0; r < 18; ++r) crtcRegisters[r] = crtc.registerValue(r);
  for (int r = 0; r < 16; ++r) psgRegisters[r] = psg.registerValue(r);
  view.chips = {
      format("CRTC type %d R%d selected  VC=%02X RA=%02X line %u", crtc.type(), crtc.selectedRegister(), crtc.VC(),
             crtc.RA(), static_cast<unsigned>(crtc.vduLine())),
      "R0-8  " + bytes(crtcRegisters, 0, 9),
      "R9-17 " + bytes(crtcRegisters, 9, 9),
      format("GA mode %d pen %d  int count %d irq %d", ga.mode(), ga.selectedPen(), ga.lineCount(), ga.irq()),
      "inks 0-7  " + bytes(ga.inks(), 0, 8),
      "inks 8-15 " + bytes(ga.inks(), 8, 8) + format(" border %02X", ga.ink(GateArray::border)),
      format("ROMs lower %s upper %s (slot %d)  RAM config %d", mm.lowerRomOff ? "off" : "on",
             mm.upperRomOff ? "off" : "on", mm.upperRomSlot, mm.ramConfig),
      format("PPI A=%02X B=%02X C=%02X  port C out %02X", ppi.readPortA(0xFF), ppi.readPortB(cpc.portBPins()),
             ppi.readPortC(0xFF), ppi.portCOutput()),
      format("PSG R%d selected", psg.selectedRegister()),
      "R0-7  " + bytes(psgRegisters, 0, 8),
      "R8-15 " + bytes(psgRegisters, 8, 8),
      // The phase rather than the status register: reading that brings the
      // controller up to time, which a look must not do.
      format("FDC %s motor %s command %02X", fdcPhases[static_cast<int>(fdc.commandPhase())],
             fdc.motorOn() ? "on" : "off", fdc.command()),
      format("ST0-3 %02X %02X %02X %02X  cylinder %d", fdc.status(0), fdc.status(1), fdc.status(2), fdc.status(3),
             fdc.presentCylinder()),
  };
  // A CPC Plus whose ASIC is unlocked: its registers too.
  if (cpc.plus && cpc.asic.unlocked()) {
    const Asic& asic = cpc.asic;
    // PRI prints as 00 while the raster interrupt is off, whatever line is set.
    view.chips.push_back(format("ASIC RMR2 %02X  PRI %02X SPLT %02X SSA %04X SSCR %02X", asic.rmr2Value(),
                                asic.rasterInterruptOn() ? asic.rasterInterruptLine() : 0, asic.splitLine(),
                                asic.splitAddress(), asic.softScroll()));
    view.chips.push_back(format("IVR %02X DCSR %02X  DMA %04X %04X %04X", asic.ivrValue(), asic.page()[0x2C0F],
                                asic.dmaChannel(0).address, asic.dmaChannel(1).address, asic.dmaChannel(2).address));
    std::string pens = "pens";
    for (int e = 0; e < 8; ++e) pens += format(" %03X", asic.colour(e));
    view.chips.push_back(pens);
    // Four spaces, the width of "pens", keep entries 8 to 15 under 0 to 7.
    pens = "    ";
    for (int e = 8; e < 16; ++e) pens += format(" %03X", asic.colour(e));
    view.chips.push_back(pens + format(" B%03X", asic.colour(Asic::borderEntry)));
    // A sprite is listed only when both two-bit magnification fields are non-zero: 05 is shown, 04
    // is not.
    std::string shown = "sprites shown";
    for (int sprite = 0; sprite < Asic::sprites; ++sprite)
      if ((asic.spriteMagnification(sprite) & 0x0C) && (asic.spriteMagnification(sprite) & 0x03))
        shown += format(" %d", sprite);
    view.chips.push_back(shown);
  }
  clip(view.registers);
  clip(view.disassembly);
  clip(view.memory);
  clip(view.stack);
  clip(view.chips);
  return view;
}
