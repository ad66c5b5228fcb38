#include "debug/debugger.h"

#include <cstdio>

#include "machine/cpc.h"
#include "debug/disassembler.h"
#include "debug/symbols.h"

namespace {

bool condition(uint8_t f, int c) {
  switch (c) {
    case 0: return !(f & 0x40);  // NZ
    case 1: return f & 0x40;     // Z
    case 2: return !(f & 0x01);  // NC
    case 3: return f & 0x01;     // C
    case 4: return !(f & 0x04);  // PO
    case 5: return f & 0x04;     // PE
    case 6: return !(f & 0x80);  // P
    default: return f & 0x80;    // M
  }
}

}  // namespace

int nextAccesses(const Z80& z, MemoryAccess out[3]) {
  int n = 0;
  auto add = [&](uint16_t address, uint8_t size, bool read, bool write) { out[n++] = {address, size, read, write}; };
  const uint16_t below = static_cast<uint16_t>(z.SP - 2);
  if (*z.intLine && z.IFF && !z.eiDelay) {
    add(below, 2, false, true);
    if (z.IM == 2) add(static_cast<uint16_t>(z.I << 8 | 0xFF), 2, true, false);
    return n;
  }
  auto at = [&](int offset) { return z.read8(static_cast<uint16_t>(z.PC + offset)); };
  auto wordAt = [&](int offset) { return static_cast<uint16_t>(at(offset) | at(offset + 1) << 8); };
  uint8_t op = at(0);
  int p = 0;          // prefix bytes before op
  uint16_t m = z.HL;  // the (HL) operand's address
  if (op == 0xDD || op == 0xFD) {
    const uint16_t index = op == 0xDD ? z.IX : z.IY;
    op = at(1);
    if (op == 0xDD || op == 0xFD) return 0;
    if (op == 0xCB) {
      const uint16_t address = static_cast<uint16_t>(index + static_cast<int8_t>(at(2)));
      add(address, 1, true, (at(3) & 0xC0) != 0x40);
      return n;
    }
    if (op != 0xED) m = static_cast<uint16_t>(index + static_cast<int8_t>(at(2)));
    p = 1;
  }
  const int x = op >> 6, y = (op >> 3) & 7, zf = op & 7, q = y & 1;
  if (op == 0xCB) {
    const uint8_t sub = at(p + 1);
    if ((sub & 7) == 6) add(z.HL, 1, true, (sub & 0xC0) != 0x40);
    return n;
  }
  if (op == 0xED) {
    const uint8_t sub = at(p + 1);
    const int sx = sub >> 6, sy = (sub >> 3) & 7, sz = sub & 7;
    if (sx == 1 && sz == 3) add(wordAt(p + 2), 2, sy & 1, !(sy & 1));
    else if (sub == 0x67 || sub == 0x6F) add(z.HL, 1, true, true);
    else if (sx == 1 && sz == 5) add(z.SP, 2, true, false);
    else if (sx == 2 && sy >= 4 && sz <= 3) {
      if (sz == 0) {
        add(z.HL, 1, true, false);
        add(z.DE, 1, false, true);
      } else {
        add(z.HL, 1, sz != 2, sz == 2);
      }
    }
    return n;
  }
  switch (x) {
    case 0:
      if (zf == 2) {
        switch (y) {
          case 0: add(z.BC, 1, false, true); break;
          case 1: add(z.BC, 1, true, false); break;
          case 2: add(z.DE, 1, false, true); break;
          case 3: add(z.DE, 1, true, false); break;
          default: add(wordAt(p + 1), y < 6 ? 2 : 1, q, !q); break;
        }
      } else if (y == 6 && (zf == 4 || zf == 5)) {
        add(m, 1, true, true);
      } else if (y == 6 && zf == 6) {
        add(m, 1, false, true);
      }
      break;
    case 1:
      if (op == 0x76) break;
      if (zf == 6) add(m, 1, true, false);
      else if (y == 6) add(m, 1, false, true);
      break;
    case 2:
      if (zf == 6) add(m, 1, true, false);
      break;
    default:
      if (op == 0xE3) add(z.SP, 2, true, true);
      else if (op == 0xC9 || (zf == 0 && condition(z.F, y)) || (zf == 1 && !q)) add(z.SP, 2, true, false);
      else if (op == 0xCD || (zf == 4 && condition(z.F, y)) || (zf == 5 && !q) || zf == 7) add(below, 2, false, true);
      break;
  }
  return n;
}

