// StepObserver: what watches a running machine one step at a time (the
// debugger, debug/debugger.h, is one; the machine knows none by name).
//
// While an observer is attached (Cpc::observe), the machine runs its frames
// on its checked path: the same line steps and Z80 runs as the plain path,
// but one step at a time (an instruction, or taking the interrupt; a DD or
// FD before another is a step of its own, see chips/z80/z80.h), and it tells
// the observer
//   runStarts    at the start of every frame run
//   beforeStep   before each step (PC at the instruction): true stops the
//                machine before the step runs
//   afterStep    after it, with what the step did (StepRecord: the data
//                memory accesses the processor made, not its fetches; the
//                port accesses; whether it took the interrupt): true stops
//                the machine there
//   lineEnds     after each scan line's end: true stops the machine there
//   frameEnds    after the frame's end (the display list is complete)
// A stop can come in the middle of a scan line: the machine is then left
// between two steps (Cpc::midLine), and the next frame run goes on with the
// rest of that line, so time runs on exactly as without the stop. A frame
// run that stops returns without the frame's end; the frame ends in a later
// run. Without an observer the frame runs the plain path and pays nothing
// for any of this.
#pragma once

#include <cstdint>

#include "chips/z80/z80.h"

class Cpc;

struct StepRecord {
  // A data access of the memory: a byte read or written, in the order the
  // processor made them.
  using Access = Z80::Access;
  static constexpr int maxAccesses = Z80::maxAccesses;
  static constexpr int maxPorts = 2;

  uint16_t pc = 0;         // where the step began
  bool interrupt = false;  // the step took the interrupt (PC went to its handler)
  int accessCount = 0;
  Access accesses[maxAccesses];
  int portCount = 0;
  uint16_t ports[maxPorts] = {};  // the full 16-bit addresses IN and OUT put on the bus
};

class StepObserver {
public:
  virtual void runStarts(const Cpc& cpc) = 0;
  virtual bool beforeStep(const Cpc& cpc) = 0;
  virtual bool afterStep(const Cpc& cpc, const StepRecord& step) = 0;
  virtual bool lineEnds(const Cpc& cpc) = 0;
  virtual void frameEnds(const Cpc& cpc) = 0;

protected:
  ~StepObserver() = default;
};
