// The FUSE Z80 test cases: 1335 single instructions with the registers,
// memory and port traffic a real Z80 gives, run on this processor.
//
// Compared: every register, the documented flags (F AND 0xD7; bits 5 and 3
// follow this machine's own rules), R as LD A,R would show it, I, IM, the
// halted state, all 64 KB of memory, and the port writes in order. Not
// compared: the times (the cases count Z80 T-states, this processor counts
// CPC units), and IFF where a case gives the chip's two flip-flops different
// values (this processor has one; RETN copies nothing).
//
// Stop rule: a case's instruction runs as whole steps of the run loop until
// PC reaches the case's final PC. That is one step for most cases; a
// repeating block instruction runs until it stops repeating, a DJNZ loop
// until it falls through, and a run of DD/FD prefixes is one step per
// redundant prefix, as in the machine. Every case is run; none is left out.
//
// The processor runs on a flat 64 KB filled with DE AD BE EF as the cases
// assume, without a machine: a port read gives the value the case records for
// it (the high byte of the port address), and port writes are collected.
//
// Every case runs a second time through the watched handlers (the steps a
// debugger takes): the same results, and the memory accesses they log are the
// case's own: its memory writes, in order, and its memory reads apart from
// the instruction's fetches. A third time it runs through the hooked
// handlers (a CPC Plus's) with every page's writes sent to the write hook,
// which makes them itself: the same results again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "chips/z80/z80.h"

namespace {

struct MemoryBlock {
  uint16_t address = 0;
  std::vector<uint8_t> bytes;
};

struct PortWrite {
  uint16_t port;
  uint8_t value;
  bool operator==(const PortWrite&) const = default;
};

struct State {
  uint16_t af = 0, bc = 0, de = 0, hl = 0, af2 = 0, bc2 = 0, de2 = 0, hl2 = 0;
  uint16_t ix = 0, iy = 0, sp = 0, pc = 0;
  int i = 0, r = 0, iff1 = 0, iff2 = 0, im = 0, halted = 0;
  std::vector<MemoryBlock> memory;
};

struct FuseCase {
  std::string name;
  State before;
  State after;                     // memory: the bytes that changed
  std::vector<uint8_t> portReads;  // in order
  std::vector<PortWrite> portWrites;
  std::vector<Z80::Access> memoryEvents;  // reads (fetches too) and writes, in order
};

std::string dataDir() {
  const char* roms = std::getenv("ZUNO_ROMS");
  if (!roms || !*roms) return "";
  const std::string dir = std::string(roms) + "/../z80";
  std::ifstream probe(dir + "/tests.in");
  return probe ? dir : "";
}

bool readState(std::istream& in, State& s) {
  std::string line;
  if (!std::getline(in, line)) return false;
  unsigned words[12];
  if (std::sscanf(line.c_str(), "%x %x %x %x %x %x %x %x %x %x %x %x", &words[0], &words[1], &words[2], &words[3],
                  &words[4], &words[5], &words[6], &words[7], &words[8], &words[9], &words[10], &words[11]) != 12)
    return false;
  uint16_t* fields[] = {&s.af, &s.bc, &s.de, &s.hl, &s.af2, &s.bc2, &s.de2, &s.hl2, &s.ix, &s.iy, &s.sp, &s.pc};
  for (int k = 0; k < 12; ++k) *fields[k] = static_cast<uint16_t>(words[k]);
  if (!std::getline(in, line)) return false;
  unsigned i, r;
  int tstates;
  return std::sscanf(line.c_str(), "%x %x %d %d %d %d %d", &i, &r, &s.iff1, &s.iff2, &s.im, &s.halted, &tstates) == 7 &&
         (s.i = static_cast<int>(i), s.r = static_cast<int>(r), true);
}

// "<address> <byte> ... -1" lines up to a line "-1" (tests.in) or a blank
// line (tests.expected).
void readMemory(std::istream& in, std::vector<MemoryBlock>& blocks) {
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string word;
    if (!(words >> word) || word == "-1") return;
    MemoryBlock block;
    block.address = static_cast<uint16_t>(std::stoul(word, nullptr, 16));
    while (words >> word && word != "-1") block.bytes.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
    blocks.push_back(block);
  }
}

std::string nextName(std::istream& in) {
  std::string line;
  while (std::getline(in, line))
    if (line.find_first_not_of(" \t\r") != std::string::npos) return line;
  return "";
}

