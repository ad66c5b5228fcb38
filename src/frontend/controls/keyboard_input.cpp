#include "frontend/controls/keyboard_input.h"

#include "chips/keyboard.h"
#include "frontend/controls/cpc_chars.h"
#include "frontend/controls/cpc_joystick.h"
#include "frontend/controls/cpc_layout.h"
#include "frontend/host/host.h"

namespace {

constexpr int keyIndex(PcKey key) { return static_cast<int>(key); }

uint16_t rowBit(int row) { return static_cast<uint16_t>(1u << row); }

// A character the typist types for a key (the keys that type control codes,
// Return, Tab, Backspace, Esc, Ctrl with a letter, keep their places).
bool typesCharacter(char32_t c) { return c >= 32 && c != 127; }

// Keys whose characters are typed: the main block (the keypad's are f0-f9).
bool typingKey(PcKey key) { return key < PcKey::NumLock; }

}  // namespace

KeyboardInput::KeyboardInput(Host& host) : host(host) { setKeyMap(KeyMap{}); }

void KeyboardInput::setKeyMap(const KeyMap& map) {
  // Each PC key where cpc_layout.h puts it, unless the map moves it.
  for (int k = 0; k < pcKeyCount; ++k) {
    int r = 0, b = 0;
    const bool control = isControlKey(static_cast<PcKey>(k));
    const bool placed = cpcKeyOf(static_cast<PcKey>(k), r, b) && !control;
    const CpcKeyPlace& moved = map.keys[static_cast<std::size_t>(k)];
    place.remapped[k] = moved.mapped() && !control;
    place.row[k] = static_cast<int8_t>(place.remapped[k] ? moved.row : placed ? r : -1);
    place.bit[k] = static_cast<uint8_t>(place.remapped[k] ? moved.bit : b);
    if (down[k]) letGo(k);
  }
  buttonKeys = map.buttons;
  remappedButtons = 0;
  for (int b = 0; b < KeyMap::buttonCount; ++b)
    if (buttonKeys[static_cast<std::size_t>(b)].mapped()) remappedButtons |= 1u << b;
}

void KeyboardInput::take() {
  InputEvent event;
  while (host.nextInput(event)) takeEvent(event, false);
}

void KeyboardInput::addControl(Control control) {
  // A control already in the last set starts a new one: every press counts.
  if (controlSets.empty() || controlSets.back()[control]) controlSets.emplace_back();
  controlSets.back().set(control);
}

namespace {

// Shift, Ctrl, Alt and the Windows keys: held with another key, not pressed for themselves.
bool isModifier(PcKey key) {
  switch (key) {
    case PcKey::LeftShift: case PcKey::RightShift: case PcKey::LeftCtrl: case PcKey::RightCtrl:
    case PcKey::LeftAlt: case PcKey::RightAlt: case PcKey::LeftWin: case PcKey::RightWin: return true;
    default: return false;
  }
}

}  // namespace

void KeyboardInput::takeEvent(const InputEvent& event, bool dialog) {
  const int k = keyIndex(event.key);
  switch (event.type) {
    case InputType::keyDown: {
      if (k <= 0 || k >= pcKeyCount) return;
      pcHeld[k] = true;
      // What went down while a dialog was open stays with it.
      if (dialog) return;
      if (!isModifier(event.key)) ++presses;
      if (isControlKey(event.key)) {
        const bool ctrl = pcHeld[keyIndex(PcKey::LeftCtrl)] || pcHeld[keyIndex(PcKey::RightCtrl)];
        const bool shift = pcHeld[keyIndex(PcKey::LeftShift)] || pcHeld[keyIndex(PcKey::RightShift)];
        const bool alt = pcHeld[keyIndex(PcKey::LeftAlt)];
        Control control{};
        bool combination = false;
        if (!controlOfKey(event.key, ctrl, shift, alt, control, combination)) return;
        addControl(control);
        // The Ctrl held for a combination is kept from the CPC until it is let go.
        if (combination)
          for (PcKey c : {PcKey::LeftCtrl, PcKey::RightCtrl})
            if (pcHeld[keyIndex(c)]) {
              ignored[keyIndex(c)] = true;
              letGo(keyIndex(c));
            }
        return;
      }
      if (debugger) {
        debuggerPresses.push_back({event.key, 0});
        return;
      }
      pending.push_back(event);
      return;
    }
    case InputType::keyUp:
      if (k <= 0 || k >= pcKeyCount) return;
      pcHeld[k] = false;
      if (!isControlKey(event.key)) pending.push_back(event);
      return;
    case InputType::character:
      if (dialog) return;
      if (debugger) {
        if (!debuggerPresses.empty() && debuggerPresses.back().key == event.key &&
            debuggerPresses.back().character == 0 && !event.repeat)
          debuggerPresses.back().character = event.character;
        return;
      }
      pending.push_back(event);
      return;
    case InputType::mouseDown:
      if (dialog) return;
      // Left Alt (the CPC's Copy key) keeps the buttons from the drives.
      if (pcHeld[keyIndex(PcKey::LeftAlt)]) return;
      if (event.button == 1) addControl(Control::diskA);
      if (event.button == 2) addControl(Control::diskB);
      return;
    case InputType::mouseUp: return;
    case InputType::joystick: pending.push_back(event); return;
  }
}