bool parseBreakpoint(std::string_view text, const Symbols* symbols, Breakpoint& b, std::string& cause) {
  b = Breakpoint{};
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
    if (split(text, '/', a, c)) return value(a, b.value) && value(c, b.mask);
    return value(text, b.value);
  }
  if (split(text, ',', a, c)) {
    if (!value(a, b.first)) return false;
    // The count: decimal digits, 1 to 4294967295.
    uint64_t count = 0;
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
    if (cpc.observer()) return;
    attach(cpc);
  } else if (!wanted && cpc.observer() == this) {
    detach(cpc);
  }
}

bool Debugger::stoppedIn(const Cpc& cpc) const { return cpc.observer() == this && stopped != Stop::none; }

bool Debugger::toggleAddress(uint16_t address) {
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
  const bool interrupt = *cpc.z80.intLine && cpc.z80.IFF && !cpc.z80.eiDelay;
  if (!in.returnsHere || interrupt) {
    stepInstructions(1);
    return false;
  }
  // Back at the next instruction with the return address popped: the CALL's
  // own return, not a recursive pass through the same place.
  goal = Goal::runTo;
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
  if (resumeStep) {
    resumeStep = false;
    return false;
  }
  for (std::size_t i = 0; i < breakpoints.size(); ++i) {
    Breakpoint& b = breakpoints[i];
    if (b.kind != Breakpoint::Kind::address || b.first != z80.PC) continue;
    if (++b.passes < b.count) continue;
    stop(Stop::breakpoint, static_cast<int>(i),
         "breakpoint " + std::to_string(i + 1) + ": PC reached " + hexWord(z80.PC) +
             (b.count > 1 ? " (pass " + std::to_string(b.passes) + ")" : ""));
    return true;
  }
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

void Debugger::runStarts(const Cpc&) {
  stopped = Stop::none;
  hit = -1;
  stopText.clear();
  frameEnded = false;
}

bool Debugger::beforeStep(const Cpc& cpc) {
  if (stopBefore(cpc)) return true;
  const Z80& z80 = cpc.z80;
  bool memoryWatched = false;
  for (const Breakpoint& b : breakpoints)
    memoryWatched |= b.kind == Breakpoint::Kind::read || b.kind == Breakpoint::Kind::write;
  accessCount = memoryWatched ? nextAccesses(z80, accesses) : 0;
  if (traceHook) traceHook(traceContext, cpc);
  return false;
}

bool Debugger::afterStep(const Cpc&, const StepRecord& step) {
  const uint16_t pc = step.pc;
  for (int a = 0; a < accessCount; ++a)
    for (std::size_t i = 0; i < breakpoints.size(); ++i) {
      const Breakpoint& b = breakpoints[i];
      const bool read = b.kind == Breakpoint::Kind::read && accesses[a].read;
      const bool write = b.kind == Breakpoint::Kind::write && accesses[a].write;
      if (!read && !write) continue;
      for (int byte = 0; byte < accesses[a].size; ++byte) {
        const uint16_t address = static_cast<uint16_t>(accesses[a].address + byte);
        if (address < b.first || address > b.last) continue;
        stop(Stop::breakpoint, static_cast<int>(i),
             "breakpoint " + std::to_string(i + 1) + ": the instruction at " + hexWord(pc) +
                 (read ? " read " : " wrote ") + hexWord(address));
        return true;
      }
    }
  for (int p = 0; p < step.portCount; ++p)
    for (std::size_t i = 0; i < breakpoints.size(); ++i) {
      const Breakpoint& b = breakpoints[i];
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
  if (stopped == Stop::none && goal == Goal::frameEnd) stop(Stop::frameEnd, -1, "end of the frame");
}

bool Debugger::run(Cpc& cpc, uint32_t maxFrames) {
  for (uint32_t f = 0; f < maxFrames; ++f) {
    cpc.emulateFrame();
    if (stopped != Stop::none) return true;
  }
  return false;
}