std::vector<FuseCase> readCases(const std::string& dir) {
  std::vector<FuseCase> cases;
  std::ifstream inputs(dir + "/tests.in");
  for (std::string name = nextName(inputs); !name.empty(); name = nextName(inputs)) {
    FuseCase c;
    c.name = name;
    if (!readState(inputs, c.before)) break;
    readMemory(inputs, c.before.memory);
    cases.push_back(c);
  }
  std::ifstream results(dir + "/tests.expected");
  for (FuseCase& c : cases) {
    if (nextName(results) != c.name) {
      ADD_FAILURE() << "tests.expected is out of step at " << c.name;
      return {};
    }
    // Events ("<time> <type> <address> [<data>]"), then the state.
    std::streampos start = results.tellg();
    std::string line;
    while (std::getline(results, line)) {
      char type[3] = {};
      int time;
      unsigned address, data;
      const int n = std::sscanf(line.c_str(), " %d %2s %x %x", &time, type, &address, &data);
      if (n < 3 || line.find_first_of(" \t") != 0) break;
      if (n == 4 && std::string(type) == "PR") c.portReads.push_back(static_cast<uint8_t>(data));
      if (n == 4 && std::string(type) == "PW")
        c.portWrites.push_back({static_cast<uint16_t>(address), static_cast<uint8_t>(data)});
      if (n == 4 && (std::string(type) == "MR" || std::string(type) == "MW"))
        c.memoryEvents.push_back({static_cast<uint16_t>(address), type[1] == 'W'});
      start = results.tellg();
    }
    results.clear();
    results.seekg(start);
    if (!readState(results, c.after)) {
      ADD_FAILURE() << "no final state for " << c.name;
      return {};
    }
    readMemory(results, c.after.memory);
  }
  return cases;
}

// The processor on its own, with the ports of the test bench.
struct BenchZ80 : Z80 {
  const std::vector<uint8_t>* reads = nullptr;
  std::size_t nextRead = 0;
  std::vector<PortWrite> writes;

  static uint8_t benchIn(Z80& z80, uint16_t port, int) {
    auto& bench = static_cast<BenchZ80&>(z80);
    if (bench.nextRead < bench.reads->size()) return (*bench.reads)[bench.nextRead++];
    return static_cast<uint8_t>(port >> 8);
  }
  static void benchOut(Z80& z80, uint16_t port, uint8_t value, int) {
    static_cast<BenchZ80&>(z80).writes.push_back({port, value});
  }
};

void fillMemory(std::vector<uint8_t>& memory, const std::vector<MemoryBlock>& blocks) {
  for (const MemoryBlock& block : blocks)
    for (std::size_t k = 0; k < block.bytes.size(); ++k) memory[(block.address + k) & 0xFFFF] = block.bytes[k];
}

// What the watched steps logged against the case's memory events: the writes
// alike in order, the reads found in order among the case's, and every read
// of the case left over a fetch of the instruction (within 4 bytes of where
// it starts). "" when all is so.
std::string compareAccesses(const FuseCase& c, const std::vector<Z80::Access>& logged) {
  std::ostringstream diff;
  diff << std::hex;
  std::size_t next = 0;
  for (const Z80::Access& access : logged) {
    while (next < c.memoryEvents.size() && !c.memoryEvents[next].write && !access.write &&
           c.memoryEvents[next].address != access.address) {
      if (static_cast<uint16_t>(c.memoryEvents[next].address - c.before.pc) >= 4)
        diff << " read of " << c.memoryEvents[next].address << " not logged";
      ++next;
    }
    while (next < c.memoryEvents.size() && !c.memoryEvents[next].write && access.write) {
      if (static_cast<uint16_t>(c.memoryEvents[next].address - c.before.pc) >= 4)
        diff << " read of " << c.memoryEvents[next].address << " not logged";
      ++next;
    }
    if (next == c.memoryEvents.size() || c.memoryEvents[next].write != access.write ||
        c.memoryEvents[next].address != access.address) {
      diff << " logged " << (access.write ? "write of " : "read of ") << access.address << " out of turn";
      return diff.str();
    }
    ++next;
  }
  for (; next < c.memoryEvents.size(); ++next)
    if (c.memoryEvents[next].write || static_cast<uint16_t>(c.memoryEvents[next].address - c.before.pc) >= 4)
      diff << (c.memoryEvents[next].write ? " write of " : " read of ") << c.memoryEvents[next].address
           << " not logged";
  return diff.str();
}

