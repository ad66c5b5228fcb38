// One event of the PC's input, as a host delivers it: a PC key going down or
// up, a character typed, a mouse button, a joystick's new state. Events come
// in the order they happened, each with the PC's time (seconds on the host's
// clock), so that a press and release given together, the order of keys and
// the Shift held when a character was typed are never lost between two
// ticks.
//
// A key that types a character gives its key down first, then the
// character (the desktop's keyboard layout and the modifiers held decide
// which), then, when let go, its key up. While a key is held the desktop's
// auto-repeat gives the character again, marked as a repeat (no new key
// down). A character may come with no key (PcKey::None): a typing tool or an
// input method that made it without a key the host knows.
#pragma once

#include <cstdint>

#include "frontend/host/joystick.h"
#include "frontend/host/pc_keys.h"

enum class InputType : uint8_t {
  keyDown,
  keyUp,
  character,
  mouseDown,  // button: 1 left, 2 right
  mouseUp,
  joystick,  // joystick index, its whole state now (connected false: unplugged)
};

struct InputEvent {
  InputType type = InputType::keyDown;
  PcKey key = PcKey::None;  // key events; a character: the key that typed it, if known
  char32_t character = 0;
  bool repeat = false;  // a character: the desktop's auto-repeat of a held key
  uint8_t button = 0;
  uint8_t joystick = 0;
  bool connected = true;
  JoystickState state;
  double time = 0;  // the PC's time, seconds

  static InputEvent keyEvent(bool down, PcKey key, double time) {
    InputEvent e;
    e.type = down ? InputType::keyDown : InputType::keyUp;
    e.key = key;
    e.time = time;
    return e;
  }
  static InputEvent characterEvent(char32_t c, PcKey key, bool repeat, double time) {
    InputEvent e;
    e.type = InputType::character;
    e.character = c;
    e.key = key;
    e.repeat = repeat;
    e.time = time;
    return e;
  }
  static InputEvent mouseEvent(bool down, uint8_t button, double time) {
    InputEvent e;
    e.type = down ? InputType::mouseDown : InputType::mouseUp;
    e.button = button;
    e.time = time;
    return e;
  }
  static InputEvent joystickEvent(int index, bool connected, const JoystickState& state, double time) {
    InputEvent e;
    e.type = InputType::joystick;
    e.joystick = static_cast<uint8_t>(index);
    e.connected = connected;
    e.state = state;
    e.time = time;
    return e;
  }
};
