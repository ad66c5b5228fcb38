// zuno-batch debugging steps:
//
//   --break ADDR[,COUNT]   a breakpoint, set at once: PC reaching ADDR (the
//                          COUNT-th pass and every later one); also
//                          read:FIRST[-LAST], write:FIRST[-LAST] (memory),
//                          port:VALUE[/MASK] and interrupt
//   --fail-at ADDR         PC reaching ADDR ends the run with status 1
//   --step N               runs N steps (instructions, or the interrupt taken)
//   --run-to ADDR          runs until PC reaches ADDR (at most 15000 frames)
//   --dump ADDR,LEN        LEN bytes as the processor sees them, in hexadecimal
//   --poke ADDR,BYTES      writes bytes (3E,01,C9) as the processor writes:
//                          to RAM, also under a visible ROM
//   --load ADDR,FILE       writes a file's bytes (a program pasmo made) from
//                          ADDR as the processor writes
//   --regs                 the registers, the disassembly around PC, the stack
//   --trace-z80 FILE,N     runs the next N steps (1 to 1000000), one line each
//                          into FILE
// A breakpoint's stop ends the step that is running (--frames, --until,
// --type ...), prints what --regs prints with the reason, and the steps after
// it go on from there, in the middle of the frame and scan line.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/batch/batch.h"
#include "frontend/files/file_io.h"
#include "formats/open_file.h"
#include "frontend/loop/debug_window.h"
#include "app/command_line.h"
#include "debug/debug_text.h"
#include "debug/debugger.h"
#include "debug/symbols.h"

