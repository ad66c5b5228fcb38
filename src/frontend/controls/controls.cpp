#include "frontend/controls/controls.h"

#include "chips/keyboard.h"
#include "frontend/host/host.h"
#include "frontend/controls/cpc_chars.h"
#include "frontend/host/joystick.h"

namespace {

// The watched keys, in the order of keyPressed / keyHeld.
enum Watched {
  wF1,
  wF2,
  wF3,
  wF4,
  wF5,
  wF10,
  wPrintScreen,
  wPadMinus,
  wPadPlus,
  wPause,
  wF11,
  wF12,
  wF6,
  wF7,
  wF8,
  wF9
};
constexpr PcKey watchedKeys[] = {
    PcKey::F1,      PcKey::F2,    PcKey::F3,  PcKey::F4,  PcKey::F5, PcKey::F10, PcKey::PrintScreen, PcKey::PadMinus,
    PcKey::PadPlus, PcKey::Pause, PcKey::F11, PcKey::F12, PcKey::F6, PcKey::F7,  PcKey::F8,          PcKey::F9,
};

}  // namespace

const char* controlKeysSummary() {
  return "Keys: F1/F2 disk for A/B, F3 speed limit, F4 scan lines, F5 reset, F6 sound, F7/F8 save/load a "
         "snapshot, F9 new blank disk (Shift: drive B), F10 quit, F11 full screen, F12 save the picture, Pause "
         "pause; Ctrl+F1 choose a tape, Ctrl+F2 tape PLAY/STOP, Ctrl+F3 rewind the tape, Ctrl+F4 eject it, Ctrl+F5 "
         "fast loading on/off, Ctrl+F6 typing or positional keys, Ctrl+F7 paste, Ctrl+F8 insert a disk or tape "
         "and run it, Ctrl+F9 debugger, Ctrl+F12 help.";
}

void scanKeyboard(Keyboard& keyboard) {
  Host& pc = host();
  keyboard.releaseAll();
  for (int k = 1; k < pcKeyCount; ++k) {
    int row = 0, bit = 0;
    const PcKey key = static_cast<PcKey>(k);
    if (cpcKeyOf(key, row, bit) && pc.keyDown(key)) keyboard.press(row, bit);
  }
}

ControlSet Controls::poll() {
  static_assert(sizeof watchedKeys / sizeof watchedKeys[0] == watchedCount);
  for (int i = 0; i < watchedCount; ++i) {
    const uint8_t down = keyDown(watchedKeys[i]) ? 1 : 0;
    keyPressed[i] = down && !keyHeld[i];
    keyHeld[i] = down;
  }
  ControlSet used;
  // Ctrl with F1-F9 and F12: the tape deck's keys, fast loading, typing,
  // paste, insert and run, the debugger and help, instead of the F keys' own actions. The Ctrl held for them does not reach the CPC.
  // (Ctrl held on from one combination to the next counts each time.)
  const bool ctrl = host().keyDown(PcKey::LeftCtrl) || host().keyDown(PcKey::RightCtrl);
  if (ctrl) {
    static constexpr struct {
      Watched key;
      Control control;
    } ctrlKeys[] = {{wF1, Control::chooseTape}, {wF2, Control::tapePlay},     {wF3, Control::tapeRewind},
                    {wF4, Control::tapeEject},  {wF5, Control::fastLoading},  {wF6, Control::typingMode},
                    {wF7, Control::paste},      {wF8, Control::insertAndRun}, {wF9, Control::debugger},
                    {wF12, Control::help}};
    for (const auto& combination : ctrlKeys)
      if (keyPressed[combination.key]) {
        used.set(combination.control);
        keyPressed[combination.key] = 0;
        for (PcKey key : {PcKey::LeftCtrl, PcKey::RightCtrl})
          if (host().keyDown(key)) ignoredUntilUp[static_cast<int>(key)] = true;
      }
  }
  // Drive choice: B wins when both apply; left Alt (the CPC's Copy key)
  // keeps F1 and F2 for the CPC.
  const int buttons = mouseButtons();
  const bool alt = keyDown(PcKey::LeftAlt);
  const bool diskB = (keyPressed[wF2] || (buttons & 2)) && !alt;
  const bool diskA = (keyPressed[wF1] || (buttons & 1)) && !alt;
  if (diskB) used.set(Control::diskB);
  else if (diskA) used.set(Control::diskA);
  if (keyPressed[wF3]) used.set(Control::speedLimit);
  if (keyPressed[wF4]) used.set(Control::scanLines);
  if (keyPressed[wF5]) used.set(Control::reset);
  if (keyPressed[wF10] || host().closeRequested()) used.set(Control::quit);
  if (keyPressed[wPrintScreen]) used.set(Control::drawRule);
  if (keyPressed[wPadMinus]) used.set(Control::skipLess);
  if (keyPressed[wPadPlus]) used.set(Control::skipMore);
  // Each press of Pause counts, whether or not the key is still down or
  // already reported released.
  if (keyPressed[wPause]) used.set(Control::pause);
  if (keyPressed[wF11]) used.set(Control::fullScreen);
  if (keyPressed[wF12]) used.set(Control::screenshot);
  if (keyPressed[wF6]) used.set(Control::sound);
  if (keyPressed[wF7]) used.set(Control::saveSnapshot);
  if (keyPressed[wF8]) used.set(Control::loadSnapshot);
  if (keyPressed[wF9])
    used.set(keyDown(PcKey::LeftShift) || keyDown(PcKey::RightShift) ? Control::blankDiskB : Control::blankDiskA);
  return used;
}

