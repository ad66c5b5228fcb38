/*
 * Decides, around each step of a machine, whether the run stops there. The setters leave a
 * breakpoint list and one goal; runStarts clears the last result, beforeStep and afterStep test
 * them, and lineEnds and frameEnds handle the goals tied to time. Every stop goes through stop(),
 * which records the reason, clears the goal and arms resumeStep so that the next look is skipped.
 * Goal and resumeStep outlive a run, so a goal can span several frames. A caller uses beforeFrame
 * or attach first, since the machine calls the hooks only while it is observed by this object.
 */
#include "debug/debugger.h"

#include <cstdio>

#include "machine/cpc.h"
#include "debug/disassembler.h"
#include "debug/symbols.h"

// b is reset first and may be partly filled when the result is false. The prefixed forms are tried
// before the plain address.
bool parseBreakpoint(std::string_view text, const Symbols* symbols, Breakpoint& b, std::string& cause) {
  b = Breakpoint{};
  // Kept for the error text, because text loses its prefix below.
  const std::string whole(text);
  // Splits at the first `at`; false when there is none.
  auto split = [](std::string_view t, char at, std::string_view& first, std::string_view& second) {
    const std::size_t i = t.find(at);
    if (i == std::string_view::npos) return false;
    first = t.substr(0, i);
    second = t.substr(i + 1);
    return true;
  };
  auto value = [&](std::string_view t, uint16_t& v) { return parseValue(t, symbols, v, cause); };
  std::string_view a, c;
  // Tested before any value is parsed, so a label spelled interrupt is not looked up.
  if (text == "interrupt") {
    b.kind = Breakpoint::Kind::interrupt;
    return true;
  }
  if (text.starts_with("read:") || text.starts_with("write:")) {
    b.kind = text[0] == 'r' ? Breakpoint::Kind::read : Breakpoint::Kind::write;
    text.remove_prefix(text.find(':') + 1);
    if (split(text, '-', a, c)) {
      if (!value(a, b.first) || !value(c, b.last)) return false;
    } else {
      if (!value(text, b.first)) return false;
      b.last = b.first;
    }
    if (b.last < b.first) {
      cause = "the range " + whole + " ends before it begins";
      return false;
    }
    return true;
  }
  if (text.starts_with("port:")) {
    b.kind = Breakpoint::Kind::port;
    text.remove_prefix(5);
    // The && stops at the first bad value, so cause tells of that one. Without a mask, 0xFFFF from
    // the reset stays and all 16 lines are compared.
    if (split(text, '/', a, c)) return value(a, b.value) && value(c, b.mask);
    return value(text, b.value);
  }
  if (split(text, ',', a, c)) {
    if (!value(a, b.first)) return false;
    // The count: decimal digits, 1 to 4294967295.
    uint64_t count = 0;
    // Ten digits at most keep the sum within 64 bits; 4294967296 also has ten and is refused by
    // the range test below.
    bool digits = !c.empty() && c.size() <= 10;
    for (char ch : c) {
      digits = digits && ch >= '0' && ch <= '9';
      if (digits) count = count * 10 + static_cast<uint64_t>(ch - '0');
    }
    if (!digits || count == 0 || count > 0xFFFFFFFFu) {
      cause = "the count after the address is 1 to 4294967295 in digits, not '" + std::string(c) + "'";
      return false;
    }
    b.count = static_cast<uint32_t>(count);
  } else if (!value(text, b.first)) {
    return false;
  }
  b.last = b.first;
  return true;
}

std::string describeBreakpoint(const Breakpoint& b) {
  switch (b.kind) {
    case Breakpoint::Kind::address:
      if (b.count <= 1) return hexWord(b.first);
      return hexWord(b.first) + "," + std::to_string(b.count) + " (" + std::to_string(b.passes) +
             (b.passes == 1 ? " pass" : " passes") + " so far)";
    case Breakpoint::Kind::read:
    case Breakpoint::Kind::write: {
      std::string s = b.kind == Breakpoint::Kind::read ? "read:" : "write:";
      s += hexWord(b.first);
      if (b.last != b.first) {
        s += '-';
        s += hexWord(b.last);
      }
      return s;
    }
    case Breakpoint::Kind::port: {
      std::string s = "port:" + hexWord(b.value);
      if (b.mask != 0xFFFF) {
        s += '/';
        s += hexWord(b.mask);
      }
      return s;
    }
    case Breakpoint::Kind::interrupt: break;
  }
  return "interrupt";
}