ControlSet KeyboardInput::controls() {
  take();
  ControlSet used;
  if (!controlSets.empty()) {
    used = controlSets.front();
    controlSets.pop_front();
  }
  // Drive B wins when both are asked for at once.
  if (used[Control::diskA] && used[Control::diskB]) used.clear(Control::diskA);
  if (host.closeRequested()) used.set(Control::quit);
  return used;
}

std::vector<KeyboardInput::Press> KeyboardInput::takeDebuggerPresses() {
  take();
  std::vector<Press> presses;
  presses.swap(debuggerPresses);
  return presses;
}

std::size_t KeyboardInput::charactersWaiting() const {
  std::size_t n = typist.pending();
  for (const InputEvent& event : pending) n += event.type == InputType::character;
  return n;
}

void KeyboardInput::letGo(int k) {
  down[k] = false;
  reads[k] = 0;
  timedOut[k] = false;
}

void KeyboardInput::ignoreHeldInput() {
  InputEvent event;
  while (host.nextInput(event)) takeEvent(event, true);
  debuggerPresses.clear();
  for (int k = 1; k < pcKeyCount; ++k)
    if (pcHeld[k]) {
      ignored[k] = true;
      letGo(k);
    }
}

void KeyboardInput::countReads(uint16_t rows) {
  if (!rows || counting == 0) return;
  const Places& p = place;
  for (int k = 1; k < pcKeyCount; ++k)
    if (reads[k] > 0 && p.row[k] >= 0 && (rows & rowBit(p.row[k]))) --reads[k];
}

bool KeyboardInput::apply(std::size_t index, uint64_t cpcMicros) {
  const InputEvent& event = pending[index];
  const int k = keyIndex(event.key);
  const Places& p = place;
  // Positional events wait behind the characters keys typed before them.
  const bool typingDone = typist.done() >= lastTyped;
  switch (event.type) {
    case InputType::keyDown: {
      if (ignored[k] || down[k] || typed[k]) return true;
      if (typing && !joypadsOnly && typingKey(event.key) && !p.remapped[k]) {
        // A key that types a character: the character goes to the typist.
        if (index + 1 < pending.size() && pending[index + 1].type == InputType::character &&
            pending[index + 1].key == event.key && typesCharacter(pending[index + 1].character)) {
          typed[k] = true;
          return true;
        }
        if (event.key == PcKey::CapsLock) return true;  // the PC's own
      }
      if (p.row[k] < 0) return true;
      if (reads[k] > 0 || !typingDone) return false;  // its release not yet seen twice
      down[k] = true;
      reads[k] = holdReads;
      timedOut[k] = false;
      downAtPc[k] = event.time;
      downAtCpc[k] = cpcMicros;
      return true;
    }
    case InputType::keyUp:
      if (typed[k]) {
        typed[k] = false;
        return true;
      }
      if (ignored[k]) {
        ignored[k] = false;
        return true;
      }
      if (!down[k]) return true;
      if ((reads[k] > 0 && !timedOut[k]) || !typingDone) return false;  // not yet seen twice
      down[k] = false;
      reads[k] = timedOut[k] ? 0 : releaseReads;
      timedOut[k] = false;
      return true;
    case InputType::character: {
      if (!typing || joypadsOnly || !typesCharacter(event.character)) return true;
      if (event.key != PcKey::None && !typingKey(event.key)) return true;  // the keypad keeps its places
      if (p.remapped[k]) return true;  // a remapped key is its CPC key, not a character
      const CpcStroke stroke = cpcStrokeFor(event.character);
      if (stroke.none()) return true;  // a character the CPC cannot make
      // The desktop's auto-repeat is left out when it would build up a
      // backlog. A "repeat" right on the heels of the character before
      // (a typing tool's presses with no time between, which the desktop
      // can take for a repeat) is a press of its own, and stays.
      const bool autoRepeat = event.repeat && event.time - lastCharacterTime >= pressesApart;
      lastCharacterTime = event.time;
      if (autoRepeat && typist.pending() >= repeatBacklog) return true;
      typist.push(stroke);
      lastTyped = typist.queuedCount();
      return true;
    }
    case InputType::joystick:
      if (event.joystick < joystickBits.size()) {
        // Remapped buttons press their keys instead of a fire line.
        JoystickState state = event.state;
        buttonsHeld[event.joystick] = event.connected ? state.buttons & remappedButtons : 0;
        state.buttons &= ~remappedButtons;
        joystickBits[event.joystick] = event.connected ? cpcJoystickBits(state) : 0;
      }
      return true;
    default: return true;
  }
}

