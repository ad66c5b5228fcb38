#include "frontend/controls/cpc_joystick.h"

uint8_t cpcJoystickBits(const JoystickState& s) {
  uint8_t bits = 0;
  if (s.up || s.y <= -joystickDeadZone) bits |= joyUp;
  if (s.down || s.y >= joystickDeadZone) bits |= joyDown;
  if (s.left || s.x <= -joystickDeadZone) bits |= joyLeft;
  if (s.right || s.x >= joystickDeadZone) bits |= joyRight;
  // A one-button CPC joystick's fire is fire 2 (bit 4, the line most games
  // read): the first button gives it, the second fire 1.
  if (s.buttons & 1) bits |= joyFire2;
  if (s.buttons & 2) bits |= joyFire1;
  return bits;
}

void pressJoystick(Keyboard& keyboard, int cpcJoystick, uint8_t bits) {
  const int row = cpcJoystickRow(cpcJoystick);
  for (int bit = 0; bit < 6; ++bit)
    if (bits & (1u << bit)) keyboard.press(row, bit);
}