void Debugger::attach(Cpc& cpc) { cpc.observe(this); }

void Debugger::detach(Cpc& cpc) {
  if (cpc.observer() == this) cpc.observe(nullptr);
}

void Debugger::beforeFrame(Cpc& cpc, bool keep) {
  stopped = Stop::none;
  const bool wanted = keep || !breakpoints.empty() || goal != Goal::none || cpc.midLine();
  if (wanted && cpc.observer() != this) {
    // Another observer is in place here; the breakpoints and the goal stay set and wait.
    if (cpc.observer()) return;
    attach(cpc);
  } else if (!wanted && cpc.observer() == this) {
    detach(cpc);
  }
}

bool Debugger::stoppedIn(const Cpc& cpc) const { return cpc.observer() == this && stopped != Stop::none; }

bool Debugger::toggleAddress(uint16_t address) {
  // Only the first match goes, whatever its count; read, write, port and interrupt entries are
  // passed over.
  for (std::size_t i = 0; i < breakpoints.size(); ++i)
    if (breakpoints[i].kind == Breakpoint::Kind::address && breakpoints[i].first == address) {
      breakpoints.erase(breakpoints.begin() + static_cast<std::ptrdiff_t>(i));
      return false;
    }
  Breakpoint b;
  b.first = b.last = address;
  breakpoints.push_back(b);
  return true;
}

void Debugger::stepInstructions(uint32_t steps) {
  // Zero steps means no goal, so afterStep never decrements stepsLeft from zero.
  goal = steps ? Goal::steps : Goal::none;
  stepsLeft = steps;
}

void Debugger::runTo(uint16_t address) {
  goal = Goal::runTo;
  target = address;
  targetNeedsStack = false;
}

bool Debugger::stepOver(const Cpc& cpc) {
  const Instruction in = disassembleAt(cpc.z80, cpc.z80.PC);
  const bool interrupt = cpc.z80.interruptDue();
  // With an interrupt due the next step takes it instead of running the CALL, so a single step is
  // asked for.
  if (!in.returnsHere || interrupt) {
    stepInstructions(1);
    return false;
  }
  // Back at the next instruction with the return address popped: the CALL's
  // own return, not a recursive pass through the same place.
  goal = Goal::runTo;
  // For a three-byte CALL at 4005 with SP at BFEE, the target is 4008 and the level BFEE. A
  // recursive pass reaches 4008 with SP lower and runs on.
  target = static_cast<uint16_t>(cpc.z80.PC + in.length);
  targetNeedsStack = true;
  targetStack = cpc.z80.SP;
  return true;
}

void Debugger::stopNow(std::string text) { stop(Stop::request, -1, std::move(text)); }

void Debugger::runToLineEnd() { goal = Goal::lineEnd; }
void Debugger::runToFrameEnd() { goal = Goal::frameEnd; }
void Debugger::clearGoal() { goal = Goal::none; }

void Debugger::stop(Stop why, int index, std::string text) {
  stopped = why;
  hit = index;
  stopText = std::move(text);
  goal = Goal::none;
  resumeStep = true;
}

bool Debugger::stopBefore(const Cpc& cpc) {
  const Z80& z80 = cpc.z80;
  // Used up by one look, which neither tests the goal nor counts a pass for the instruction being
  // resumed.
  if (resumeStep) {
    resumeStep = false;
    return false;
  }
  for (std::size_t i = 0; i < breakpoints.size(); ++i) {
    Breakpoint& b = breakpoints[i];
    if (b.kind != Breakpoint::Kind::address || b.first != z80.PC) continue;
    // With count 3 the first two passes go on; the third and later ones stop, since passes is not
    // reset here.
    if (++b.passes < b.count) continue;
    stop(Stop::breakpoint, static_cast<int>(i),
         "breakpoint " + std::to_string(i + 1) + ": PC reached " + hexWord(z80.PC) +
             (b.count > 1 ? " (pass " + std::to_string(b.passes) + ")" : ""));
    return true;
  }
  // Breakpoints come first, so a run to an address that also has one is reported as the
  // breakpoint.
  if (goal == Goal::runTo && z80.PC == target && (!targetNeedsStack || z80.SP >= targetStack)) {
    stop(Stop::runTo, -1, "PC reached " + hexWord(target));
    return true;
  }
  // A routine that returns past the call's level (the CPC firmware's RST 1
  // and RST 3 take an address from after the RST and return to their
  // caller's caller) ends a step over too.
  if (goal == Goal::runTo && targetNeedsStack && z80.SP > targetStack) {
    stop(Stop::runTo, -1, "returned past the call to " + hexWord(z80.PC));
    return true;
  }
  return false;
}