namespace {

Debugger debugger;
std::vector<bool> failing;  // by breakpoint: --fail-at
Symbols symbols;
bool symbolsRead = false;
const Symbols* knownSymbols() { return symbolsRead ? &symbols : nullptr; }

constexpr unsigned long runToFrameLimit = 15000;
constexpr unsigned long traceLimit = 1000000;

bool value(const char* step, std::string_view text, uint16_t& v) {
  std::string cause;
  if (parseValue(text, knownSymbols(), v, cause)) return true;
  std::fprintf(stderr, "zuno-batch: %s: %s\n", step, cause.c_str());
  return false;
}

// Splits "A,B" at its first comma; false when there is none.
bool split(std::string_view text, std::string_view& first, std::string_view& second, char at = ',') {
  const std::size_t comma = text.find(at);
  if (comma == std::string_view::npos) return false;
  first = text.substr(0, comma);
  second = text.substr(comma + 1);
  return true;
}

void printState(BatchContext& context, std::FILE* out) {
  const Z80& z80 = context.loop.cpc().z80;
  for (const std::string& line : registerLines(z80)) std::fprintf(out, "%s\n", line.c_str());
  for (const std::string& line : disassemblyLines(z80, z80.PC, 4, 5, knownSymbols(), &debugger))
    std::fprintf(out, "%s\n", line.c_str());
  std::fprintf(out, "stack:\n");
  for (const std::string& line : stackLines(z80, 6, knownSymbols())) std::fprintf(out, "  %s\n", line.c_str());
  std::fflush(out);
}

int addBreakpoint(const char* step, const char* argument, bool fail) {
  Breakpoint b;
  std::string cause;
  if (!parseBreakpoint(argument, knownSymbols(), b, cause)) {
    std::fprintf(stderr, "zuno-batch: %s: %s\n", step, cause.c_str());
    return batchUsage;
  }
  debugger.breakpoints.push_back(b);
  failing.push_back(fail);
  return batchOk;
}

int breakStep(BatchContext&, const char* argument) { return addBreakpoint("--break", argument, false); }

int failAtStep(BatchContext&, const char* argument) {
  Breakpoint b;
  if (!value("--fail-at", argument, b.first)) return batchUsage;
  b.last = b.first;
  debugger.breakpoints.push_back(b);
  failing.push_back(true);
  return batchOk;
}

// Runs frames until the goal set on the debugger is reached (or a
// breakpoint stops first, or the frame limit passes). batchOk, or
// batchFailed after saying why when the limit passed.
int runGoal(BatchContext& context, const char* step, unsigned long frameLimit) {
  for (unsigned long frame = 0; frame < frameLimit; ++frame) {
    if (!batchFrame(context, false)) {
      if (!context.breakHit) debugger.clearGoal();
      return batchOk;
    }
  }
  debugger.clearGoal();
  std::fprintf(stderr, "zuno-batch: %s: not reached within %lu frames\n", step, frameLimit);
  printState(context, stderr);
  return batchFailed;
}

int stepStep(BatchContext& context, const char* argument) {
  unsigned long n = 0;
  if (!parseCount(argument, batchMaxCount, n)) {
    std::fprintf(stderr, "zuno-batch: --step takes a count of 0 to %lu in digits, not '%s'\n", batchMaxCount, argument);
    return batchUsage;
  }
  if (n == 0) return batchOk;
  debugger.stepInstructions(static_cast<uint32_t>(n));
  return runGoal(context, "--step", batchMaxCount);
}

int runToStep(BatchContext& context, const char* argument) {
  uint16_t address = 0;
  if (!value("--run-to", argument, address)) return batchUsage;
  debugger.runTo(address);
  return runGoal(context, "--run-to", runToFrameLimit);
}

int dumpStep(BatchContext& context, const char* argument) {
  std::string_view a, l;
  uint16_t address = 0, length = 0;
  unsigned long decimal = 0;
  if (!split(argument, a, l)) {
    std::fprintf(stderr, "zuno-batch: --dump takes ADDR,LEN, not '%s'\n", argument);
    return batchUsage;
  }
  if (!value("--dump", a, address)) return batchUsage;
  const bool whole = parseCount(std::string(l).c_str(), 0x10000, decimal);
  if (!whole && !value("--dump", l, length)) return batchUsage;
  for (const std::string& line : memoryLines(context.loop.cpc().z80, address, whole ? decimal : length))
    std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  return batchOk;
}

int pokeStep(BatchContext& context, const char* argument) {
  std::string_view a, rest;
  uint16_t address = 0;
  if (!split(argument, a, rest)) {
    std::fprintf(stderr, "zuno-batch: --poke takes ADDR,BYTES (bytes in hexadecimal: 3E,01,C9), not '%s'\n", argument);
    return batchUsage;
  }
  if (!value("--poke", a, address)) return batchUsage;
  std::vector<uint8_t> bytes;
  while (!rest.empty()) {
    std::string_view byte = rest, next;
    if (split(rest, byte, next)) rest = next;
    else rest = {};
    std::string hex(byte);
    if (!hex.empty() && (hex[0] == '&' || hex[0] == '#' || hex[0] == '$')) hex.erase(0, 1);
    else if (hex.size() > 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) hex.erase(0, 2);
    char* end = nullptr;
    const unsigned long v = hex.empty() || hex.size() > 2 ? 256 : std::strtoul(hex.c_str(), &end, 16);
    if (v > 255 || !end || *end || bytes.size() >= 0x10000) {
      std::fprintf(stderr, "zuno-batch: --poke: '%s' is no byte in hexadecimal (00 to FF)\n",
                   std::string(byte).c_str());
      return batchUsage;
    }
    bytes.push_back(static_cast<uint8_t>(v));
  }
  Z80& z80 = context.loop.cpc().z80;
  for (std::size_t i = 0; i < bytes.size(); ++i) z80.write8(static_cast<uint16_t>(address + i), bytes[i]);
  return batchOk;
}

int loadStep(BatchContext& context, const char* argument) {
  std::string_view a, file;
  uint16_t address = 0;
  if (!split(argument, a, file) || file.empty()) {
    std::fprintf(stderr, "zuno-batch: --load takes ADDR,FILE, not '%s'\n", argument);
    return batchUsage;
  }
  if (!value("--load", a, address)) return batchUsage;
  std::vector<uint8_t> bytes;
  std::string cause;
  const std::string path(file);
  if (!readRegularFile(path.c_str(), 0x10001, bytes, cause)) {
    std::fprintf(stderr, "zuno-batch: --load: %s cannot be read: %s\n", path.c_str(), cause.c_str());
    return batchUsage;
  }
  if (bytes.size() > 0x10000) {
    std::fprintf(stderr, "zuno-batch: --load: %s is larger than the Z80's 64 KB\n", path.c_str());
    return batchUsage;
  }
  Z80& z80 = context.loop.cpc().z80;
  for (std::size_t i = 0; i < bytes.size(); ++i) z80.write8(static_cast<uint16_t>(address + i), bytes[i]);
  return batchOk;
}

int regsStep(BatchContext& context, const char*) {
  printState(context, stdout);
  return batchOk;
}

struct TraceText {
  std::string text;
};
void traceOne(void* context, const Cpc& cpc) {
  static_cast<TraceText*>(context)->text += traceLine(cpc.z80, knownSymbols()) + "\n";
}

int traceStep(BatchContext& context, const char* argument) {
  std::string_view file, count;
  unsigned long n = 0;
  if (!split(argument, file, count) || file.empty() || !parseCount(std::string(count).c_str(), traceLimit, n) ||
      n == 0) {
    std::fprintf(stderr, "zuno-batch: --trace-z80 takes FILE,N with N from 1 to %lu, not '%s'\n", traceLimit, argument);
    return batchUsage;
  }
  TraceText trace;
  debugger.trace(&traceOne, &trace);
  debugger.stepInstructions(static_cast<uint32_t>(n));
  const int status = runGoal(context, "--trace-z80", batchMaxCount);
  debugger.trace(nullptr, nullptr);
  std::string cause;
  const std::string path(file);
  if (!FileIo::writeFileAtomically(path, std::vector<uint8_t>(trace.text.begin(), trace.text.end()), cause)) {
    std::fprintf(stderr, "zuno-batch: --trace-z80: the trace could not be written to %s: %s\n", path.c_str(),
                 cause.c_str());
    return batchUsage;
  }
  return status;
}

}  // namespace

