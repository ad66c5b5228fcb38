/*
 * Keeps the debugger's panel: what it shows, where the code and memory views stand, and what a key
 * does while the machine is held. A stop, found by afterFrame or made by open, goes through
 * showStop, which puts the panel up and readies it for a new command. key then moves the views,
 * opens the address prompt, or gives the debugger a run and tells the caller whether the panel
 * stays. lines builds the text from that state without changing it.
 */
#include "frontend/loop/debug_window.h"

#include <cstdio>

#include "frontend/files/log.h"
#include "machine/cpc.h"
#include "debug/debug_text.h"
#include "debug/debug_view.h"
#include "debug/disassembler.h"

namespace {

constexpr std::size_t promptLimit = 40;
constexpr std::size_t columnGap = 2;

// The keys' help at the panel's foot, each line within its width.
const char* const keyHelp[] = {
    "S step  O step over  L to the line's end  F to the frame's end  T run to the cursor",
    "Up/Down cursor  B breakpoint at the cursor  G go to an address  M memory at an address",
    "PgUp/PgDn memory 64 bytes back/on  Esc or Ctrl+F9 resume",
};

}  // namespace

bool DebugWindow::afterFrame(Cpc& cpc) {
  if (!debugger.stoppedIn(cpc)) return false;
  stopText = debugger.stopText;
  showStop(cpc);
  return true;
}

// The debugger has to watch the machine before it can stop it, so beforeFrame comes first. When
// another observer holds the machine, the panel stays as it was and no stop is made.
void DebugWindow::open(Cpc& cpc) {
  debugger.beforeFrame(cpc, true);
  if (cpc.observer() != &debugger) return;  // another debugger watches it (zuno-batch's)
  debugger.clearGoal();
  debugger.stopNow("stopped by Ctrl+F9");
  stopText = debugger.stopText;
  showStop(cpc);
}

void DebugWindow::showStop(const Cpc& cpc) {
  isShown = true;
  running = false;
  prompt = Prompt::none;
  note.clear();
  cursor = cpc.z80.PC;
  // The cursor goes to PC at each stop, but the memory view takes HL at the first stop alone;
  // later stops keep the address it had.
  if (!memorySet) {
    memoryAddress = cpc.z80.HL;
    memorySet = true;
  }
  Log::printf("DEBUG: %s\n", stopText.c_str());
  for (const std::string& line : registerLines(cpc.z80)) Log::printf("DEBUG: %s\n", line.c_str());
}

void DebugWindow::close() {
  if (isShown) Log::line("DEBUG: running");
  isShown = false;
  running = false;
  prompt = Prompt::none;
}

DebugWindow::Action DebugWindow::finishPrompt(const Cpc& cpc) {
  uint16_t value = 0;
  std::string cause;
  const Prompt was = prompt;
  // The prompt closes before the text is parsed, so a bad address ends it too: the cause stands in
  // the note, and the cursor and the memory view stay where they were.
  prompt = Prompt::none;
  if (!parseValue(typed, knownSymbols(), value, cause)) {
    note = cause;
    return Action::none;
  }
  if (was == Prompt::code) {
    cursor = value;
    note = "the cursor at " + hexWord(value) + (value == cpc.z80.PC ? " (PC)" : "");
  } else {
    memoryAddress = value;
    note = "memory from " + hexWord(value);
  }
  return Action::none;
}

