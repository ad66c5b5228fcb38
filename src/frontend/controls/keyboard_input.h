// The keyboard unit: the one reader of the host's input events (host.h,
// input_event.h), and the one place that turns them into what the CPC and
// the emulator see.
//
// It takes the events in the order they happened, at each tick:
//
// - The emulator's controls (controls.h) act on the key-down or button-down
//   event: every press counts once, however short, and a control's key never
//   reaches the CPC. Presses are handed out in sets, one set per tick unless
//   a control is pressed again within the tick (ten quick presses of F12 are
//   ten sets, ten pictures).
// - While the debugger is shown, the other key presses are its own, each
//   with the character it typed.
// - The rest builds the CPC's keyboard matrix (chips/keyboard.h):
//
//   Typing mode (the default): a key that types a character types it through
//   the typist (typist.h), the one character queue that also takes pastes and
//   auto-run's commands: each character goes in at the firmware's pace, in
//   order, never dropped, with exactly the CPC key and Shift or Control that
//   make it (cpc_chars.h), whatever the PC's own Shift and Control. A held
//   key repeats with the desktop's auto-repeat characters, taken while the
//   queue keeps up (a repeat that finds two characters still waiting is
//   left out, so a held key never builds up a backlog). Keys that type no
//   character (cursor keys, Copy, Esc, Return, Delete, the keypad's f0-f9,
//   the joystick keys, Shift and Control themselves) press the CPC key in
//   their place (pc_keys.h) for as long as they are held. Caps Lock stays
//   the PC's: the characters say capital or small.
//
//   Positional mode: every key presses the CPC key in its place, as games
//   that use keys by place want.
//
//   In both, a key press stays in the matrix until the firmware has read its
//   row in two frames (its scan and its debounce), however short it was,
//   and a release likewise before the same key goes down again; the events
//   are applied in their order, a later one waiting while an earlier one is
//   held so (and behind the characters typed before it). While a load runs
//   fast, the CPC's time runs ahead of the PC's: a held key is let go once
//   the CPC has seen it down for as long as the PC key has been held in
//   real time, so one press never becomes a long hold and its repeats.
//
//   The first two joysticks are CPC joysticks 0 and 1 (cpc_joystick.h).
//
//   Joypads only (the GX4000, which has no keyboard, only its two joypads
//   on the matrix lines of joysticks 0 and 1): no key types a character,
//   and of the keys only those in the places of the joystick lines reach the
//   matrix, positionally (Scroll Lock, End, Insert, Page Up, Home, Page Down
//   for joypad 1, the keys 6 5 R T G F for joypad 2), with the gamepads.
//
// The user's remapping (key_map.h) puts a PC key in another CPC key's place,
// and a gamepad's button on a CPC key instead of its fire line: in typing
// mode a remapped key is that CPC key while held, and types nothing.
//
// A key or button that is down when a dialog closes went down for the
// dialog: what went down while it was open is dropped, and a key still held
// is ignored, by the controls and the CPC alike, until it is let go.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

#include "frontend/controls/controls.h"
#include "frontend/controls/key_map.h"
#include "frontend/controls/typist.h"
#include "frontend/host/input_event.h"

class Host;
class Keyboard;

class KeyboardInput {
public:
  // Reads the input events of this host.
  explicit KeyboardInput(Host& host);

  // The user's remapping of keys and buttons (the keys held now let go).
  void setKeyMap(const KeyMap& map);

  // Takes every event the host has gathered, in order (at every tick, and
  // whenever the controls or the matrix are asked for).
  void take();

  // The next set of controls pressed (an empty set when there is none), and
  // whether more sets are waiting. The window's close button quits too.
  ControlSet controls();
  bool moreControls() const { return !controlSets.empty(); }
  // Forgets the controls not yet handed out (as at start-up).
  void forget() { controlSets.clear(); }

  // While the debugger is shown its keys are its own: each press with the
  // character it typed (0: none), in order.
  struct Press {
    PcKey key;
    char32_t character;
  };
  void setDebuggerShown(bool shown) { debugger = shown; }
  std::vector<Press> takeDebuggerPresses();

  // What is down now went down for a dialog (or the debugger): ignored until
  // released; what went down while it was open is dropped.
  void ignoreHeldInput();

  bool typingMode() const { return typing; }
  void setTypingMode(bool on) { typing = on; }
  // Only the joypads' lines reach the matrix (the GX4000); what is held is let go.
  void setJoypadsOnly(bool on) { joypadsOnly = on; }
  bool joypadsOnlyMode() const { return joypadsOnly; }

