// zuno-zexdoc: runs the instruction exerciser ZEXDOC (documented flags) on
// this processor, under the few CP/M calls it makes, and fails unless every
// one of its 67 groups reports OK.
//
//   zuno-zexdoc [zexdoc.com]     default: $ZUNO_ROMS/../z80/zexdoc.com
//
// The CP/M machine: 64 KB of RAM, the program at 0x0100. Address 0x0005 is
// the BDOS entry; it jumps to a stub at 0xF000 (so the program, which takes
// its stack from the jump's address, starts with SP = 0xF000) that traps the
// call with an OUT and returns. Function 2 prints the character in E,
// function 9 the string at DE up to '$'. The program ends by jumping to
// 0x0000, where a HALT stops the processor. The processor runs in slices of
// a scan line, as in the machine; ZEXDOC takes minutes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "chips/z80/z80.h"

namespace {

constexpr uint16_t bdos = 0x0005;
constexpr uint16_t bdosStub = 0xF000;
constexpr uint16_t programStart = 0x0100;
constexpr int expectedGroups = 67;
// Far more than the exerciser needs (about 12 billion units): a processor
// lost in memory still ends.
constexpr long long unitLimit = 100'000'000'000LL;

struct CpmZ80 : Z80 {
  std::vector<uint8_t> memory = std::vector<uint8_t>(0x10000);
  std::string line;
  int groupsOk = 0;
  int groupsFailed = 0;

  void print(char c) {
    std::fputc(c, stdout);
    if (c == '\n') {
      std::fflush(stdout);
      if (line.find("ERROR") != std::string::npos) ++groupsFailed;
      else if (line.size() >= 2 && line.compare(line.size() - 2, 2, "OK") == 0) ++groupsOk;
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }

  // The BDOS call, trapped by the stub's OUT.
  static void call(Z80& z80, uint16_t, uint8_t, int) {
    auto& cpm = static_cast<CpmZ80&>(z80);
    if (z80.C == 2) {
      cpm.print(static_cast<char>(z80.E));
    } else if (z80.C == 9) {
      for (uint16_t a = z80.DE, n = 0; n < 0xFFFF && cpm.memory[a] != '$'; ++a, ++n)
        cpm.print(static_cast<char>(cpm.memory[a]));
    }
  }
  static uint8_t noDevice(Z80&, uint16_t, int) { return 0xFF; }
};

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  if (argc > 1) path = argv[1];
  else if (const char* roms = std::getenv("ZUNO_ROMS")) path = std::string(roms) + "/../z80/zexdoc.com";
  else path = "zexdoc.com";

  const std::vector<uint8_t> program = readFile(path);
  if (program.empty() || program.size() > bdosStub - programStart) {
    std::fprintf(stderr, "zuno-zexdoc: cannot load %s (%s); give the path of zexdoc.com\n", path.c_str(),
                 program.empty() ? "missing or empty" : "too large for the CP/M memory");
    return 2;
  }

  auto z80 = std::make_unique<CpmZ80>();
  std::vector<uint8_t>& memory = z80->memory;
  z80->init();
  for (int page = 0; page < 4; ++page) z80->readPage[page] = z80->writePage[page] = memory.data();
  z80->inHook = &CpmZ80::noDevice;
  z80->outHook = &CpmZ80::call;

  std::copy(program.begin(), program.end(), memory.begin() + programStart);
  memory[0x0000] = 0x76;  // HALT: the warm boot ends the run
  memory[bdos] = 0xC3;    // JP bdosStub
  memory[bdos + 1] = bdosStub & 0xFF;
  memory[bdos + 2] = bdosStub >> 8;
  const uint8_t stub[] = {0xD3, 0x00, 0xC9};  // OUT (0),A: the trap; RET
  std::copy(std::begin(stub), std::end(stub), memory.begin() + bdosStub);
  z80->PC = programStart;
  z80->SP = bdosStub;

  const auto start = std::chrono::steady_clock::now();
  long long units = 0;
  int32_t carry = 0;
  while (!z80->halted && units < unitLimit) {
    carry = z80->run(64 + carry);
    units += 64;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!z80->line.empty()) z80->print('\n');

  const bool finished = z80->halted && z80->PC == 0x0000;
  std::printf("ZEXDOC: %d of %d groups OK, %d failed%s, %.0f s (%.1f billion units)\n", z80->groupsOk, expectedGroups,
              z80->groupsFailed, finished ? "" : ", did not finish", seconds, units / 1e9);
  return finished && z80->groupsOk == expectedGroups && z80->groupsFailed == 0 ? 0 : 1;
}
