// The decoder follows the opcode's fields: x (bits 7-6), y (bits 5-3),
// z (bits 2-0), and y split into p (bits 5-4) and q (bit 3).
#include "debug/disassembler.h"

#include <cstdio>

#include "chips/z80/z80.h"
#include "debug/symbols.h"

namespace {

// Indexed by y. JR has only the first four and passes y - 4.
const char* const conditions[8] = {"NZ", "Z", "NC", "C", "PO", "PE", "P", "M"};
const char* const alu[8] = {"ADD A,", "ADC A,", "SUB ", "SBC A,", "AND ", "XOR ", "OR ", "CP "};
const char* const rotations[8] = {"RLC", "RRC", "RL", "RR", "SLA", "SRA", "SLL", "RR"};
// Code 6 is the memory operand, which reg() turns into (IX+d) or (IY+d) under a prefix.
const char* const plainRegisters[8] = {"B", "C", "D", "E", "H", "L", "(HL)", "A"};

std::string hex8(uint8_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "&%02X", v);
  return text;
}

// Holds the state of one decode. pos moves on as operands are read and ends as the length, so
// operands must be read in the order of their bytes, and an object serves for one decode() only.
class Decoder {
public:
  Decoder(const uint8_t code[maxInstructionLength], uint16_t address, const Symbols* symbols)
      : code(code), address(address), symbols(symbols) {}

  Instruction decode() {
    Instruction in;
    in.address = address;
    // A prefix is settled first, since it changes what the later bytes mean. Each branch sets pos
    // to the first operand byte before calling a page that reads operands.
    const uint8_t first = code[0];
    if (first == 0xDD || first == 0xFD) {
      index = first == 0xDD ? "IX" : "IY";
      pos = 1;
      const uint8_t next = code[1];
      if (next == 0xDD || next == 0xFD) {
        // A prefix followed by another: a step of its own that does nothing.
        text = "NOP*";
        undocumented = true;
        // Only the first prefix is consumed, so the second is decoded afresh at the next address.
        pos = 1;
      } else if (next == 0xCB) {
        indexedBits();
      } else if (next == 0xED) {
        // The prefix only delays the ED instruction.
        pos = 3;
        undocumented = true;
        // pos is already past the prefix, ED and the opcode, so DD ED 43 00 40 comes out five
        // bytes long. edPage does not use index, so HL stays HL.
        edPage(code[2]);
      } else {
        pos = 2;
        mainPage(next);
        // A prefix that changed nothing is flagged: DD 78 is still LD A,B.
        if (!usedIndex) undocumented = true;
      }
    } else if (first == 0xCB) {
      pos = 2;
      cbPage(code[1]);
    } else if (first == 0xED) {
      pos = 2;
      edPage(code[1]);
    } else {
      pos = 1;
      mainPage(first);
    }
    in.length = static_cast<uint8_t>(pos);
    // Bounded by the room in bytes as well; length keeps the full count.
    for (int i = 0; i < pos && i < static_cast<int>(sizeof in.bytes); ++i) in.bytes[i] = code[i];
    in.text = text;
    in.undocumented = undocumented;
    in.returnsHere = returnsHere;
    return in;
  }

private:
  const uint8_t* code;
  uint16_t address;
  const Symbols* symbols;
  const char* index = nullptr;  // "IX" or "IY" under a DD or FD prefix
  int pos = 0;                  // the next byte to read
  std::string text;
  bool undocumented = false;
  bool usedIndex = false;
  bool returnsHere = false;

  uint8_t byte() { return code[pos++]; }
  uint16_t word() {
    const uint16_t v = static_cast<uint16_t>(code[pos] | code[pos + 1] << 8);
    pos += 2;
    return v;
  }
  // A 16-bit operand equal to a label's value is shown by name, even where it is a plain constant,
  // as in LD BC,nn.
  std::string addressText(uint16_t v) const {
    if (symbols)
      if (const std::string* label = symbols->labelOf(v)) return *label;
    return hexWord(v);
  }
  std::string immediateWord() { return addressText(word()); }

