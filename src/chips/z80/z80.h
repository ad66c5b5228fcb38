// Z80: the CPC's processor, a table-driven interpreter.
//
// The CPC 6128 runs a Zilog Z80A at 4 MHz, but the Gate Array stretches every
// memory access to a 1 us boundary, so instruction times on the CPC are whole
// microseconds. Time is counted here in those units (one NOP = 1 unit); the
// machine gives run() a budget of units per scan line and gets the overshoot
// back.
//
// The processor knows no other chip and not the machine: it reaches the rest
// of the circuit through a small bus that whoever owns it installs (on the
// CPC the machine, see machine/cpc.h):
//   memory     four 16 KB pages, read and written through readPage/writePage,
//              which the machine refreshes whenever the memory map changes
//   I/O        IN and OUT call inHook/outHook with the full 16-bit address and
//              the unit of the instruction at which the I/O cycle falls
//   INT        intLine points at the interrupt request (the Gate Array's),
//              sampled between instructions; taking the interrupt calls
//              acknowledgeHook (the machine clears the request), which
//              gives the byte on the data bus (mode 2's vector: 0xFF on a
//              classic CPC, the ASIC's on a Plus)
//   writes     with hookWrites set, a memory write to a page whose bit is
//              set in writeHookPages goes to writeHook instead of the page
//              (a CPC Plus's register page); run() and step() then use the
//              hooked handler set, compiled with that one test in each write
// busContext is the owner's, handed back to the hooks through the Z80 they
// get. A bare processor (no hooks installed) reads 0xFF from every port,
// writes to none and acknowledges to no one; only its pages must be set
// before it runs.
//
// Emulated: every opcode of the seven pages (main, CB, ED, DD, FD, DD CB,
// FD CB) with its CPC time in units, the undocumented forms (IXh/IXl/IYh/IYl,
// SLL, the DD CB register copies, IN (C), OUT (C),0, the ED no-operations),
// interrupt modes 0/1/2 (mode 0 acts as mode 1, mode 2 reads its vector with
// 0xFF on the data bus), HALT, the one-instruction EI delay, R with its
// separately loaded bit 7, and the flags S Z H P/V N C as the chip sets them
// (also where the manual calls them unknown: the block I/O instructions). Not
// emulated: the NMI, the second interrupt flip-flop (RETN restores nothing,
// LD A,I and LD A,R show the one), wait states inside an instruction, and
// the chip's own values of flag bits 5 and 3 (arithmetic leaves them alone;
// see z80_ops.h for the flag rules).
//
// Flag register F:
//   bit  7  6  5  4  3  2    1  0
//        S  Z  .  H  .  P/V  N  C     (bits 5 and 3: undocumented copies)
//
// A run of DD/FD prefixes is cut into steps: a DD or FD followed by another
// DD or FD is a step of its own (1 unit, one R increment) after which no
// interrupt is taken, so memory full of prefixes still returns from run()
// within its budget.
#pragma once

#include <cstdint>

// Where in an instruction its I/O cycle falls: units from the instruction's
// first unit (0) to the unit in which the port is read or written. The
// machine adds this to the instruction's start to time each port access
// within the scan line.
namespace z80io {
constexpr int outImmediate = 2;  // OUT (n),A: 3 units, the write in the last
constexpr int inImmediate = 2;   // IN A,(n): 3 units, the read in the last
constexpr int outC = 3;          // OUT (C),r and OUT (C),0: 4 units, the last
constexpr int inC = 3;           // IN r,(C) and IN (C): 4 units, the last
constexpr int inBlock = 3;       // INI IND INIR INDR: fetches, then the port read, then the memory write
constexpr int outBlock = 4;      // OUTI OUTD OTIR OTDR: fetches, the memory read, then the port write
}  // namespace z80io

class Z80 {
public:
  using Handler = void (*)(Z80&);

  // Builds the shared dispatch and flag tables (once per process), sets R
  // and R7 to 0.
  void init();
  // PC, IFF, IM, halted and the EI delay back to 0; the other registers keep
  // their values. (The machine's reset also drops the interrupt request.)
  void reset();
  // Runs whole steps (an instruction or an interrupt) while the budget is
  // above zero, at least one; returns the budget left, zero or negative.
  int32_t run(int32_t budget);
  // One step (an instruction or an interrupt) of a run whose budget is
  // slice: what run() does for its first step, for a debugger that looks
  // between steps. Returns the budget left.
  int32_t step(int32_t slice);
  // The same step through the watched handlers: the same instructions,
  // compiled a second time with their data accesses (not their fetches)
  // logged into `accessed`, for a debugger's memory breakpoints. The plain
  // handlers that run() uses log nothing and pay nothing for it.
  int32_t watchedStep(int32_t slice);
  struct Access {
    uint16_t address = 0;
    bool write = false;
  };
  static constexpr int maxAccesses = 4;  // EX (SP),HL and the mode 2 interrupt: 2 reads, 2 writes
  void logAccess(uint16_t address, bool write) {
    if (accessCount < maxAccesses) accessed[accessCount++] = {address, write};
  }
  void shutdown();

  // The next step takes the interrupt: the request is up, interrupts are
  // enabled and no EI has just been executed.
  bool interruptDue() const { return *intLine && IFF && !eiDelay; }