// Runs one case, through the watched handlers when watched; returns what
// differs from the chip, "" when nothing does.
std::string runCase(const FuseCase& c, BenchZ80& z80, std::vector<uint8_t>& memory, bool watched = false) {
  for (std::size_t a = 0; a < memory.size(); a += 4) {
    memory[a] = 0xDE;
    memory[a + 1] = 0xAD;
    memory[a + 2] = 0xBE;
    memory[a + 3] = 0xEF;
  }
  fillMemory(memory, c.before.memory);
  std::vector<uint8_t> expectedMemory = memory;
  fillMemory(expectedMemory, c.after.memory);

  const State& in = c.before;
  z80.AF = in.af;
  z80.BC = in.bc;
  z80.DE = in.de;
  z80.HL = in.hl;
  z80.AF2 = in.af2;
  z80.BC2 = in.bc2;
  z80.DE2 = in.de2;
  z80.HL2 = in.hl2;
  z80.IX = in.ix;
  z80.IY = in.iy;
  z80.SP = in.sp;
  z80.PC = in.pc;
  z80.I = static_cast<uint8_t>(in.i);
  z80.R = static_cast<uint8_t>(in.r);
  z80.R7 = static_cast<uint8_t>(in.r & 0x80);
  z80.IFF = static_cast<uint8_t>(in.iff1);
  z80.IM = static_cast<uint8_t>(in.im);
  z80.halted = static_cast<uint8_t>(in.halted);
  z80.eiDelay = 0;
  z80.reads = &c.portReads;
  z80.nextRead = 0;
  z80.writes.clear();

  const State& want = c.after;
  int steps = 0;
  std::vector<Z80::Access> logged;
  do {
    if (watched) {
      z80.watchedStep(0);
      logged.insert(logged.end(), z80.accessed, z80.accessed + z80.accessCount);
    } else {
      z80.run(0);  // exactly one step
    }
  } while (z80.PC != want.pc && ++steps < 100000);

  std::ostringstream diff;
  diff << std::hex;
  auto check = [&](const char* what, unsigned actual, unsigned expected) {
    if (actual != expected) diff << " " << what << "=" << actual << " (chip " << expected << ")";
  };
  check("PC", z80.PC, want.pc);
  check("A", z80.A, want.af >> 8);
  check("F&D7", z80.F & 0xD7u, want.af & 0xD7u);
  check("BC", z80.BC, want.bc);
  check("DE", z80.DE, want.de);
  check("HL", z80.HL, want.hl);
  check("AF'", z80.AF2, want.af2);
  check("BC'", z80.BC2, want.bc2);
  check("DE'", z80.DE2, want.de2);
  check("HL'", z80.HL2, want.hl2);
  check("IX", z80.IX, want.ix);
  check("IY", z80.IY, want.iy);
  check("SP", z80.SP, want.sp);
  check("I", z80.I, static_cast<unsigned>(want.i));
  check("R", (z80.R & 0x7Fu) | z80.R7, static_cast<unsigned>(want.r));
  check("IM", z80.IM, static_cast<unsigned>(want.im));
  check("halted", z80.halted, static_cast<unsigned>(want.halted));
  if (in.iff1 == in.iff2) check("IFF", z80.IFF, static_cast<unsigned>(want.iff1));
  int shown = 0;
  for (std::size_t a = 0; a < memory.size(); ++a)
    if (memory[a] != expectedMemory[a] && shown++ < 4)
      diff << " (" << a << ")=" << int(memory[a]) << " (chip " << int(expectedMemory[a]) << ")";
  if (z80.writes != c.portWrites) {
    diff << " port writes:";
    for (const PortWrite& w : z80.writes) diff << " " << w.port << "<-" << int(w.value);
  }
  if (z80.nextRead != c.portReads.size())
    diff << " port reads " << z80.nextRead << " (chip " << c.portReads.size() << ")";
  if (watched) diff << compareAccesses(c, logged);
  return diff.str();
}

TEST(Z80Fuse, EveryCaseGivesTheChipsRegistersMemoryAndDocumentedFlags) {
  const std::string dir = dataDir();
  if (dir.empty()) GTEST_SKIP() << "skipped: the FUSE Z80 cases were not found (tests.in in ZUNO_ROMS/../z80)";
  const std::vector<FuseCase> cases = readCases(dir);
  ASSERT_EQ(1335u, cases.size()) << "the case files did not read whole";

  std::vector<uint8_t> memory(0x10000);
  auto z80 = std::make_unique<BenchZ80>();
  z80->init();
  for (int page = 0; page < 4; ++page) z80->readPage[page] = z80->writePage[page] = memory.data();
  z80->inHook = &BenchZ80::benchIn;
  z80->outHook = &BenchZ80::benchOut;

  int matching = 0, watchedMatching = 0, hookedMatching = 0;
  for (const FuseCase& c : cases) {
    const std::string diff = runCase(c, *z80, memory);
    if (diff.empty()) ++matching;
    else ADD_FAILURE() << c.name << ":" << diff;
    const std::string watchedDiff = runCase(c, *z80, memory, true);
    if (watchedDiff.empty()) ++watchedMatching;
    else ADD_FAILURE() << c.name << " (watched):" << watchedDiff;
  }
  // The hooked handlers: every write goes through the hook.
  static uint8_t* hookedMemory = memory.data();
  hookedMemory = memory.data();
  z80->hookWrites = true;
  z80->writeHookPages = 0x0F;
  z80->writeHook = [](Z80&, uint16_t address, uint8_t value) { hookedMemory[address] = value; };
  for (const FuseCase& c : cases) {
    const std::string diff = runCase(c, *z80, memory);
    if (diff.empty()) ++hookedMatching;
    else ADD_FAILURE() << c.name << " (hooked):" << diff;
  }
  z80->hookWrites = false;
  z80->writeHookPages = 0;
  std::printf("FUSE: %d of %zu cases give the chip's registers, memory and documented flags\n", matching, cases.size());
  std::printf("FUSE: %d of %zu cases do so through the watched handlers, logging the chip's memory accesses\n",
              watchedMatching, cases.size());
  std::printf("FUSE: %d of %zu cases do so through the hooked handlers, every write through the hook\n",
              hookedMatching, cases.size());
}

}  // namespace
