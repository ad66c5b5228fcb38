// PC joysticks and gamepads as the CPC's joysticks.
//
// The CPC has two joystick ports' worth of lines in its keyboard matrix
// (chips/keyboard.h): joystick 0 on row 9, joystick 1 on row 6, where it
// shares the lines with the keys 6 5 R T G F. The first PC joystick or
// gamepad drives CPC joystick 0, a second one CPC joystick 1. Directions
// come from the d-pad (or hat) and from the first stick beyond a dead zone;
// button 0 is fire 2 (bit 4: the line a one-button joystick's fire is on,
// and the one most games read), button 1 fire 1. The keyboard's joystick keys (Scroll
// Lock, End, Insert, Page Up, Home, Page Down) stay as they are.
//
//   bit   0 up   1 down   2 left   3 right   4 fire 2   5 fire 1
//   row 9 (joystick 0) and row 6 (joystick 1) use the same bits.
#pragma once

#include <cstdint>

#include "chips/keyboard.h"
#include "frontend/host/joystick.h"

constexpr uint8_t joyUp = 0x01, joyDown = 0x02, joyLeft = 0x04, joyRight = 0x08;
constexpr uint8_t joyFire2 = 0x10, joyFire1 = 0x20;

// The CPC joystick lines a PC joystick's state holds down (set bit: held).
uint8_t cpcJoystickBits(const JoystickState& state);
// The matrix row of CPC joystick 0 or 1.
constexpr int cpcJoystickRow(int cpcJoystick) { return cpcJoystick == 0 ? 9 : 6; }
// Holds down the given lines of CPC joystick 0 or 1 in the matrix.
void pressJoystick(Keyboard& keyboard, int cpcJoystick, uint8_t bits);