  // Memory through the page tables; a word is two bytes, each through the
  // page of its own address, the high byte at address + 1 modulo 65536.
  uint8_t read8(uint16_t address) const { return readPage[address >> 14][address]; }
  void write8(uint16_t address, uint8_t value) { writePage[address >> 14][address] = value; }
  uint16_t read16(uint16_t address) const {
    return static_cast<uint16_t>(read8(address) | read8(static_cast<uint16_t>(address + 1)) << 8);
  }
  void write16(uint16_t address, uint16_t value) {
    write8(address, static_cast<uint8_t>(value));
    write8(static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value >> 8));
  }
  // A port access at unit ioUnit of the instruction in progress (z80io).
  uint8_t in(uint16_t port, int ioUnit) { return inHook(*this, port, ioUnit); }
  void out(uint16_t port, uint8_t value, int ioUnit) { outHook(*this, port, value, ioUnit); }

  // The bus, set by its owner (the machine, or a bench that runs the
  // processor alone and may derive from Z80 to keep what its ports need).
  using InHook = uint8_t (*)(Z80&, uint16_t port, int ioUnit);
  using OutHook = void (*)(Z80&, uint16_t port, uint8_t value, int ioUnit);
  using AcknowledgeHook = uint8_t (*)(Z80&);
  using WriteHook = void (*)(Z80&, uint16_t address, uint8_t value);
  uint8_t* readPage[4] = {};
  uint8_t* writePage[4] = {};
  const uint8_t* intLine = &noInterrupt;
  void* busContext = nullptr;  // the owner's, for its hooks
  InHook inHook = &noIn;
  OutHook outHook = &noOut;
  AcknowledgeHook acknowledgeHook = &noAcknowledge;
  bool hookWrites = false;
  uint8_t writeHookPages = 0;  // bit n: page n's writes go to writeHook
  WriteHook writeHook = &noWrite;

  // Registers. Pairs and their halves share storage (the host is little endian).
  union {
    uint16_t AF = 0;
    struct {
      uint8_t F, A;
    };
  };
  union {
    uint16_t BC = 0;
    struct {
      uint8_t C, B;
    };
  };
  union {
    uint16_t DE = 0;
    struct {
      uint8_t E, D;
    };
  };
  union {
    uint16_t HL = 0;
    struct {
      uint8_t L, H;
    };
  };
  union {
    uint16_t IX = 0;
    struct {
      uint8_t IXl, IXh;
    };
  };
  union {
    uint16_t IY = 0;
    struct {
      uint8_t IYl, IYh;
    };
  };
  uint16_t AF2 = 0, BC2 = 0, DE2 = 0, HL2 = 0;  // the alternate set AF', BC', DE', HL'
  uint16_t SP = 0;
  uint16_t PC = 0;
  uint8_t I = 0;
  uint8_t R = 0;        // counts all 8 bits; LD A,R shows bit 7 from R7
  uint8_t R7 = 0;       // bit 7 as last loaded by LD R,A: 0x00 or 0x80
  uint8_t IFF = 0;      // the one interrupt-enable flip-flop
  uint8_t IM = 0;       // interrupt mode 0, 1 or 2
  uint8_t halted = 0;   // HALT executed; PC stays on the HALT opcode
  uint8_t eiDelay = 0;  // set by EI, cleared by the next fetch: no interrupt meanwhile

  // What a snapshot keeps beyond the registers a program can load: all 8
  // bits of R with bit 7 as loaded, HALT and the EI delay. io(field) for
  // each, in a fixed order (a const processor to save them, a mutable one
  // to read them back, which keeps each to its values).
  template <class Io>
  void state(Io& io) const {
    visit(*this, io);
  }
  template <class Io>
  void state(Io& io) {
    visit(*this, io);
    R7 &= 0x80;
    halted = halted ? 1 : 0;
    eiDelay = eiDelay ? 1 : 0;
  }

  uint8_t units = 0;   // units of the step in progress
  int32_t budget = 0;  // units left in the current run() call

  // Index scratch, one set per index register: the last displacement read,
  // and the last byte an (IX+d) instruction wrote (the DD CB register copy).
  struct IndexScratch {
    int16_t displacement = 0;
    uint8_t operand = 0;
  };
  IndexScratch ixScratch, iyScratch;

  // The last watched step's data accesses, in order (after the state the
  // plain run touches, which keeps its place).
  Access accessed[maxAccesses];
  uint8_t accessCount = 0;

  // Dispatch tables, one per page, filled once and never changed afterwards;
  // shared by all machines. One set for the plain handlers, one for the
  // hooked (run and step with hookWrites), one for the watched (watchedStep).
  struct Tables {
    Handler main[256];
    Handler cb[256];
    Handler ed[256];
    Handler dd[256];
    Handler fd[256];
    Handler ddcb[256];
    Handler fdcb[256];
  };
  static Tables plainTables;
  static Tables hookedTables;
  static Tables watchedTables;

  // Flag tables (z80_flags.cpp). Rotates and shifts: flags at [v] and the
  // result at [256 + v]; RL and RR have a half per carry in: [c * 256 + v]
  // and [512 + c * 256 + v].
  static uint8_t parityTable[256];
  static uint8_t szpTable[256];
  static uint8_t rlcTable[512];
  static uint8_t rrcTable[512];
  static uint8_t rlTable[1024];
  static uint8_t rrTable[1024];
  static uint8_t slaTable[512];
  static uint8_t sraTable[512];
  static uint8_t sllTable[512];
  static uint8_t srlTable[512];

private:
  static constexpr uint8_t noInterrupt = 0;
  // The bare bus: no device answers.
  static uint8_t noIn(Z80&, uint16_t, int) { return 0xFF; }
  static void noOut(Z80&, uint16_t, uint8_t, int) {}
  static uint8_t noAcknowledge(Z80&) { return 0xFF; }
  static void noWrite(Z80&, uint16_t, uint8_t) {}
  int32_t runHooked(int32_t slice);
  int32_t stepHooked(int32_t slice);
  static void buildTables();
  template <class Self, class Io>
  static void visit(Self& self, Io& io) {
    io(self.R);
    io(self.R7);
    io(self.halted);
    io(self.eiDelay);
  }
};