  // Once per tick: the CPC keyboard matrix from the events taken, the typist
  // and the joysticks, for the frames up to the next tick. cpcMicros is the
  // machine's time.
  void scan(Keyboard& keyboard, uint64_t cpcMicros = 0);
  // After every emulated frame: counts the rows the firmware read in it;
  // while a load runs fast (fastLoading), lets go of keys the CPC has seen
  // down longer than the PC key has been held.
  void frame(Keyboard& keyboard, uint64_t cpcMicros, bool fastLoading);
  // The rows the firmware read between the last two scans (bit n: row n).
  uint16_t rowsReadAtLastScan() const { return lastRowsRead; }

  // The character queue: text typed (pasted) behind what is still to be typed.
  Typist typist;
  // Characters and key events still to reach the matrix (the typist's, and
  // events waiting behind them); busy while there are any.
  std::size_t waiting() const { return typist.pending() + pending.size(); }
  bool busy() const { return typist.busy() || !pending.empty(); }
  // Characters not yet typed: in the typist, and typed on the PC but still
  // waiting behind earlier key events.
  std::size_t charactersWaiting() const;

  // PC keys that went down so far (not for a dialog), controls included,
  // Shift, Ctrl, Alt and the Windows keys not: whether the user pressed
  // anything since a moment.
  uint32_t keyPresses() const { return presses; }

  // Whether the PC key is held as the controls see it (after the events taken).
  bool pcKeyHeld(PcKey key) const { return pcHeld[static_cast<int>(key)]; }

  // Reads of a key's row while it is held and after it is let go.
  static constexpr uint8_t holdReads = 2;
  static constexpr uint8_t releaseReads = 2;
  // A repeat character is left out when this many characters are still
  // waiting, unless it came within pressesApart seconds of the character
  // before it (then it is a press sent with no time between).
  static constexpr std::size_t repeatBacklog = 2;
  static constexpr double pressesApart = 0.01;

private:
  void takeEvent(const InputEvent& event, bool dialog);
  void addControl(Control control);
  // Applies the pending events in order; stops at one that must wait.
  void applyPending(uint64_t cpcMicros);
  bool apply(std::size_t index, uint64_t cpcMicros);
  void countReads(uint16_t rows);
  static bool joypadLine(int row, int bit);
  void letGo(int key);

  // Where each PC key is in the CPC matrix (row -1: nowhere), the remapped
  // keys in their new places; which keys are remapped; the buttons' keys.
  struct Places {
    std::array<int8_t, pcKeyCount> row{};
    std::array<uint8_t, pcKeyCount> bit{};
    std::array<bool, pcKeyCount> remapped{};
  };
  Places place;
  std::array<CpcKeyPlace, KeyMap::buttonCount> buttonKeys{};
  uint32_t remappedButtons = 0;  // bit n: button n presses a key (not its fire line)
  std::array<uint32_t, 2> buttonsHeld{};

  Host& host;
  bool typing = true;
  bool joypadsOnly = false;
  bool debugger = false;
  std::deque<ControlSet> controlSets;
  std::vector<Press> debuggerPresses;
  std::deque<InputEvent> pending;  // events for the matrix, not yet applied

  // The PC's keys as the events say (for the modifiers of the controls).
  std::array<bool, pcKeyCount> pcHeld{};
  // Per key in the matrix: down, reads of its row still needed before it may
  // change, ignored until its release, its presses type characters (not in
  // the matrix), let go early while loading fast.
  std::array<bool, pcKeyCount> down{};
  std::array<uint8_t, pcKeyCount> reads{};
  std::array<bool, pcKeyCount> ignored{};
  std::array<bool, pcKeyCount> typed{};
  std::array<bool, pcKeyCount> timedOut{};
  // When it went down: the PC's time and the machine's.
  std::array<double, pcKeyCount> downAtPc{};
  std::array<uint64_t, pcKeyCount> downAtCpc{};
  uint32_t presses = 0;
  int counting = 0;        // keys with reads > 0, or down (frame() looks only when there are some)
  uint64_t lastTyped = 0;  // the typist's number of the last character a key typed
  uint16_t readSinceScan = 0;
  uint16_t lastRowsRead = 0;
  double pcNow = 0;  // the PC's time at the last scan
  double lastCharacterTime = -1;
  std::array<uint8_t, 2> joystickBits{};
};
