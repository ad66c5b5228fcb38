// The disassembler: a table over every prefix family and the undocumented
// forms, and a round trip through pasmo for the whole documented set (every
// documented opcode disassembled, the text assembled again by pasmo, the
// bytes compared).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "debug/disassembler.h"
#include "debug/symbols.h"
#include "support/test_support.h"

namespace {

// Checks the disassembler in three ways. A table pins the text, length and undocumented flag for
// hand-picked byte sequences, all placed at 0x4000 by one helper. A second test covers label
// substitution and the flag that marks calls. The last test builds one long source out of the
// disassembler's own output, has pasmo assemble it, and walks the binary instruction by
// instruction against the original bytes. That walk holds only while the addresses given to the
// disassembler follow the places where pasmo puts the same lines.
std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Case {
  std::vector<uint8_t> bytes;
  const char* text;
  bool undocumented;
};

// Copies the bytes into a zero-filled buffer of the full instruction length, so the disassembler
// can look ahead past a short case and find zeros. The address is fixed because relative jumps
// print their target: 18 80 gives 0x4000 + 2 - 128 = 0x3F82.
Instruction at0x4000(const std::vector<uint8_t>& bytes, const Symbols* symbols = nullptr) {
  uint8_t code[maxInstructionLength] = {};
  for (std::size_t i = 0; i < bytes.size() && i < maxInstructionLength; ++i) code[i] = bytes[i];
  return disassemble(code, 0x4000, symbols);
}

TEST(DisassemblerTest, NamesEachPrefixFamilyAndTheUndocumentedForms) {
  const Case cases[] = {
      // main page
      {{0x00}, "NOP", false},
      {{0x08}, "EX AF,AF'", false},
      {{0x10, 0xFE}, "DJNZ &4000", false},
      {{0x20, 0x05}, "JR NZ,&4007", false},
      {{0x18, 0x80}, "JR &3F82", false},
      {{0x21, 0x34, 0x12}, "LD HL,&1234", false},
      {{0x22, 0x00, 0xC0}, "LD (&C000),HL", false},
      {{0x3A, 0xFF, 0xBF}, "LD A,(&BFFF)", false},
      {{0x36, 0x7F}, "LD (HL),&7F", false},
      {{0x76}, "HALT", false},
      {{0x7E}, "LD A,(HL)", false},
      {{0x9E}, "SBC A,(HL)", false},
      {{0xE3}, "EX (SP),HL", false},
      {{0xE9}, "JP (HL)", false},
      {{0xF3}, "DI", false},
      {{0xDB, 0xF5}, "IN A,(&F5)", false},
      {{0xCD, 0x5A, 0xBB}, "CALL &BB5A", false},
      {{0xDC, 0x00, 0x01}, "CALL C,&0100", false},
      {{0xFF}, "RST &38", false},
      {{0xF1}, "POP AF", false},
      // CB
      {{0xCB, 0x00}, "RLC B", false},
      {{0xCB, 0x3E}, "SRL (HL)", false},
      {{0xCB, 0x36}, "SLL (HL)", true},
      {{0xCB, 0x7F}, "BIT 7,A", false},
      {{0xCB, 0xC6}, "SET 0,(HL)", false},
      // ED
      {{0xED, 0xB0}, "LDIR", false},
      {{0xED, 0xBB}, "OTDR", false},
      {{0xED, 0x4B, 0x00, 0x80}, "LD BC,(&8000)", false},
      {{0xED, 0x63, 0x00, 0x80}, "LD (&8000),HL", true},
      {{0xED, 0x70}, "IN F,(C)", true},
      {{0xED, 0x71}, "OUT (C),0", true},
      {{0xED, 0x49}, "OUT (C),C", false},
      {{0xED, 0x5E}, "IM 2", false},
      {{0xED, 0x4E}, "IM 0", true},
      {{0xED, 0x4D}, "RETI", false},
      {{0xED, 0x55}, "RETN", true},
      {{0xED, 0x54}, "NEG", true},
      {{0xED, 0x6F}, "RLD", false},
      {{0xED, 0x00}, "NOP*", true},
      {{0xED, 0x77}, "NOP*", true},
      {{0xED, 0xA4}, "NOP*", true},
      {{0xED, 0xFF}, "NOP*", true},
      // DD and FD
      {{0xDD, 0x21, 0x00, 0x40}, "LD IX,&4000", false},
      {{0xFD, 0x7E, 0xFD}, "LD A,(IY-&03)", false},
      {{0xDD, 0x36, 0x05, 0x99}, "LD (IX+&05),&99", false},
      {{0xDD, 0x66, 0x01}, "LD H,(IX+&01)", false},
      {{0xDD, 0x75, 0x80}, "LD (IX-&80),L", false},
      {{0xDD, 0x26, 0x12}, "LD IXH,&12", true},
      {{0xFD, 0x6C}, "LD IYL,IYH", true},
      {{0xDD, 0x84}, "ADD A,IXH", true},
      {{0xFD, 0x29}, "ADD IY,IY", false},
      {{0xDD, 0xE9}, "JP (IX)", false},
      {{0xFD, 0xE3}, "EX (SP),IY", false},
      {{0xDD, 0xEB}, "EX DE,HL", true},
      {{0xDD, 0x00}, "NOP", true},
      {{0xDD, 0xDD}, "NOP*", true},
      {{0xFD, 0xED, 0xB0}, "LDIR", true},
      {{0xDD, 0xED, 0x43, 0x00, 0x40}, "LD (&4000),BC", true},
      // DD CB and FD CB
      {{0xDD, 0xCB, 0x05, 0x06}, "RLC (IX+&05)", false},
      {{0xFD, 0xCB, 0xFF, 0x46}, "BIT 0,(IY-&01)", false},
      {{0xDD, 0xCB, 0x02, 0x40}, "BIT 0,(IX+&02)", true},
      {{0xDD, 0xCB, 0x02, 0x00}, "RLC (IX+&02),B", true},
      {{0xDD, 0xCB, 0x02, 0x36}, "SLL (IX+&02)", true},
      {{0xFD, 0xCB, 0x10, 0xFF}, "SET 7,(IY+&10),A", true},
      {{0xFD, 0xCB, 0x10, 0x8E}, "RES 1,(IY+&10)", false},
  };
  for (const Case& c : cases) {
    const Instruction in = at0x4000(c.bytes);
    EXPECT_EQ(in.text, c.text);
    // The length is the whole case except for NOP* behind DD or FD: there the first prefix counts
    // alone, so DD DD has length 1, while ED 00 keeps its 2 bytes. The std::string makes this a
    // comparison of characters, not of pointers.
    EXPECT_EQ(in.length, c.text == std::string("NOP*") && c.bytes[0] != 0xED ? 1u : c.bytes.size()) << c.text;
    EXPECT_EQ(in.undocumented, c.undocumented) << c.text;
  }
}

TEST(DisassemblerTest, ShowsLabelsForAddressesAndMarksCallsForSteppingOver) {
  Symbols symbols;
  symbols.add("mul", 0x0178);
  symbols.add("loop", 0x4000);
  EXPECT_EQ(at0x4000({0xCD, 0x78, 0x01}, &symbols).text, "CALL mul");
  // FE is -2 counted from the end of the two-byte instruction, so the target is 0x4000 itself,
  // which has a label.
  EXPECT_EQ(at0x4000({0x10, 0xFE}, &symbols).text, "DJNZ loop");
  EXPECT_EQ(at0x4000({0x3E, 0x78}, &symbols).text, "LD A,&78");  // a byte is no address
  EXPECT_TRUE(at0x4000({0xCD, 0x78, 0x01}).returnsHere);
  // RST pushes a return address as CALL does, so it counts as a call; the JP below does not come
  // back.
  EXPECT_TRUE(at0x4000({0xC7}).returnsHere);
  EXPECT_FALSE(at0x4000({0xC3, 0x78, 0x01}).returnsHere);
}

// Every documented opcode with fixed operands: the main page, CB, ED's named
// codes, DD/FD with the forms that use IX/IY and DD CB / FD CB with (IX+d).
std::vector<std::vector<uint8_t>> documentedOpcodes() {
  std::vector<std::vector<uint8_t>> all;
  const uint8_t a = 0x05, b = 0x81;  // operands: a positive and a negative displacement
  for (int op = 0; op < 256; ++op) {
    // The four prefixes are no instructions by themselves; their families are added in the second
    // loop.
    if (op == 0xCB || op == 0xDD || op == 0xED || op == 0xFD) continue;
    // Each entry gets two operand bytes whether the opcode takes them or not. The caller relies on
    // the length the disassembler reports and ignores the rest.
    all.push_back({static_cast<uint8_t>(op), a, b});
  }
  for (int op = 0; op < 256; ++op) {
    all.push_back({0xCB, static_cast<uint8_t>(op)});
    // All 256 second bytes go in, named or not; the round trip drops those the disassembler flags
    // as undocumented.
    all.push_back({0xED, static_cast<uint8_t>(op), a, b});
    for (uint8_t prefix : {0xDD, 0xFD}) {
      // The operands are swapped here so that the displacement comes first and is negative: DD 36
      // 81 05 has displacement -127 and the immediate 05.
      if (op != 0xCB && op != 0xDD && op != 0xFD && op != 0xED) all.push_back({prefix, static_cast<uint8_t>(op), b, a});
      // In this family the displacement stands before the opcode, unlike everywhere else.
      all.push_back({prefix, 0xCB, b, static_cast<uint8_t>(op)});
    }
  }
  return all;
}

TEST(DisassemblerTest, PasmoAssemblesEveryDocumentedInstructionBackToItsBytes) {
  TempDir dir;
  std::vector<Instruction> listed;
  std::string source = "org &4000\n";
  uint16_t address = 0x4000;
  for (const std::vector<uint8_t>& bytes : documentedOpcodes()) {
    uint8_t code[maxInstructionLength] = {};
    for (std::size_t i = 0; i < bytes.size(); ++i) code[i] = bytes[i];
    const Instruction in = disassemble(code, address, nullptr);
    // Skipped before the address moves on, because an instruction that is not in the source takes
    // no room in pasmo's output.
    if (in.undocumented) continue;
    listed.push_back(in);
    source += " " + in.text + "\n";
    // Keeps the address equal to pasmo's location counter. Relative jumps are printed with
    // absolute targets, so a wrong address here would make pasmo compute another displacement
    // byte.
    address = static_cast<uint16_t>(address + in.length);
  }
  // Guards against an empty success: if nearly everything were flagged undocumented, the
  // comparison below would have little left to check.
  ASSERT_GT(listed.size(), 650u);  // 252 + 248 + 62 + 2 * (71 + 248) minus what is undocumented
  {
    // The inner scope closes the stream, so the source is completely written before pasmo opens
    // it.
    std::ofstream out(dir.file("all.asm"));
    out << source;
  }
  const CommandResult assembled = runProgram({ZUNO_PASMO, "--bin", dir.file("all.asm"), dir.file("all.bin")});
  ASSERT_EQ(assembled.status, 0) << assembled.err << assembled.out;
  const std::vector<uint8_t> bin = readFile(dir.file("all.bin"));
  std::size_t offset = 0;
  for (const Instruction& in : listed) {
    // Stops the test before the iterators below could run past the end of a binary that is too
    // short.
    ASSERT_LE(offset + in.length, bin.size()) << in.text;
    const std::vector<uint8_t> expected(in.bytes, in.bytes + in.length);
    const std::vector<uint8_t> got(bin.begin() + static_cast<std::ptrdiff_t>(offset),
                                   bin.begin() + static_cast<std::ptrdiff_t>(offset + in.length));
    EXPECT_EQ(got, expected) << in.text;
    // Moves by the expected length, so one instruction assembled to another size also shifts those
    // after it; the first mismatch reported is the one to look at.
    offset += in.length;
  }
  // Catches surplus bytes after the last instruction, which the loop would not see.
  EXPECT_EQ(offset, bin.size());
}

}  // namespace