// The hooks are inlined into the checked loop.
[[gnu::flatten]] void Debugger::runFrame(Cpc& cpc) { cpc.runChecked(*this); }

void Debugger::runStarts(const Cpc&) {
  stopped = Stop::none;
  hit = -1;
  stopText.clear();
  frameEnded = false;
  memoryWatched = false;
  // Worked out once per run: a read or write breakpoint added later counts from the next run.
  for (const Breakpoint& b : breakpoints)
    memoryWatched |= b.kind == Breakpoint::Kind::read || b.kind == Breakpoint::Kind::write;
}

bool Debugger::beforeStep(const Cpc& cpc) {
  if (stopBefore(cpc)) return true;
  // Traced after the look, so an instruction held back by a stop is traced once, when it is
  // resumed.
  if (traceHook) traceHook(traceContext, cpc);
  return false;
}

bool Debugger::afterStep(const Cpc&, const StepRecord& step) {
  const uint16_t pc = step.pc;
  // Accesses are taken in the order logged, and for each one the first matching breakpoint wins.
  for (int a = 0; a < step.accessCount; ++a)
    for (std::size_t i = 0; i < breakpoints.size(); ++i) {
      const Breakpoint& b = breakpoints[i];
      const Z80::Access& access = step.accesses[a];
      const Breakpoint::Kind kind = access.write ? Breakpoint::Kind::write : Breakpoint::Kind::read;
      if (b.kind != kind || access.address < b.first || access.address > b.last) continue;
      stop(Stop::breakpoint, static_cast<int>(i),
           "breakpoint " + std::to_string(i + 1) + ": the instruction at " + hexWord(pc) +
               (access.write ? " wrote " : " read ") + hexWord(access.address));
      return true;
    }
  for (int p = 0; p < step.portCount; ++p)
    for (std::size_t i = 0; i < breakpoints.size(); ++i) {
      const Breakpoint& b = breakpoints[i];
      // Both sides are masked, so bits of value outside mask do not matter: port F4C6 matches F400
      // with mask FF00.
      if (b.kind != Breakpoint::Kind::port || (step.ports[p] & b.mask) != (b.value & b.mask)) continue;
      stop(Stop::breakpoint, static_cast<int>(i),
           "breakpoint " + std::to_string(i + 1) + ": the instruction at " + hexWord(pc) + " accessed port " +
               hexWord(step.ports[p]));
      return true;
    }
  if (step.interrupt)
    for (std::size_t i = 0; i < breakpoints.size(); ++i)
      if (breakpoints[i].kind == Breakpoint::Kind::interrupt) {
        stop(Stop::breakpoint, static_cast<int>(i),
             "breakpoint " + std::to_string(i + 1) + ": the interrupt was taken at " + hexWord(pc));
        return true;
      }
  // Comes last, so a breakpoint met on the final step is the one reported; stepsLeft changes only
  // under this goal.
  if (goal == Goal::steps && --stepsLeft == 0) {
    stop(Stop::steps, -1, "step done");
    return true;
  }
  return false;
}

bool Debugger::lineEnds(const Cpc&) {
  if (goal != Goal::lineEnd) return false;
  stop(Stop::lineEnd, -1, "end of the scan line");
  return true;
}

void Debugger::frameEnds(const Cpc&) {
  frameEnded = true;
  // A stop already made on the last line keeps its reason.
  if (stopped == Stop::none && goal == Goal::frameEnd) stop(Stop::frameEnd, -1, "end of the frame");
}

bool Debugger::run(Cpc& cpc, uint32_t maxFrames) {
  for (uint32_t f = 0; f < maxFrames; ++f) {
    cpc.emulateFrame();
    if (stopped != Stop::none) return true;
  }
  return false;
}
