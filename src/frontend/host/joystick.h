// A PC joystick or gamepad as the host reads it: its first stick, its d-pad
// (or hat) and its buttons. What it does on the CPC is the keyboard unit's
// (controls/cpc_joystick.h).
#pragma once

#include <cstdint>

struct JoystickState {
  float x = 0.0f;                                              // first stick, -1 (left) to 1 (right)
  float y = 0.0f;                                              // first stick, -1 (up) to 1 (down)
  bool up = false, down = false, left = false, right = false;  // d-pad or hat
  uint32_t buttons = 0;                                        // bit n: button n held
  bool operator==(const JoystickState&) const = default;
};

// A stick must be pushed past this (of its full travel) to count.
constexpr float joystickDeadZone = 0.5f;