void Controls::forget() {
  for (int i = 0; i < watchedCount; ++i) keyPressed[i] = keyHeld[i] = 0;
}

bool Controls::keyDown(PcKey key) {
  const bool down = host().keyDown(key);
  bool& ignored = ignoredUntilUp[static_cast<int>(key)];
  if (!down) ignored = false;
  return down && !ignored;
}

int Controls::mouseButtons() {
  const int buttons = host().mouseButtons();
  ignoredButtons &= buttons;
  return buttons & ~ignoredButtons;
}

void Controls::ignoreHeldInput() {
  // Pause is left out: its host reports each press once, and looking at it
  // here would lose that press.
  for (int k = 1; k < pcKeyCount; ++k) {
    const PcKey key = static_cast<PcKey>(k);
    if (key == PcKey::Pause) continue;
    if (host().keyDown(key)) ignoredUntilUp[k] = true;
    host().keyWentDown(key);  // what went down for the dialog stays with it
    heldForReads[k] = 0;
  }
  ignoredButtons = host().mouseButtons();
}

void Controls::scanKeys(Keyboard& keyboard) {
  // The rows the firmware read since the last scan.
  const uint16_t read = keyboard.rowsRead;
  lastRowsRead = read;
  keyboard.rowsRead = 0;
  keyboard.releaseAll();
  // Ctrl with one of the emulator's F keys is the emulator's: the CPC does
  // not see it, not even at the tick it goes down with the F key.
  bool combination = false;
  for (PcKey f : ctrlCombinationKeys) combination = combination || host().keyDown(f);
  // In typing mode, the Shift of the last character key held (-1: none).
  int typedShift = -1;
  for (int k = 1; k < pcKeyCount; ++k) {
    const PcKey key = static_cast<PcKey>(k);
    int row = 0, bit = 0;
    bool typed = false, shift = false;
    if (typing && key < PcKey::NumLock) {
      // The character the key types, where the CPC makes it; the keypad
      // and the keys that type no character stay in their places.
      const char32_t c = host().keyCharacter(key);
      if (c >= 32 && c != 127) {
        const CpcStroke stroke = cpcStrokeFor(c);
        if (stroke.none()) {
          host().keyWentDown(key);  // a character the CPC cannot make
          continue;
        }
        row = stroke.row();
        bit = stroke.bit();
        shift = stroke.shift;
        typed = true;
      }
    }
    if (!typed && !cpcKeyOf(key, row, bit)) continue;
    // Caps Lock is the PC's own in typing mode: the characters already say
    // capital or small.
    const bool skip =
        (typing && key == PcKey::CapsLock) || (combination && (key == PcKey::LeftCtrl || key == PcKey::RightCtrl));
    if (skip) {
      host().keyWentDown(key);
      continue;
    }
    uint8_t& hold = heldForReads[k];
    if (hold > 0 && (read & (1u << row))) --hold;
    if (host().keyWentDown(key) && !ignoredUntilUp[k]) hold = 2;
    if (keyDown(key) || hold > 0) {
      keyboard.press(row, bit);
      if (typed) typedShift = shift;
    }
  }
  // A typed character brings its own Shift, whatever the PC's Shift is.
  if (typedShift == 1) keyboard.press(cpcShiftKey >> 3, cpcShiftKey & 7);
  else if (typedShift == 0) keyboard.matrix[cpcShiftKey >> 3] |= static_cast<uint8_t>(1u << (cpcShiftKey & 7));
  // The first two joysticks are CPC joysticks 0 and 1.
  const int joysticks = host().joystickCount();
  for (int j = 0; j < 2 && j < joysticks; ++j) {
    JoystickState state;
    if (host().joystick(j, state)) pressJoystick(keyboard, j, cpcJoystickBits(state));
  }
}
