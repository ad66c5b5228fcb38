// The debugger's text: the processor's registers, the disassembly around an
// address, the stack, memory as hexadecimal and one line of an instruction
// trace. Plain lines for zuno-batch and for a window to draw; all memory is
// read as the processor sees it (its page tables).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Debugger;
class Symbols;
class Z80;

// Two lines: "PC=4005 SP=BFEE AF=0044 BC=7F8C DE=0000 HL=4016 IX=0000 IY=0000"
// and the alternates, I, R, IM, IFF and the flags ("SZ-H-PNC", a letter for
// each flag set).
std::vector<std::string> registerLines(const Z80& z80);

// The instructions around address: up to `before` that lead to it (found by
// decoding forward from a little earlier; the first that lands on address
// wins), the one at it, then `after` more. The instruction at PC is marked
// '>', a breakpoint's address '*'; a label gets a line of its own ("sub:").
std::vector<std::string> disassemblyLines(const Z80& z80, uint16_t address, int before, int after,
                                          const Symbols* symbols = nullptr, const Debugger* debugger = nullptr);

// The addresses of up to count instructions that lead to address, as
// disassemblyLines finds them, the nearest last.
std::vector<uint16_t> instructionsBefore(const Z80& z80, uint16_t address, int count);

// The words on the stack from SP: "BFEE: 4012  after".
std::vector<std::string> stackLines(const Z80& z80, int words, const Symbols* symbols = nullptr);

// Memory from address: 16 bytes a line, "4000: 01 8C 7F ...  ..." (the bytes
// as text, '.' for what is not printable); length up to 65536.
std::vector<std::string> memoryLines(const Z80& z80, uint16_t address, uint32_t length);

// One instruction about to run, with the registers before it:
// "4005  32 1C 40     LD (&401C),A        AF=0044 BC=7F8C ...".
std::string traceLine(const Z80& z80, const Symbols* symbols = nullptr);
