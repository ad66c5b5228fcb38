// PC joysticks and gamepads as CPC joysticks 0 (row 9) and 1 (row 6), from
// the joystick's state to the bits of the keyboard matrix.
#include <gtest/gtest.h>

#include "frontend/loop/frame_loop.h"
#include "frontend/controls/cpc_joystick.h"
#include "support/test_support.h"

namespace {

JoystickState stick(float x, float y) {
  JoystickState s;
  s.x = x;
  s.y = y;
  return s;
}

JoystickState pad(bool up, bool down, bool left, bool right, uint32_t buttons = 0) {
  JoystickState s;
  s.up = up;
  s.down = down;
  s.left = left;
  s.right = right;
  s.buttons = buttons;
  return s;
}

TEST(JoystickTest, StateToCpcLines) {
  struct Case {
    JoystickState state;
    uint8_t bits;
    const char* what;
  };
  const Case cases[] = {
      {JoystickState{}, 0, "at rest"},
      {stick(0.49f, -0.49f), 0, "inside the dead zone"},
      {stick(0.5f, 0), joyRight, "right at the dead zone's edge"},
      {stick(-1, 0), joyLeft, "left"},
      {stick(0, -0.8f), joyUp, "up (negative y)"},
      {stick(0.7f, 0.7f), joyRight | joyDown, "a diagonal"},
      {pad(true, false, true, false), joyUp | joyLeft, "d-pad up and left"},
      {pad(false, true, false, true), joyDown | joyRight, "d-pad down and right"},
      {pad(false, false, false, false, 1), joyFire2, "button 0 is fire 2, the one-button joystick's fire"},
      {pad(false, false, false, false, 2), joyFire1, "button 1 is fire 1"},
      {pad(false, false, false, false, 0xFC), 0, "further buttons do nothing"},
      {pad(false, false, false, false, 3), joyFire1 | joyFire2, "both fire buttons"},
  };
  for (const Case& c : cases) EXPECT_EQ(cpcJoystickBits(c.state), c.bits) << c.what;
}

TEST(JoystickTest, FirstJoystickIsRow9SecondIsRow6SharedWithKeys) {
  HeadlessHost headless;
  TempDir roms;
  roms.writeBlankFirmware();
  FrameLoop loop(headless);
  loop.startUp(roms.path.c_str());
  Keyboard& keyboard = loop.cpc().keyboard;

  headless.joysticks = {pad(true, false, false, false, 1), pad(false, false, true, false, 2),
                        pad(true, true, true, true, 3)};
  headless.press(PcKey::G);  // row 6 bit 4, the line of joystick 1's fire 2
  loop.runner().scanKeys();
  EXPECT_EQ(keyboard.row(9), 0xFF & ~(joyUp | joyFire2));
  EXPECT_EQ(keyboard.row(6), 0xFF & ~(joyLeft | joyFire1 | joyFire2));  // button 1 and the G key
  // A third joystick drives nothing; without joysticks the rows are free.
  headless.joysticks.clear();
  headless.press(PcKey::G, false);
  // (A key press is held until the firmware has read its row in two frames.)
  for (int frame = 0; frame < 2; ++frame) {
    keyboard.selectRow(6);
    keyboard.readRow();
    loop.runner().scanKeys();
  }
  EXPECT_EQ(keyboard.row(9), 0xFF);
  EXPECT_EQ(keyboard.row(6), 0xFF);
  // The keyboard's joystick keys stay: Scroll Lock is joystick up.
  headless.press(PcKey::ScrollLock);
  loop.runner().scanKeys();
  EXPECT_EQ(keyboard.row(9), 0xFF & ~joyUp);
  loop.shutdown();
}

}  // namespace