  // (IX+d) with the displacement read now.
  std::string indexed(int8_t d) const {
    std::string s = std::string("(") + index;
    // The sign is written apart from the size: FE is -2 and gives (IX-&02). Negating happens in
    // int, so -128 gives &80.
    s += d < 0 ? '-' : '+';
    s += hex8(static_cast<uint8_t>(d < 0 ? -d : d));
    s += ')';
    return s;
  }

  // A register by its 3-bit code under the prefix: H and L become the index
  // halves, (HL) becomes (IX+d) (and then H and L in the same instruction
  // stay H and L, as on the processor).
  std::string reg(int r, bool memoryInSameInstruction = false) {
    if (!index) return plainRegisters[r];
    if (r == 6) {
      usedIndex = true;
      // Consumes the displacement, so code 6 may be asked for only once in an instruction.
      return indexed(static_cast<int8_t>(byte()));
    }
    // DD 66 05 is LD H,(IX+&05), with H left alone, while DD 26 05 is LD IXH,&05.
    if ((r == 4 || r == 5) && !memoryInSameInstruction) {
      usedIndex = true;
      undocumented = true;
      return std::string(index) + (r == 4 ? "H" : "L");
    }
    return plainRegisters[r];
  }
  std::string pairHL() {
    // Setting usedIndex below tells decode() that the prefix had an effect.
    if (!index) return "HL";
    usedIndex = true;
    return index;
  }
  std::string pairSP(int p) { return p == 0 ? "BC" : p == 1 ? "DE" : p == 2 ? pairHL() : "SP"; }
  std::string pairAF(int p) { return p == 0 ? "BC" : p == 1 ? "DE" : p == 2 ? pairHL() : "AF"; }

  void relative(const char* prefix) {
    // byte() moves pos past the displacement, which the sum relies on: a jump counts from the next
    // instruction. 18 FE at 4000 gives 4000 + 2 - 2 = 4000.
    const int8_t e = static_cast<int8_t>(byte());
    text = std::string(prefix) + addressText(static_cast<uint16_t>(address + pos + e));
  }

  void mainPage(uint8_t op) {
    const int x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
    switch (x) {
      case 0: mainQuarter0(y, z, p, q); return;
      case 1:
        // 76 fills the place that LD (HL),(HL) would have, so it is caught before the registers
        // are read.
        if (op == 0x76) {
          text = "HALT";
        } else {
          const bool memory = y == 6 || z == 6;
          // Read the displacement in byte order: it is the only operand.
          const std::string dst = reg(y, memory);
          const std::string src = reg(z, memory);
          text = "LD " + dst + "," + src;
        }
        return;
      case 2: text = std::string(alu[y]) + reg(z); return;
      default: mainQuarter3(y, z, p, q); return;
    }
  }

  void mainQuarter0(int y, int z, int p, int q) {
    switch (z) {
      case 0:
        switch (y) {
          case 0: text = "NOP"; break;
          case 1: text = "EX AF,AF'"; break;
          case 2: relative("DJNZ "); break;
          case 3: relative("JR "); break;
          default: relative((std::string("JR ") + conditions[y - 4] + ",").c_str()); break;
        }
        break;
      case 1:
        if (q == 0) {
          const std::string r = pairSP(p);
          text = "LD " + r + "," + immediateWord();
        } else {
          text = "ADD " + pairHL() + "," + pairSP(p);
        }
        break;
      case 2: {
        static const char* const forms[8] = {"LD (BC),A", "LD A,(BC)", "LD (DE),A", "LD A,(DE)",
                                             nullptr,     nullptr,     nullptr,     nullptr};
        if (forms[y]) text = forms[y];
        else if (y == 4) text = "LD (" + immediateWord() + ")," + pairHL();
        else if (y == 5) text = "LD " + pairHL() + ",(" + immediateWord() + ")";
        else if (y == 6) text = "LD (" + immediateWord() + "),A";
        else text = "LD A,(" + immediateWord() + ")";
        break;
      }
      case 3: text = std::string(q ? "DEC " : "INC ") + pairSP(p); break;
      case 4: text = "INC " + reg(y); break;
      case 5: text = "DEC " + reg(y); break;
      case 6: {
        // The displacement comes before the immediate byte, so reg() must be called first, in a
        // statement of its own: DD 36 05 20 is LD (IX+&05),&20.
        const std::string r = reg(y);
        text = "LD " + r + "," + hex8(byte());
        break;
      }
      default: {
        static const char* const ops[8] = {"RLCA", "RRCA", "RLA", "RRA", "DAA", "CPL", "SCF", "CCF"};
        text = ops[y];
        break;
      }
    }
  }