bool batchReadSymbols(const std::string& path, std::string& cause) {
  if (!readSymbolsFile(path, symbols, cause)) return false;
  symbolsRead = true;
  return true;
}

void batchDebugBeforeFrame(BatchContext& context) {
  // A paused machine runs no frame: no stop of an earlier frame may be
  // taken for this one's (the debugger forgets it here).
  debugger.beforeFrame(context.loop.cpc());
}

bool batchDebugAfterFrame(BatchContext& context) {
  if (!debugger.stoppedIn(context.loop.cpc())) return false;
  if (debugger.stopped == Debugger::Stop::breakpoint) context.breakHit = true;
  return true;
}

int batchDebugReport(BatchContext& context) {
  const bool fail = debugger.hit >= 0 && static_cast<std::size_t>(debugger.hit) < failing.size() &&
                    failing[static_cast<std::size_t>(debugger.hit)];
  std::printf("zuno-batch: %s%s\n", fail ? "--fail-at: " : "", debugger.stopText.c_str());
  printState(context, stdout);
  if (fail) {
    std::fprintf(stderr, "zuno-batch: --fail-at: %s\n", debugger.stopText.c_str());
    return batchFailed;
  }
  return batchOk;
}

const BatchStep debugSteps[] = {
    {"--break", true,
     "ADDR[,COUNT]: stop when PC reaches ADDR (the COUNT-th pass on); also read:A[-B], write:A[-B], port:V[/MASK], "
     "interrupt. A stop ends the running step and prints the registers, code and stack",
     breakStep},
    {"--fail-at", true, "ADDR: end the run with status 1 and that print when PC reaches ADDR", failAtStep},
    {"--step", true, "N: run N instructions", stepStep},
    {"--run-to", true, "ADDR: run until PC reaches ADDR", runToStep},
    {"--dump", true, "ADDR,LEN: print LEN bytes from ADDR as the Z80 sees them", dumpStep},
    {"--poke", true, "ADDR,BYTES: write bytes (3E,01,C9) from ADDR as the Z80 writes (RAM, also under a ROM)",
     pokeStep},
    {"--load", true, "ADDR,FILE: write a file's bytes from ADDR as the Z80 writes (RAM, also under a ROM)", loadStep},
    {"--regs", false, ": print the registers, the code around PC and the stack", regsStep},
    {"--trace-z80", true, "FILE,N: run N instructions, writing each with its registers into FILE", traceStep},
    {nullptr, false, nullptr, nullptr},
};
