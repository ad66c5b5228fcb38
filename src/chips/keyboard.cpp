#include "chips/keyboard.h"

#include "frontend/log.h"

Keyboard keyboard;

namespace {

constexpr int cpcRows = 10;

// Entry row * 8 + bit: the PC key that presses that CPC key.
constexpr PcKey keyMap[cpcRows * 8] = {
  // row 0: cursor Up, Right, Down, f9, f6, f3, Enter, f.
  PcKey::Up, PcKey::Right, PcKey::Down, PcKey::Pad9,
  PcKey::Pad6, PcKey::Pad3, PcKey::PadEnter, PcKey::PadPoint,
  // row 1: cursor Left, Copy, f7, f8, f5, f1, f2, f0
  PcKey::Left, PcKey::LeftAlt, PcKey::Pad7, PcKey::Pad8,
  PcKey::Pad5, PcKey::Pad1, PcKey::Pad2, PcKey::Pad0,
  // row 2: Clr, [ {, Return, ] }, f4, Shift, \ `, Control
  PcKey::Delete, PcKey::CloseBracket, PcKey::Enter, PcKey::Backslash,
  PcKey::Pad4, PcKey::LeftShift, PcKey::Backslash2, PcKey::LeftCtrl,
  // row 3: ^ £, - =, @ |, P, ; +, : *, / ?, . >
  PcKey::Equals, PcKey::Minus, PcKey::OpenBracket, PcKey::P,
  PcKey::Apostrophe, PcKey::Semicolon, PcKey::Slash, PcKey::Stop,
  // row 4: 0 _, 9 ), O, I, L, K, M, , <
  PcKey::Num0, PcKey::Num9, PcKey::O, PcKey::I, PcKey::L, PcKey::K, PcKey::M, PcKey::Comma,
  // row 5: 8 (, 7 ', U, Y, H, J, N, Space
  PcKey::Num8, PcKey::Num7, PcKey::U, PcKey::Y, PcKey::H, PcKey::J, PcKey::N, PcKey::Space,
  // row 6: 6 &, 5 %, R, T, G, F, B, V
  PcKey::Num6, PcKey::Num5, PcKey::R, PcKey::T, PcKey::G, PcKey::F, PcKey::B, PcKey::V,
  // row 7: 4 $, 3 #, E, W, S, D, C, X
  PcKey::Num4, PcKey::Num3, PcKey::E, PcKey::W, PcKey::S, PcKey::D, PcKey::C, PcKey::X,
  // row 8: 1 !, 2 ", Esc, Q, Tab, A, Caps Lock, Z
  PcKey::Num1, PcKey::Num2, PcKey::Esc, PcKey::Q, PcKey::Tab, PcKey::A, PcKey::CapsLock, PcKey::Z,
  // row 9: joystick up, down, left, right, fire 2, fire 1, spare line; Del
  PcKey::ScrollLock, PcKey::End, PcKey::Insert, PcKey::PageUp,
  PcKey::Home, PcKey::PageDown, PcKey::PrintScreen, PcKey::Backspace,
};

// Further PC keys for CPC keys that already have one in the map.
struct ExtraKey {
  PcKey pcKey;
  uint8_t row;
  uint8_t mask;
};
constexpr ExtraKey extraKeys[] = {
  {PcKey::RightShift, 2, 0x20},  // Shift
  {PcKey::Backquote, 8, 0x04},   // Esc
  {PcKey::RightCtrl, 2, 0x80},   // Control
};

}  // namespace

PcKey pcKeyForMatrix(int row, int bit) {
  if (row < 0 || row >= cpcRows || bit < 0 || bit > 7) return PcKey::None;
  return keyMap[row * 8 + bit];
}

void Keyboard::install() {
  host().installKeyboard();
  Log::printfNoFlush("KEYBOARD: initialized\n");
}

void Keyboard::selectRow(uint8_t row) { selectedRow = row & 0x0F; }

uint8_t Keyboard::readRow() { return matrix[selectedRow & 0x0F]; }

void Keyboard::scan() {
  Host& pc = host();
  for (uint8_t& row : matrix) row = 0xFF;
  for (int k = 0; k < cpcRows * 8; ++k)
    if (pc.keyDown(keyMap[k])) matrix[k / 8] &= static_cast<uint8_t>(~(1u << (k % 8)));
  for (const ExtraKey& extra : extraKeys)
    if (pc.keyDown(extra.pcKey)) matrix[extra.row] &= static_cast<uint8_t>(~extra.mask);
}
