// The debugger's panels for a window, on a machine stopped in a small
// program: what each panel shows, and that they fit 800x600 in an 8x8 font.
#include <gtest/gtest.h>

#include "assemble.h"
#include "machine/cpc.h"
#include "debug/debug_text.h"
#include "debug/debug_view.h"
#include "debug/debugger.h"

namespace {

// The program is run to a breakpoint inside a called routine, so that PC, the stack, the
// breakpoint mark and the chips' state all have values known from the listing.
TEST(DebugViewTest, ShowsTheStoppedMachineInPanelsThatFitTheWindow) {
  TempDir dir;
  const Assembled code = assemble(dir, R"(
        org &4000
start:  ld bc,&7F8C
        out (c),c         ; both ROMs off, mode 0
        ld sp,&BFF0
        ld hl,text
        call show
        jr start
show:   ld a,(hl)
        ret
text:   db "DEBUG ME"
)");
  ASSERT_EQ(code.error, "");
  Cpc cpc;
  // The bytes go straight into RAM at the program's org, so the labels' addresses hold and no
  // firmware is needed.
  for (std::size_t i = 0; i < code.bytes.size(); ++i) cpc.memory.ram[0x4000 + i] = code.bytes[i];
  cpc.z80.PC = 0x4000;
  Debugger debugger;
  debugger.attach(cpc);
  // A fresh debugger has no breakpoint here, so toggling sets one; it gives the "*" looked for in
  // the disassembly.
  debugger.toggleAddress(code.at("show"));
  ASSERT_TRUE(debugger.run(cpc, 5));

  const DebugView view = debugView(cpc, cpc.z80.PC, code.at("text"), &debugger, &code.symbols);
  ASSERT_EQ(view.registers.size(), 4u);
  EXPECT_EQ(view.registers[0].substr(0, 15), "PC=4010 SP=BFEE");  // at show, called from &400B
  // HL points at text: show is at &4010 and its two instructions take a byte each.
  EXPECT_NE(view.registers[1].find("HL=4012"), std::string::npos) << view.registers[1];
  // The same registers zuno-batch prints.
  const std::vector<std::string> batch = registerLines(cpc.z80);
  EXPECT_NE(batch[0].find(view.registers[0].substr(0, 12)), std::string::npos);
  // The flags are compared from "flags=" to the row's end; without that word substr would throw
  // and the test fail.
  EXPECT_NE(batch[1].find(view.registers[3].substr(view.registers[3].find("flags="))), std::string::npos);

  bool atPc = false, label = false;
  for (const std::string& line : view.disassembly) {
    // ">" marks PC, "*" the breakpoint, and 7E is LD A,(HL).
    atPc |= line.starts_with(">*4010  7E");
    label |= line == "show:";
  }
  EXPECT_TRUE(atPc && label);
  // The eight letters fill the row's eight bytes exactly.
  EXPECT_EQ(view.memory[0], "4012: 44 45 42 55 47 20 4D 45  DEBUG ME");
  // The CALL at &400B is three bytes long, so it pushed &400E and took SP from &BFF0 to &BFEE.
  EXPECT_EQ(view.stack[0], "BFEE: 400E");
  const std::string chips = [&] {
    std::string all;
    for (const std::string& line : view.chips) all += line + "\n";
    return all;
  }();
  // Mode 0 and both ROMs off come from the program's OUT of &8C.
  EXPECT_NE(chips.find("GA mode 0"), std::string::npos) << chips;
  EXPECT_NE(chips.find("ROMs lower off upper off"), std::string::npos) << chips;
  EXPECT_NE(chips.find("CRTC type 0"), std::string::npos) << chips;
  EXPECT_NE(chips.find("PSG"), std::string::npos) << chips;
  EXPECT_NE(chips.find("FDC command phase motor off"), std::string::npos) << chips;

  // Two columns of panels, each within the view's width and height.
  const std::size_t left = view.registers.size() + view.disassembly.size() + view.stack.size() + 4;
  const std::size_t right = view.memory.size() + view.chips.size() + 4;
  // Panels in one column share its height, so their rows are summed; the two columns are checked
  // separately.
  EXPECT_LE(left, DebugView::rows);
  EXPECT_LE(right, DebugView::rows);
  for (const auto* panel : {&view.registers, &view.disassembly, &view.memory, &view.stack, &view.chips})
    for (const std::string& line : *panel) EXPECT_LE(line.size(), DebugView::columns) << line;
}

}  // namespace