DebugWindow::Action DebugWindow::key(Cpc& cpc, PcKey key, char32_t character) {
  if (!isShown || running) return Action::none;
  // An open prompt takes the keys first, so a B typed here is a character of the address and not
  // the breakpoint command, and Esc cancels the prompt without resuming the machine.
  if (prompt != Prompt::none) {
    if (key == PcKey::Enter || key == PcKey::PadEnter) return finishPrompt(cpc);
    if (key == PcKey::Esc) {
      prompt = Prompt::none;
      note.clear();
    } else if (key == PcKey::Backspace) {
      if (!typed.empty()) typed.pop_back();
    } else if (character >= 0x20 && character < 0x7F && typed.size() < promptLimit) {
      typed += static_cast<char>(character);
    }
    return Action::none;
  }
  // A letter key is known by the letter it types, whatever the desktop's
  // layout (by its place when it types none).
  if ((character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z'))
    key = pcKeyFromName(std::string(1, static_cast<char>(character)).c_str());
  const Z80& z80 = cpc.z80;
  note.clear();
  switch (key) {
    case PcKey::S:
      debugger.stepInstructions(1);
      running = true;
      return Action::run;
    case PcKey::O:
      // stepOver answers true when the machine must run on to a goal, as for a CALL, and the panel
      // then goes. On false the step runs with the panel up, as for S.
      if (!debugger.stepOver(cpc)) {
        running = true;
        return Action::run;
      }
      close();
      return Action::resume;
    case PcKey::L:
      debugger.runToLineEnd();
      running = true;
      return Action::run;
    case PcKey::F:
      debugger.runToFrameEnd();
      running = true;
      return Action::run;
    case PcKey::T:
      if (cursor == z80.PC) {
        note = "the cursor is at PC: move it first (Up/Down, G)";
        return Action::none;
      }
      debugger.runTo(cursor);
      close();
      return Action::resume;
    case PcKey::Up: {
      const std::vector<uint16_t> before = instructionsBefore(z80, cursor, 1);
      // When no earlier instruction is found the cursor goes back one byte. The cast wraps within
      // 64K: from 0 it goes to 0xFFFF.
      cursor = before.empty() ? static_cast<uint16_t>(cursor - 1) : before.back();
      return Action::none;
    }
    case PcKey::Down: cursor = static_cast<uint16_t>(cursor + disassembleAt(z80, cursor).length); return Action::none;
    // Wraps in the same way: 0x0020 less 64 is 0xFFE0.
    case PcKey::PageUp: memoryAddress = static_cast<uint16_t>(memoryAddress - 64); return Action::none;
    case PcKey::PageDown: memoryAddress = static_cast<uint16_t>(memoryAddress + 64); return Action::none;
    case PcKey::B:
      note = (debugger.toggleAddress(cursor) ? "breakpoint set at " : "breakpoint cleared at ") + hexWord(cursor);
      return Action::none;
    case PcKey::G:
    case PcKey::M:
      prompt = key == PcKey::G ? Prompt::code : Prompt::memory;
      typed.clear();
      return Action::none;
    case PcKey::Esc: close(); return Action::resume;
    default: return Action::none;
  }
}

std::vector<std::string> DebugWindow::lines(const Cpc& cpc, Host::PanelSpan& highlight) const {
  const DebugView view = debugView(cpc, cursor, memoryAddress, &debugger, knownSymbols());
  std::vector<std::string> left, right;
  left.push_back("REGISTERS");
  left.insert(left.end(), view.registers.begin(), view.registers.end());
  left.push_back("");
  left.push_back(cursor == cpc.z80.PC ? "CODE" : "CODE  cursor " + hexWord(cursor));
  const std::size_t codeRow = left.size();
  left.insert(left.end(), view.disassembly.begin(), view.disassembly.end());
  left.push_back("");
  left.push_back("MEMORY");
  left.insert(left.end(), view.memory.begin(), view.memory.end());

  right.push_back("STACK");
  right.insert(right.end(), view.stack.begin(), view.stack.end());
  right.push_back("");
  right.push_back("CHIPS");
  right.insert(right.end(), view.chips.begin(), view.chips.end());
  right.push_back("");
  right.push_back("BREAKPOINTS");
  if (debugger.breakpoints.empty()) right.push_back("none (B sets one at the cursor)");
  for (std::size_t i = 0; i < debugger.breakpoints.size() && i < 12; ++i)
    right.push_back(std::to_string(i + 1) + "  " + describeBreakpoint(debugger.breakpoints[i]));
  if (debugger.breakpoints.size() > 12)
    right.push_back("... and " + std::to_string(debugger.breakpoints.size() - 12) + " more");

  constexpr std::size_t rows = Host::panelRows, columns = Host::panelColumns;
  std::vector<std::string> out;
  out.push_back("DEBUGGER  " + (running ? std::string("running...") : stopText));
  out.push_back("");
  const std::size_t top = out.size();
  const std::size_t body = std::max(left.size(), right.size());
  for (std::size_t i = 0; i < body; ++i) {
    std::string line = i < left.size() ? left[i] : "";
    if (i < right.size()) {
      // Pads or cuts the left text to one width, so the right column starts at the same place on
      // each row, also below the end of the left one.
      line.resize(DebugView::columns + columnGap, ' ');
      line += right[i];
    }
    out.push_back(line);
  }
  // The prompt or the last key's answer, and the keys, at the foot.
  const std::size_t foot = rows - 1 - std::size(keyHelp) - 2;
  while (out.size() < foot) out.push_back("");
  // A short body was padded to rows - 6 lines, so this line, the blank and the three of help end
  // at rows - 1. A taller body pushes the foot down, and the cut to rows below then takes lines
  // from the end.
  if (prompt != Prompt::none)
    out.push_back((prompt == Prompt::code ? "Go to address: " : "Memory from address: ") + typed +
                  "_   (Return: go, Esc: cancel)");
  else out.push_back(note);
  out.push_back("");
  for (const char* help : keyHelp) out.push_back(help);
  for (std::string& line : out)
    if (line.size() > columns) line.resize(columns);
  if (out.size() > rows) out.resize(rows);

  // The cursor's line among the code's.
  highlight = {};
  for (std::size_t i = 0; i < view.disassembly.size(); ++i) {
    const std::string& line = view.disassembly[i];
    // A code line is matched by four hex digits at positions 2 to 5 and a space at 6; substr(1)
    // drops the character hexWord puts before its digits. With no match the highlight stays empty.
    if (line.size() > 7 && line[6] == ' ' && line.compare(2, 4, hexWord(cursor).substr(1)) == 0) {
      // With top 2, codeRow 8 and the fourth code line (i = 3) the row is 13.
      highlight.row = static_cast<int>(top + codeRow + i);
      highlight.column = 0;
      highlight.length = static_cast<int>(DebugView::columns);
      break;
    }
  }
  return out;
}
