/*
 * Keeps one fixed table of PC keys and CPC matrix positions and reads it both ways. From PC key to
 * position it is a direct index by key number, which works only while the table stays in PcKey
 * order; from position to PC key it is a scan from the front, where the order decides between keys
 * that share a position. KeyboardInput copies the first direction into its own arrays and drops
 * the emulator's control keys there, so an entry such as Print Screen's does not by itself bring
 * the key to the matrix.
 */
#include "frontend/controls/cpc_layout.h"

#include <cstdint>

namespace {

struct KeyPlace {
  PcKey key;
  // Signed so that -1 fits; both lookups test for a negative row before they use an entry.
  int8_t row;  // CPC matrix row, -1: no CPC key
  uint8_t bit;
};

// In PcKey order. Where several PC keys press one CPC key (Shift, Control,
// Esc), the first is the one pcKeyForMatrix names.
constexpr KeyPlace places[pcKeyCount] = {
    {PcKey::None, -1, 0},      {PcKey::Esc, 8, 2},       {PcKey::F1, -1, 0},         {PcKey::F2, -1, 0},
    {PcKey::F3, -1, 0},        {PcKey::F4, -1, 0},       {PcKey::F5, -1, 0},         {PcKey::F6, -1, 0},
    {PcKey::F7, -1, 0},        {PcKey::F8, -1, 0},       {PcKey::F9, -1, 0},         {PcKey::F10, -1, 0},
    {PcKey::F11, -1, 0},       {PcKey::F12, -1, 0},      {PcKey::PrintScreen, 9, 6}, {PcKey::ScrollLock, 9, 0},
    {PcKey::Pause, -1, 0},     {PcKey::Backquote, 8, 2}, {PcKey::Num1, 8, 0},        {PcKey::Num2, 8, 1},
    {PcKey::Num3, 7, 1},       {PcKey::Num4, 7, 0},      {PcKey::Num5, 6, 1},        {PcKey::Num6, 6, 0},
    {PcKey::Num7, 5, 1},       {PcKey::Num8, 5, 0},      {PcKey::Num9, 4, 1},        {PcKey::Num0, 4, 0},
    {PcKey::Minus, 3, 1},      {PcKey::Equals, 3, 0},    {PcKey::Backspace, 9, 7},   {PcKey::Tab, 8, 4},
    {PcKey::Q, 8, 3},          {PcKey::W, 7, 3},         {PcKey::E, 7, 2},           {PcKey::R, 6, 2},
    {PcKey::T, 6, 3},          {PcKey::Y, 5, 3},         {PcKey::U, 5, 2},           {PcKey::I, 4, 3},
    {PcKey::O, 4, 2},          {PcKey::P, 3, 3},         {PcKey::OpenBracket, 3, 2}, {PcKey::CloseBracket, 2, 1},
    {PcKey::Enter, 2, 2},      {PcKey::CapsLock, 8, 6},  {PcKey::A, 8, 5},           {PcKey::S, 7, 4},
    {PcKey::D, 7, 5},          {PcKey::F, 6, 5},         {PcKey::G, 6, 4},           {PcKey::H, 5, 4},
    {PcKey::J, 5, 5},          {PcKey::K, 4, 5},         {PcKey::L, 4, 4},           {PcKey::Semicolon, 3, 5},
    {PcKey::Apostrophe, 3, 4}, {PcKey::Backslash, 2, 3}, {PcKey::LeftShift, 2, 5},   {PcKey::Backslash2, 2, 6},
    {PcKey::Z, 8, 7},          {PcKey::X, 7, 7},         {PcKey::C, 7, 6},           {PcKey::V, 6, 7},
    {PcKey::B, 6, 6},          {PcKey::N, 5, 6},         {PcKey::M, 4, 6},           {PcKey::Comma, 4, 7},
    {PcKey::Stop, 3, 7},       {PcKey::Slash, 3, 6},     {PcKey::RightShift, 2, 5},  {PcKey::LeftCtrl, 2, 7},
    {PcKey::LeftWin, -1, 0},   {PcKey::LeftAlt, 1, 1},   {PcKey::Space, 5, 7},       {PcKey::RightAlt, -1, 0},
    {PcKey::RightWin, -1, 0},  {PcKey::Menu, -1, 0},     {PcKey::RightCtrl, 2, 7},   {PcKey::Insert, 9, 2},
    {PcKey::Home, 9, 4},       {PcKey::PageUp, 9, 3},    {PcKey::Delete, 2, 0},      {PcKey::End, 9, 1},
    {PcKey::PageDown, 9, 5},   {PcKey::Up, 0, 0},        {PcKey::Left, 1, 0},        {PcKey::Down, 0, 2},
    {PcKey::Right, 0, 1},      {PcKey::NumLock, -1, 0},  {PcKey::PadSlash, -1, 0},   {PcKey::PadStar, -1, 0},
    {PcKey::PadMinus, -1, 0},  {PcKey::PadPlus, -1, 0},  {PcKey::PadEnter, 0, 6},    {PcKey::PadPoint, 0, 7},
    {PcKey::Pad0, 1, 7},       {PcKey::Pad1, 1, 5},      {PcKey::Pad2, 1, 6},        {PcKey::Pad3, 0, 5},
    {PcKey::Pad4, 2, 4},       {PcKey::Pad5, 1, 4},      {PcKey::Pad6, 0, 4},        {PcKey::Pad7, 1, 2},
    {PcKey::Pad8, 1, 3},       {PcKey::Pad9, 0, 3},
};

// cpcKeyOf never compares the key field, so an entry out of place would silently give another
// key's position; this stops the build instead.
static_assert(inPcKeyOrder(places), "the key table follows the PcKey order");

}  // namespace

// On false, row and bit stay as the caller set them. PcKey::Equals gives row 3 bit 0, which is CPC
// key 24 (3 * 8 + 0), the one that types ^.
bool cpcKeyOf(PcKey key, int& row, int& bit) {
  const int k = static_cast<int>(key);
  if (k >= pcKeyCount || places[k].row < 0) return false;
  row = places[k].row;
  bit = places[k].bit;
  return true;
}

// Row 2 bit 5 is listed for both Shift keys and gives LeftShift, the earlier one; row 8 bit 2
// gives Esc, not Backquote.
PcKey pcKeyForMatrix(int row, int bit) {
  for (const KeyPlace& place : places)
    if (place.row >= 0 && place.row == row && place.bit == bit) return place.key;
  return PcKey::None;
}
