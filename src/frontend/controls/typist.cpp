#include "frontend/controls/typist.h"

#include "chips/keyboard.h"

namespace {

// The next code point of UTF-8 text at p (advanced past it), or -1 for a
// byte that does not begin a well-formed character (p advanced by one).
long nextCodePoint(std::string_view text, std::size_t& p) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(p);
  if (first < 0x80) {
    ++p;
    return first;
  }
  int more = 0;
  long code = 0;
  if ((first & 0xE0) == 0xC0) more = 1, code = first & 0x1F;
  else if ((first & 0xF0) == 0xE0) more = 2, code = first & 0x0F;
  else if ((first & 0xF8) == 0xF0) more = 3, code = first & 0x07;
  else {
    ++p;
    return -1;
  }
  if (p + more >= text.size()) {
    ++p;
    return -1;
  }
  for (int i = 1; i <= more; ++i) {
    if ((byte(p + i) & 0xC0) != 0x80) {
      ++p;
      return -1;
    }
    code = code << 6 | (byte(p + i) & 0x3F);
  }
  static constexpr long least[] = {0, 0x80, 0x800, 0x10000};
  if (code < least[more] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    ++p;
    return -1;
  }
  p += static_cast<std::size_t>(more) + 1;
  return code;
}

uint16_t rowBit(int row) { return static_cast<uint16_t>(1u << row); }

}  // namespace

std::size_t Typist::type(std::string_view utf8) {
  std::size_t skipped = 0;
  for (std::size_t p = 0; p < utf8.size();) {
    // CR LF is one Return.
    if (utf8[p] == '\r' && p + 1 < utf8.size() && utf8[p + 1] == '\n') ++p;
    const long code = nextCodePoint(utf8, p);
    const CpcStroke stroke = code < 0 ? CpcStroke{} : cpcStrokeFor(static_cast<char32_t>(code));
    if (stroke.none()) ++skipped;
    else push(stroke);
  }
  skippedCount += skipped;
  return skipped;
}

void Typist::clear() {
  queue.clear();
  holding = false;
  releasing = false;
  readsLeft = releaseReads;
  waitRows = 0;
}

void Typist::frame(Keyboard& keyboard, uint16_t rowsRead) {
  if (queue.empty() && !releasing) return;
  // A frame counts when the firmware read every row the phase waits for.
  if (readsLeft > 0 && (waitRows ? (rowsRead & waitRows) == waitRows : rowsRead != 0)) --readsLeft;
  if (readsLeft == 0) {
    if (holding) {
      // Seen down: let go, and wait for the firmware to see it up.
      holding = false;
      releasing = true;
      readsLeft = releaseReads;
      waitRows = rowBit(current.row());
      queue.pop_front();
    } else if (!queue.empty() && releasing &&
               (queue.front().shift != current.shift || queue.front().control != current.control)) {
      // The next character's Shift or Control first, with every key up: the
      // firmware takes a key's Shift from the scan before it sees the key.
      releasing = false;
      current = queue.front();
      readsLeft = releaseReads;
      waitRows = static_cast<uint16_t>(rowBit(cpcShiftKey >> 3) | rowBit(cpcControlKey >> 3));
    } else if (!queue.empty()) {
      releasing = false;
      holding = true;
      current = queue.front();
      readsLeft = holdReads;
      waitRows = rowBit(current.row());
      if (current.shift) waitRows |= rowBit(cpcShiftKey >> 3);
      if (current.control) waitRows |= rowBit(cpcControlKey >> 3);
    } else {
      releasing = false;  // all typed and seen up
      return;
    }
  }
  // Waiting before the first character: its Shift and Control already.
  if (!holding && !releasing) current = queue.front();
  if (holding) keyboard.press(current.row(), current.bit());
  // The character's own Shift and Control, whatever the PC's are, from
  // before its key goes down until the firmware has seen it up: the
  // firmware takes the Shift of a key when it has debounced it.
  const auto modifier = [&](int key, bool down) {
    if (down) keyboard.press(key >> 3, key & 7);
    else keyboard.release(key >> 3, key & 7);
  };
  modifier(cpcShiftKey, current.shift);
  modifier(cpcControlKey, current.control);
}