// A matrix place that is a joystick line: bits 0-5 (directions and the two
// fire buttons) of the rows of joystick 0 and 1.
bool KeyboardInput::joypadLine(int row, int bit) {
  return (row == cpcJoystickRow(0) || row == cpcJoystickRow(1)) && bit >= 0 && bit < 6;
}

void KeyboardInput::applyPending(uint64_t cpcMicros) {
  std::size_t applied = 0;
  while (applied < pending.size() && apply(applied, cpcMicros)) ++applied;
  pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(applied));
}

void KeyboardInput::scan(Keyboard& keyboard, uint64_t cpcMicros) {
  take();
  pcNow = host.inputTime();
  // The rows the firmware read since the last scan (those of the frames
  // frame() saw already counted).
  const uint16_t read = keyboard.takeRowsRead();
  countReads(read);
  lastRowsRead = static_cast<uint16_t>(read | readSinceScan);
  readSinceScan = 0;
  applyPending(cpcMicros);

  keyboard.releaseAll();
  const Places& p = place;
  counting = 0;
  for (int k = 1; k < pcKeyCount; ++k) {
    if (down[k] || reads[k] > 0) ++counting;
    if (down[k] && !timedOut[k] && (!joypadsOnly || joypadLine(p.row[k], p.bit[k])))
      keyboard.press(p.row[k], p.bit[k]);
  }
  for (int j = 0; j < 2; ++j) {
    if (joystickBits[static_cast<std::size_t>(j)])
      pressJoystick(keyboard, j, joystickBits[static_cast<std::size_t>(j)]);
    for (uint32_t held = buttonsHeld[static_cast<std::size_t>(j)]; held; held &= held - 1) {
      const CpcKeyPlace& key = buttonKeys[static_cast<std::size_t>(__builtin_ctz(held))];
      if (!joypadsOnly || joypadLine(key.row, key.bit)) keyboard.press(key.row, key.bit);
    }
  }
  // The character being typed, with exactly its own Shift and Control (a
  // console without a keyboard has none to type with).
  if (!joypadsOnly) typist.frame(keyboard, lastRowsRead);
}

void KeyboardInput::frame(Keyboard& keyboard, uint64_t cpcMicros, bool fastLoading) {
  if (counting == 0) return;
  const uint16_t read = keyboard.takeRowsRead();
  readSinceScan |= read;
  countReads(read);
  if (!fastLoading) return;
  const Places& p = place;
  for (int k = 1; k < pcKeyCount; ++k) {
    if (!down[k] || timedOut[k] || reads[k] > 0) continue;
    // Seen down by the CPC longer than the PC key has been held: let go.
    const double heldOnPc = pcNow - downAtPc[k];
    const double heldOnCpc = static_cast<double>(cpcMicros - downAtCpc[k]) / 1e6;
    if (heldOnCpc > heldOnPc) {
      timedOut[k] = true;
      keyboard.release(p.row[k], p.bit[k]);
    }
  }
}
