// Small programs for the debugger's tests, assembled by pasmo with their
// symbol table (pasmo's "label EQU 04000H" lines).
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "debug/symbols.h"
#include "support/test_support.h"

struct Assembled {
  std::vector<uint8_t> bytes;
  Symbols symbols;
  std::string symbolsText;
  std::string error;  // empty when pasmo and the symbols were fine
  uint16_t at(const char* label) const {
    uint16_t v = 0;
    symbols.valueOf(label, v);
    return v;
  }
};

inline Assembled assemble(const TempDir& dir, const std::string& source, const std::string& name = "prog") {
  Assembled result;
  {
    std::ofstream out(dir.file(name + ".asm"));
    out << source;
  }
  const CommandResult run =
      runProgram({ZUNO_PASMO, "--bin", dir.file(name + ".asm"), dir.file(name + ".bin"), dir.file(name + ".sym")});
  if (run.status != 0) {
    result.error = "pasmo: " + run.err + run.out;
    return result;
  }
  std::ifstream bin(dir.file(name + ".bin"), std::ios::binary);
  result.bytes.assign(std::istreambuf_iterator<char>(bin), std::istreambuf_iterator<char>());
  std::ifstream sym(dir.file(name + ".sym"));
  result.symbolsText.assign(std::istreambuf_iterator<char>(sym), std::istreambuf_iterator<char>());
  if (!result.symbols.read(result.symbolsText, result.error)) result.error = "symbols: " + result.error;
  return result;
}
