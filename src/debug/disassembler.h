// The Z80 disassembler: one instruction at a time, as the processor decodes
// it.
//
// Every opcode of the seven pages is named: the main page, CB, ED, DD and FD
// (IX and IY in place of HL, their halves IXh IXl IYh IYl), DD CB and FD CB
// (with the undocumented copy of the result into a register: "RLC (IX+&05),B").
// The undocumented forms are flagged: SLL, the index halves, IN F,(C) and
// OUT (C),0, the ED duplicates of NEG, RETN and IM, and the ED codes that do
// nothing, shown as "NOP*". A DD or FD before another DD or FD is a step of
// its own on the processor and is shown as "NOP*" of one byte; before an
// opcode that uses no HL it only delays that instruction, which is shown with
// the prefix among its bytes.
//
// Text: upper case, numbers in hexadecimal with '&' (the CPC's way, which
// pasmo and the common assemblers read), relative jumps with their target
// address, displacements signed ("(IX-&03)"). With symbols, a 16-bit operand
// or jump target that has a label is shown by its label.
#pragma once

#include <cstdint>
#include <string>

class Symbols;
class Z80;

struct Instruction {
  uint16_t address = 0;
  uint8_t length = 1;  // 1 to 5 bytes (a DD or FD before an ED code with an address: 5)
  uint8_t bytes[5] = {};
  std::string text;           // "LD A,(IX+&05)"
  bool undocumented = false;  // a form Zilog's manual does not list
  // What the instruction is, for stepping over it: a CALL (conditional or
  // not) or RST returns to address + length.
  bool returnsHere = false;
};

// The instruction whose bytes start at code[0] (five bytes are read: those
// past the instruction are not looked at), placed at address.
constexpr int maxInstructionLength = 5;
Instruction disassemble(const uint8_t code[maxInstructionLength], uint16_t address, const Symbols* symbols = nullptr);

// The instruction at address as the processor sees it now: read through its
// page tables (the ROMs and RAM banks mapped at the moment).
Instruction disassembleAt(const Z80& z80, uint16_t address, const Symbols* symbols = nullptr);

// A 16-bit value as the disassembly writes it: "&4010".
std::string hexWord(uint16_t value);
