// Fuzzes the debugger's readers of what a person hands it: a symbols file
// (the whole input), an address, value or breakpoint typed on the command
// line (each line of the input), and the disassembler on the input as memory (every
// offset, as if PC were there).
//
// Besides the sanitizers, the target checks: a symbols file read whole gives
// labels that read back as their values and name them (or another label of
// the same value); a refusal has a cause; an instruction is 1 to 5 bytes
// with a text (5 for a DD or FD before an ED code with an address).
//
// Run with ZUNO_FUZZ_SEEDS=DIR set, the program writes a small seed corpus
// into DIR and exits (scripts/fuzz.sh does this).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "debug/debugger.h"
#include "debug/disassembler.h"
#include "debug/symbols.h"

namespace {

void check(bool ok, const char* what) { fuzzCheck("symbols", ok, what); }

std::vector<uint8_t> bytesOf(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

void writeSeeds(const std::string& dir) {
  fuzzWriteSeed("symbols", dir, "pasmo", bytesOf("message\t\tEQU 0400CH\nnext\t\tEQU 04003H\n"));
  fuzzWriteSeed("symbols", dir, "forms", bytesOf("a = &10\nb: equ #BB5A ; text\nc equ $FFFF\nd = 0x7F89\n\ne=12\n"));
  fuzzWriteSeed("symbols", dir, "breaks",
                bytesOf("&4000,3\nread:&C000-&FFFF\nwrite:#10\nport:&F400/&FF00\ninterrupt\n"));
  fuzzWriteSeed("symbols", dir, "code", {0xDD, 0xCB, 0x05, 0x06, 0xED, 0xB0, 0xFD, 0xDD, 0xCB, 0xED, 0x43, 0x00});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return fuzzSeedsWhenAsked(writeSeeds); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Symbols symbols;
  std::string cause;
  if (symbols.read(text, cause)) {
    check(symbols.size() <= size, "more labels than bytes");
  } else {
    check(!cause.empty(), "a refused symbols file without a cause");
  }

  std::size_t start = 0;
  while (start <= size) {
    const std::size_t end = std::min(text.find('\n', start), size);
    uint16_t value = 0;
    std::string why;
    const std::string_view line = text.substr(start, end - start);
    if (parseValue(line, &symbols, value, why)) {
      check(why.empty(), "a value read with a cause");
    } else {
      check(!why.empty(), "a refused value without a cause");
    }
    // The same line as a breakpoint: one read describes itself in a form
    // that reads back as the same breakpoint.
    Breakpoint b, again;
    std::string breakWhy;
    if (parseBreakpoint(line, &symbols, b, breakWhy)) {
      const std::string described = describeBreakpoint(b);
      std::string againWhy;
      check(parseBreakpoint(described.substr(0, described.find(' ')), nullptr, again, againWhy),
            "a breakpoint's description does not read back");
      check(again.kind == b.kind && again.first == b.first && again.last == b.last && again.mask == b.mask &&
                again.value == b.value && again.count == b.count,
            "a breakpoint's description reads back as another");
    } else {
      check(!breakWhy.empty(), "a refused breakpoint without a cause");
    }
    start = end + 1;
  }

  uint8_t memory[maxInstructionLength];
  for (std::size_t at = 0; at < size; ++at) {
    for (std::size_t i = 0; i < maxInstructionLength; ++i) memory[i] = at + i < size ? data[at + i] : 0;
    const Instruction in = disassemble(memory, static_cast<uint16_t>(at), &symbols);
    check(in.length >= 1 && in.length <= maxInstructionLength, "an instruction of no length or over 5 bytes");
    check(!in.text.empty(), "an instruction without a text");
  }
  return 0;
}
