// DebugWindow: the debugger in the window.
//
// Ctrl+F9 stops the machine between two frames and shows the debugger over
// the picture; a breakpoint (set with B, or with the program's --break)
// stops it and shows it too. While it is shown the machine is held: no
// frames, no keys to the CPC, no sound, except for the run a key below
// asks for. Its keys:
//
//   S       step one instruction        L  run to the end of the scan line
//   O       step over (a CALL or RST    F  run to the end of the frame
//           runs until it returns)      T  run to the cursor
//   Up/Down the code cursor             B  breakpoint at the cursor on/off
//   G       go to an address (typed, then Return): the cursor there
//   M       the memory view at an address (typed); PgUp/PgDn 64 bytes back/on
//   Esc or Ctrl+F9   resume (the breakpoints stay)
//
// A step, the line's or frame's end run with the panel shown; a step over a
// CALL and a run to the cursor hide it and let the CPC have its keys (the
// routine may wait for one) until the stop. Every stop goes into the log
// with the registers as zuno-batch's --regs prints them ("DEBUG: ...").
//
// It knows the machine only through the debugger it attaches (debug/
// debugger.h) and the view's text (debug/debug_view.h); the frame loop
// feeds it the keys that went down and draws its lines (Host::setPanel).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/host/host.h"
#include "frontend/host/pc_keys.h"
#include "debug/debugger.h"
#include "debug/symbols.h"

class Cpc;

class DebugWindow {
public:
  Debugger debugger;
  Symbols symbols;
  bool symbolsRead = false;
  const Symbols* knownSymbols() const { return symbolsRead ? &symbols : nullptr; }

  // What a key asked of the frame loop.
  enum class Action : uint8_t {
    none,    // the panel changed at most
    run,     // the machine runs, the panel shown, until the debugger stops it
    resume,  // the panel goes, the machine runs (a goal may stop it again)
  };

  // Shown: the panel is over the picture. Held: shown and no run asked.
  bool shown() const { return isShown; }
  bool holds() const { return isShown && !running; }

  // Before each frame: the debugger watches the machine while the panel is
  // shown, and as Debugger::beforeFrame says otherwise.
  void beforeFrame(Cpc& cpc) { debugger.beforeFrame(cpc, isShown); }
  // After each frame: true when the debugger stopped it; the panel is then
  // shown at the stop and the stop logged.
  bool afterFrame(Cpc& cpc);
  // Stops the machine now, between two frames (the debugger key), and shows
  // the panel.
  void open(Cpc& cpc);
  // The panel goes; the machine resumes.
  void close();

  // What stopped the machine last ("breakpoint 1: PC reached &4003").
  const std::string& stopMessage() const { return stopText; }

  // A key that went down while the panel is shown, with the character it
  // typed (0: none).
  Action key(Cpc& cpc, PcKey key, char32_t character);

  // The panel: Host::panelRows lines of at most Host::panelColumns
  // characters; highlight is the code cursor's line.
  std::vector<std::string> lines(const Cpc& cpc, Host::PanelSpan& highlight) const;

private:
  enum class Prompt : uint8_t { none, code, memory };
  void showStop(const Cpc& cpc);
  Action finishPrompt(const Cpc& cpc);

  bool isShown = false;
  bool running = false;
  bool memorySet = false;
  uint16_t cursor = 0;
  uint16_t memoryAddress = 0;
  Prompt prompt = Prompt::none;
  std::string typed;
  std::string stopText;  // what stopped the machine
  std::string note;      // the answer to the last key ("" none)
};
