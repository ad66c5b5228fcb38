// Debugger: breakpoints and stepping on a running machine.
//
// The debugger is the machine's step observer (machine/step_observer.h):
// while it is attached, the machine's frames run the checked path, one step
// at a time, and the debugger looks before each step (address breakpoints,
// run to an address) and after it (memory and port accesses, the interrupt,
// steps counted). Without a debugger the frame runs the plain path and pays
// nothing for any of this.
//
// A stop can come in the middle of a scan line: the machine is then left
// between two instructions (Cpc::midLine), and the next frame run goes on
// with the rest of that line, so time runs on exactly as without the stop. A
// frame run that stops returns without the frame's end; the frame ends in a
// later run.
//
// Breakpoints:
//   address    before the instruction at the address runs; with a count,
//              the first count - 1 passes go by and the count-th and every
//              later one stop
//   read/write after the instruction that read or wrote a byte of the range
//              (data accesses, not instruction fetches; the interrupt's push
//              and the mode 2 vector are accesses too)
//   port       after the instruction whose IN or OUT had (port & mask) == value
//   interrupt  after the processor took the interrupt (PC at its handler)
// Run goals (one at a time, cleared by the stop): a number of steps, run to
// an address (optionally only once SP has come back to a level: stepping over
// a CALL), the end of the scan line, the end of the frame. A resumed run
// always executes the instruction it stopped at before it looks again, so a
// breakpoint under PC does not hold the machine.
//
// A step is what the processor does between two looks: an instruction, or
// taking the interrupt (PC goes to the handler; a DD or FD before another is
// a step of its own, see chips/z80/z80.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "machine/step_observer.h"

class Z80;
struct Instruction;

struct Breakpoint {
  enum class Kind : uint8_t { address, read, write, port, interrupt };
  Kind kind = Kind::address;
  uint16_t first = 0, last = 0;  // address, or the memory range (inclusive)
  uint16_t mask = 0xFFFF;        // port: the address lines looked at
  uint16_t value = 0;            // ... and what they must be
  uint32_t count = 1;            // address: the pass that stops first
  uint32_t passes = 0;           // passes so far
};

class Symbols;
// A breakpoint as a person writes it (zuno-batch's --break, the window
// program's --break): ADDR or ADDR,COUNT; read:FIRST[-LAST],
// write:FIRST[-LAST]; port:VALUE[/MASK]; interrupt. Addresses and values
// in any form parseValue takes (symbols may be null). False with the cause.
bool parseBreakpoint(std::string_view text, const Symbols* symbols, Breakpoint& breakpoint, std::string& cause);
// What a breakpoint watches, in the same words: "&4010", "&4010,3 (1 pass
// so far)", "write:&C000-&FFFF", "port:&F400/&FF00", "interrupt".
std::string describeBreakpoint(const Breakpoint& breakpoint);

class Debugger : public StepObserver {
public:
  enum class Stop : uint8_t { none, breakpoint, steps, runTo, lineEnd, frameEnd, request };

  // Watches the machine: its frames run the checked path. Detaching gives it
  // back its plain path; a stop in the middle of a line is first run to the
  // line's end.
  void attach(Cpc& cpc);
  void detach(Cpc& cpc);
  // Before each frame run: the last run's stop is forgotten, and the
  // debugger watches the machine while it is wanted (a breakpoint, a goal,
  // a stop in the middle of a line, or keep) and gives it back its plain
  // path otherwise. A machine it did not watch (a snapshot loaded brings a
  // new one) is taken up at the start of a line; one that another debugger
  // watches is left to it.
  void beforeFrame(Cpc& cpc, bool keep = false);
  // The last frame run of cpc was stopped by this debugger.
  bool stoppedIn(const Cpc& cpc) const;

  std::vector<Breakpoint> breakpoints;
  // An address breakpoint is set or cleared (the window's toggle); true when set.
  bool toggleAddress(uint16_t address);

  // Run goals for the runs that follow.
  void stepInstructions(uint32_t steps);
  void runTo(uint16_t address);
  // A CALL or RST runs until it returns past itself (or further up: a
  // routine that drops its return address); any other instruction is one
  // step. True for the CALL or RST (a run of unknown length).
  bool stepOver(const Cpc& cpc);
  void runToLineEnd();
  void runToFrameEnd();
  void clearGoal();
  bool hasGoal() const { return goal != Goal::none; }
  // A stop asked for between two runs (the window's debugger key): taken
  // as a stop of its own, with text as the reason; the goal is cleared and
  // the next run executes the instruction at PC before it looks again.
  void stopNow(std::string text);

  // Traces every step before it runs: called with the machine and the
  // instruction about to run, while tracing is set.
  using TraceHook = void (*)(void* context, const Cpc& cpc);
  void trace(TraceHook hook, void* context) {
    traceHook = hook;
    traceContext = context;
  }

  // Runs frames through the attached machine until a stop, at most maxFrames
  // of them; true when it stopped.
  bool run(Cpc& cpc, uint32_t maxFrames);

  // What the last run stopped for (Stop::none: it ran to the frame's end
  // without a stop), the breakpoint that stopped it (index, or -1) and a
  // sentence saying so ("breakpoint 1: PC reached &4005").
  Stop stopped = Stop::none;
  int hit = -1;
  std::string stopText;
  // Whether the last frame run reached the frame's end (a stop may come on
  // the frame's last line, after its end).
  bool frameEnded = false;

  // The machine's checked path, step by step (machine/step_observer.h):
  // runFrame hands the debugger to it, which calls the hooks below.
  void runFrame(Cpc& cpc) override;
  void runStarts(const Cpc& cpc);
  bool watchesMemory() const { return memoryWatched; }
  bool beforeStep(const Cpc& cpc);
  bool afterStep(const Cpc& cpc, const StepRecord& step);
  bool lineEnds(const Cpc& cpc);
  void frameEnds(const Cpc& cpc);

private:
  enum class Goal : uint8_t { none, steps, runTo, lineEnd, frameEnd };
  Goal goal = Goal::none;
  uint32_t stepsLeft = 0;
  uint16_t target = 0;
  bool targetNeedsStack = false;
  uint16_t targetStack = 0;
  bool resumeStep = false;     // the next step runs without the look before it
  bool memoryWatched = false;  // a read or write breakpoint is set (asked at every frame run)
  TraceHook traceHook = nullptr;
  void* traceContext = nullptr;

  bool stopBefore(const Cpc& cpc);
  void stop(Stop why, int index, std::string text);
};