  void mainQuarter3(int y, int z, int p, int q) {
    switch (z) {
      case 0: text = std::string("RET ") + conditions[y]; break;
      case 1:
        // With q = 1, p chooses among four unrelated instructions. JP (IX) takes no displacement,
        // so it uses pairHL() rather than reg().
        if (q == 0) text = "POP " + pairAF(p);
        else if (p == 0) text = "RET";
        else if (p == 1) text = "EXX";
        else if (p == 2) text = "JP (" + pairHL() + ")";
        else text = "LD SP," + pairHL();
        break;
      case 2: text = std::string("JP ") + conditions[y] + "," + immediateWord(); break;
      case 3:
        switch (y) {
          case 0: text = "JP " + immediateWord(); break;
          case 1: break;  // CB: handled before
          case 2: text = "OUT (" + hex8(byte()) + "),A"; break;
          case 3: text = "IN A,(" + hex8(byte()) + ")"; break;
          case 4: text = "EX (SP)," + pairHL(); break;
          // Stays HL under a prefix: pairHL() is not called, so decode() flags the prefix as
          // unused.
          case 5: text = "EX DE,HL"; break;
          case 6: text = "DI"; break;
          default: text = "EI"; break;
        }
        break;
      case 4:
        text = std::string("CALL ") + conditions[y] + "," + immediateWord();
        // Tells the debugger's stepOver() that control is expected back after this instruction, so
        // the call can be run as a whole.
        returnsHere = true;
        break;
      case 5:
        if (q == 0) text = "PUSH " + pairAF(p);
        else if (p == 0) {
          text = "CALL " + immediateWord();
          returnsHere = true;
        }
        // DD, ED and FD are decoded before.
        break;
      case 6: text = std::string(alu[y]) + hex8(byte()); break;
      default:
        // y * 8 is the target: FF has y = 7 and gives RST &38.
        text = "RST " + hex8(static_cast<uint8_t>(y * 8));
        returnsHere = true;
        break;
    }
  }

  void cbPage(uint8_t op) {
    // CB 7E has x = 1, y = 7 and z = 6, which is BIT 7,(HL). For x = 0, y is the kind of rotation
    // instead of a bit number.
    const int x = op >> 6, y = (op >> 3) & 7, z = op & 7;
    const std::string r = plainRegisters[z];
    if (x == 0) {
      if (y == 6) undocumented = true;
      text = std::string(rotations[y]) + " " + r;
      if (y == 7) text = "SRL " + r;
    } else {
      static const char* const groups[4] = {"", "BIT ", "RES ", "SET "};
      text = std::string(groups[x]) + static_cast<char>('0' + y) + "," + r;
    }
  }

