// StepObserver: what watches a running machine one step at a time (the
// debugger, debug/debugger.h, is one; the machine knows none by name).
//
// While an observer is attached (Cpc::observe), the machine runs its frames
// on its checked path: every frame run goes to the observer's runFrame,
// which hands itself back to Cpc::runChecked. That runs the same line steps
// and Z80 runs as the plain path, but one step at a time (an instruction, or
// taking the interrupt; a DD or FD before another is a step of its own, see
// chips/z80/z80.h), and calls the observer's hooks, by name, inlined into
// the loop (the checked path looks between every two instructions):
//   void runStarts(const Cpc&)      at the start of every frame run
//   bool watchesMemory() const      asked then: whether the steps of this
//                                   run log their memory accesses
//   bool beforeStep(const Cpc&)     before each step (PC at the
//                                   instruction): true stops the machine
//                                   before the step runs
//   bool afterStep(const Cpc&, const StepRecord&)
//                                   after it, with what the step did (the
//                                   data memory accesses the processor made,
//                                   not its fetches; the port accesses;
//                                   whether it took the interrupt): true
//                                   stops the machine there
//   bool lineEnds(const Cpc&)       after each scan line's end: true stops
//                                   the machine there
//   void frameEnds(const Cpc&)      after the frame's end (the display list
//                                   is complete)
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
  static constexpr int maxPorts = 2;

  uint16_t pc = 0;         // where the step began
  bool interrupt = false;  // the step took the interrupt (PC went to its handler)
  // The data accesses of the memory, bytes read or written, in the order the
  // processor made them (none unless the observer watches memory).
  const Z80::Access* accesses = nullptr;
  int accessCount = 0;
  int portCount = 0;
  uint16_t ports[maxPorts] = {};  // the full 16-bit addresses IN and OUT put on the bus
};

class StepObserver {
public:
  // One frame run of the attached machine: cpc.runChecked(*this).
  virtual void runFrame(Cpc& cpc) = 0;

protected:
  ~StepObserver() = default;
};