  // DD CB d op: the displacement before the sub-opcode.
  void indexedBits() {
    usedIndex = true;
    const int8_t d = static_cast<int8_t>(code[2]);
    const uint8_t op = code[3];
    pos = 4;
    const int x = op >> 6, y = (op >> 3) & 7, z = op & 7;
    const std::string m = indexed(d);
    std::string copy;
    if (z != 6) {
      undocumented = true;
      // The result also goes into the register named by z, as in DD CB 05 C0, SET 0,(IX+&05),B.
      // BIT writes no result, so it has no copy.
      if (x != 1) copy = std::string(",") + plainRegisters[z];
    }
    if (x == 0) {
      if (y == 6) undocumented = true;
      text = std::string(y == 7 ? "SRL" : rotations[y]) + " " + m + copy;
    } else {
      static const char* const groups[4] = {"", "BIT ", "RES ", "SET "};
      text = std::string(groups[x]) + static_cast<char>('0' + y) + "," + m + copy;
    }
  }

  void edPage(uint8_t op) {
    const int x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
    if (x == 1) {
      switch (z) {
        case 0:
          if (y == 6) {
            text = "IN F,(C)";
            undocumented = true;
          } else {
            text = std::string("IN ") + plainRegisters[y] + ",(C)";
          }
          return;
        case 1:
          if (y == 6) {
            text = "OUT (C),0";
            undocumented = true;
          } else {
            text = std::string("OUT (C),") + plainRegisters[y];
          }
          return;
        case 2:
          text = std::string(q ? "ADC HL," : "SBC HL,") + (p == 0 ? "BC" : p == 1 ? "DE" : p == 2 ? "HL" : "SP");
          return;
        case 3: {
          const char* pair = p == 0 ? "BC" : p == 1 ? "DE" : p == 2 ? "HL" : "SP";
          if (p == 2) undocumented = true;  // the ED form of LD (nn),HL and LD HL,(nn)
          const std::string nn = immediateWord();
          // q = 1 loads the pair from memory and q = 0 stores it: ED 43 00 40 is LD (&4000),BC.
          text = q ? std::string("LD ") + pair + ",(" + nn + ")" : "LD (" + nn + ")," + pair;
          return;
        }
        case 4:
          text = "NEG";
          if (y != 0) undocumented = true;
          return;
        case 5:
          text = y == 1 ? "RETI" : "RETN";
          if (y > 1) undocumented = true;
          return;
        case 6: {
          static const char* const modes[8] = {"IM 0", "IM 0", "IM 1", "IM 2", "IM 0", "IM 0", "IM 1", "IM 2"};
          text = modes[y];
          if (y == 1 || y >= 4) undocumented = true;
          return;
        }
        default: {
          static const char* const ops[8] = {"LD I,A", "LD R,A", "LD A,I", "LD A,R", "RRD", "RLD", nullptr, nullptr};
          // Entries 6 and 7 are null and fall through to NOP* below.
          if (ops[y]) {
            text = ops[y];
            return;
          }
          break;
        }
      }
    } else if (x == 2 && y >= 4 && z <= 3) {
      static const char* const block[4][4] = {{"LDI", "CPI", "INI", "OUTI"},
                                              {"LDD", "CPD", "IND", "OUTD"},
                                              {"LDIR", "CPIR", "INIR", "OTIR"},
                                              {"LDDR", "CPDR", "INDR", "OTDR"}};
      // y - 4 picks direction and repeat, z the operation: ED B0 has y = 6 and z = 0 and gives
      // LDIR.
      text = block[y - 4][z];
      return;
    }
    // Reached by every ED opcode not matched above. pos was set by decode(), so the length still
    // covers ED and the byte after it.
    text = "NOP*";
    undocumented = true;
  }
};

}  // namespace

Instruction disassemble(const uint8_t code[maxInstructionLength], uint16_t address, const Symbols* symbols) {
  return Decoder(code, address, symbols).decode();
}

Instruction disassembleAt(const Z80& z80, uint16_t address, const Symbols* symbols) {
  uint8_t code[maxInstructionLength];
  // The full length is fetched whatever the opcode turns out to need, and the address wraps from
  // FFFF to 0000.
  for (int i = 0; i < maxInstructionLength; ++i) code[i] = z80.read8(static_cast<uint16_t>(address + i));
  return disassemble(code, address, symbols);
}

std::string hexWord(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "&%04X", value);
  return text;
}
