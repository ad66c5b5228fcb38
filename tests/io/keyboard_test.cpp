// The keyboard matrix as the keyboard unit builds it from the input events.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "chips/keyboard.h"
#include "frontend/controls/cpc_layout.h"
#include "frontend/loop/frame_loop.h"
#include "frontend/files/log.h"
#include "frontend/video/screen_text.h"
#include "support/test_support.h"

namespace {

class KeyboardTest : public ::testing::Test {
protected:
  // The firmware reading every row in a frame.
  void readAllRows() {
    for (uint8_t row = 0; row < 10; ++row) {
      keyboard.selectRow(row);
      keyboard.readRow();
    }
  }
  // The scan the frame loop makes at every tick, over three frames in which
  // the firmware reads every row: a key let go has left the matrix, one
  // pressed is in it.
  void scan() {
    for (int frame = 0; frame < 3; ++frame) {
      input.scan(keyboard);
      readAllRows();
    }
  }

  // All 16 rows as the firmware would read them.
  std::vector<uint8_t> rows() {
    std::vector<uint8_t> r;
    for (uint8_t row = 0; row < 16; ++row) {
      keyboard.selectRow(row);
      r.push_back(keyboard.readRow());
    }
    return r;
  }

  // The rows with exactly the given CPC keys (row, bit) held.
  static std::vector<uint8_t> held(std::initializer_list<std::pair<int, int>> keys) {
    std::vector<uint8_t> r(16, 0xFF);
    for (auto [row, bit] : keys) r[row] &= static_cast<uint8_t>(~(1 << bit));
    return r;
  }

  HeadlessHost headless;
  Keyboard keyboard;
  KeyboardInput input{headless};
};

TEST_F(KeyboardTest, BeforeAnyScanAndWithNoKeyHeldEveryRowReadsFF) {
  EXPECT_EQ(rows(), held({}));
  scan();
  EXPECT_EQ(rows(), held({}));
}

TEST_F(KeyboardTest, PcKeysPressTheirCpcKeys) {
  struct Case {
    std::vector<PcKey> pc;
    std::vector<uint8_t> expected;
    const char* what;
  };
  const Case cases[] = {
      {{PcKey::Pad8}, held({{1, 3}}), "keypad 8 is f8, not cursor Up"},
      {{PcKey::Up}, held({{0, 0}}), "grey cursor Up"},
      {{PcKey::Enter}, held({{2, 2}}), "main Enter is Return"},
      {{PcKey::PadEnter}, held({{0, 6}}), "keypad Enter is Enter"},
      {{PcKey::LeftShift}, held({{2, 5}}), "left Shift"},
      {{PcKey::RightShift}, held({{2, 5}}), "right Shift"},
      {{PcKey::Esc}, held({{8, 2}}), "Esc"},
      {{PcKey::Backquote}, held({{8, 2}}), "backquote is Esc too"},
      {{PcKey::Delete}, held({{2, 0}}), "grey Delete is Clr"},
      {{PcKey::Backspace}, held({{9, 7}}), "Backspace is Del"},
      {{PcKey::LeftCtrl}, held({{2, 7}}), "left Ctrl"},
      {{PcKey::RightCtrl}, held({{2, 7}}), "right Ctrl"},
      {{PcKey::LeftAlt}, held({{1, 1}}), "left Alt is Copy"},
      {{PcKey::Backslash2}, held({{2, 6}}), "the 102nd key is \\ `"},
      {{PcKey::PadPoint}, held({{0, 7}}), "keypad point is f."},
      {{PcKey::ScrollLock, PcKey::Home, PcKey::PrintScreen},
       held({{9, 0}, {9, 4}}),
       "joystick up, fire 2; Print Screen is the draw rule's, not the spare line's"},
      {{PcKey::RightShift, PcKey::Num2}, held({{2, 5}, {8, 1}}), "shifted 2"},
      {{PcKey::RightAlt, PcKey::LeftWin, PcKey::F1, PcKey::NumLock, PcKey::PadPlus}, held({}), "keys with no CPC key"},
      {{PcKey::CapsLock}, held({}), "Caps Lock is the PC's own in typing mode"},
  };
  for (const Case& c : cases) {
    headless.releaseAll();
    for (PcKey k : c.pc) headless.press(k);
    scan();
    EXPECT_EQ(rows(), c.expected) << c.what;
  }
}

TEST_F(KeyboardTest, EveryCpcKeyHasItsOwnPcKey) {
  // Each of the 80 matrix positions is pressed by one PC key, and that key
  // presses nothing else (positional keys; Caps Lock is the CPC's there).
  // Row 9 line 6, the joystick's spare line, is on Print Screen, which is
  // the emulator's draw rule: a control's key never reaches the CPC.
  input.setTypingMode(false);
  for (int row = 0; row < 10; ++row)
    for (int bit = 0; bit < 8; ++bit) {
      PcKey k = pcKeyForMatrix(row, bit);
      ASSERT_NE(k, PcKey::None) << row << "/" << bit;
      if (isControlKey(k)) continue;
      headless.releaseAll();
      headless.press(k);
      scan();
      EXPECT_EQ(rows(), held({{row, bit}})) << pcKeyName(k);
    }
}

TEST_F(KeyboardTest, RowsTenToFifteenReadFFWhateverIsHeld) {
  input.setTypingMode(false);
  for (int k = 1; k < pcKeyCount; ++k) headless.press(static_cast<PcKey>(k));
  scan();
  std::vector<uint8_t> r = rows();
  // Every line down but row 9's line 6, which is on Print Screen (the draw rule's).
  for (int row = 0; row < 10; ++row) EXPECT_EQ(r[row], row == 9 ? 0x40 : 0x00) << row;
  for (int row = 10; row < 16; ++row) EXPECT_EQ(r[row], 0xFF) << row;
}

TEST_F(KeyboardTest, TheMatrixChangesOnlyAtAScan) {
  headless.press(PcKey::A);
  keyboard.selectRow(8);
  EXPECT_EQ(keyboard.readRow(), 0xFF);
  input.scan(keyboard);
  EXPECT_EQ(keyboard.readRow(), 0xDF);
  headless.press(PcKey::A, false);
  EXPECT_EQ(keyboard.readRow(), 0xDF);
}

// A quick press (down and up between two scans, as on a busy PC or from a
// typing tool, or with no time at all between them) stays in the matrix
// until the firmware has read the key's row in two frames: its scan and its
// debounce.
TEST_F(KeyboardTest, AQuickPressIsHeldUntilTheFirmwareReadItsRowInTwoFrames) {
  auto firmwareReadsRow = [&](uint8_t row) {
    keyboard.selectRow(row);
    keyboard.readRow();
  };
  headless.tap(PcKey::Q);  // row 8 bit 3
  input.scan(keyboard);
  EXPECT_EQ(keyboard.row(8), 0xF7);
  input.scan(keyboard);  // its row not read yet
  EXPECT_EQ(keyboard.row(8), 0xF7);
  firmwareReadsRow(5);  // other rows do not count
  input.scan(keyboard);
  EXPECT_EQ(keyboard.row(8), 0xF7);
  firmwareReadsRow(8);
  input.scan(keyboard);
  EXPECT_EQ(keyboard.row(8), 0xF7);  // seen once: the debounce is still to come
  firmwareReadsRow(8);
  input.scan(keyboard);
  EXPECT_EQ(keyboard.row(8), 0xFF);
  // A key held across scans is let go at the scan after its release, once read twice.
  headless.press(PcKey::A);
  input.scan(keyboard);
  firmwareReadsRow(8);
  input.scan(keyboard);
  firmwareReadsRow(8);
  headless.press(PcKey::A, false);
  input.scan(keyboard);
  EXPECT_EQ(keyboard.row(8), 0xFF);
}

// Presses keep their order, and a key pressed twice between two scans is
// two presses: each down for two reads of its row, up for two between them.
TEST_F(KeyboardTest, QuickPressesArriveInTheirOrderEachSeenTwice) {
  input.setTypingMode(false);
  headless.tap(PcKey::Q);  // row 8 bit 3
  headless.tap(PcKey::Q);
  headless.tap(PcKey::W);  // row 7 bit 3
  std::string seen;
  for (int frame = 0; frame < 20; ++frame) {
    input.scan(keyboard);
    const bool q = (keyboard.row(8) & 0x08) == 0, w = (keyboard.row(7) & 0x08) == 0;
    seen += q && w ? "B" : q ? "Q" : w ? "W" : ".";
    readAllRows();
  }
  EXPECT_EQ(seen, "QQ..QQWW............");
}

// Typing mode (the default): a key that types a character presses the CPC
// key and Shift that make that character, whatever the PC's Shift and the
// key's place; the keypad, the keys that type nothing and the positional
// mode keep places. (US layout characters below; any layout works alike.)
TEST_F(KeyboardTest, TypingModePressesTheKeysThatMakeTheCharacterTyped) {
  const std::pair<int, int> cpcShift{2, 5};
  struct Case {
    const char* what;
    PcKey key;
    char32_t typed;
    bool pcShift;
    bool typing;
    std::vector<uint8_t> rows;
  };
  const Case cases[] = {
      {"\" is Shift-2", PcKey::Apostrophe, U'"', true, true, held({{8, 1}, cpcShift})},
      {"= is Shift--", PcKey::Equals, U'=', false, true, held({{3, 1}, cpcShift})},
      {"@ has a key of its own", PcKey::Num2, U'@', true, true, held({{3, 2}})},
      {": is unshifted", PcKey::Semicolon, U':', true, true, held({{3, 5}})},
      {"* is Shift-:", PcKey::Num8, U'*', true, true, held({{3, 5}, cpcShift})},
      {"+ is Shift-;", PcKey::Equals, U'+', true, true, held({{3, 4}, cpcShift})},
      {"( is Shift-8", PcKey::Num9, U'(', true, true, held({{5, 0}, cpcShift})},
      {"[ has a key", PcKey::OpenBracket, U'[', false, true, held({{2, 1}})},
      {"a capital", PcKey::A, U'A', true, true, held({{8, 5}, cpcShift})},
      {"~ cannot be made", PcKey::Backquote, U'~', true, true, held({cpcShift})},
      {"the keypad stays in place", PcKey::Pad1, U'1', false, true, held({{1, 5}})},
      {"positional: the key in its place", PcKey::Apostrophe, U'"', true, false, held({{3, 4}, cpcShift})},
  };
  for (const Case& c : cases) {
    KeyboardInput keys(headless);
    keys.setTypingMode(c.typing);
    headless.characters.fill(0);
    headless.characters[static_cast<int>(c.key)] = c.typed;
    if (c.pcShift) headless.press(PcKey::LeftShift);
    headless.press(c.key);
    // The matrix at each scan while the key is held (the firmware reading
    // every row): the character typed shows once, held for two frames.
    std::vector<std::vector<uint8_t>> seen;
    for (int frame = 0; frame < 8; ++frame) {
      keys.scan(keyboard);
      if (seen.empty() || seen.back() != rows()) seen.push_back(rows());
      readAllRows();
    }
    EXPECT_NE(std::find(seen.begin(), seen.end(), c.rows), seen.end()) << c.what;
    // Let go: nothing stays down once the firmware has read the rows.
    headless.releaseAll();
    for (int frame = 0; frame < 3; ++frame) {
      readAllRows();
      keys.scan(keyboard);
    }
    EXPECT_EQ(rows(), held({})) << c.what;
  }
  // Caps Lock is the PC's in typing mode: the characters say capital or small.
  KeyboardInput keys(headless);
  headless.characters.fill(0);
  headless.press(PcKey::CapsLock);
  keys.scan(keyboard);
  EXPECT_EQ(rows(), held({}));
  headless.press(PcKey::CapsLock, false);
  keys.setTypingMode(false);
  headless.press(PcKey::CapsLock);
  keys.scan(keyboard);
  EXPECT_EQ(rows(), held({{8, 6}}));
}

// End to end with the firmware: a line typed as quick taps, one per frame,
// each let go before the frame loop's scan, reaches BASIC whole.
TEST_F(KeyboardTest, QuickTapsBetweenScansReachBasic) {
  REQUIRE_FIRMWARE();
  FrameLoop loop(headless);
  loop.startUp(firmwareDir().c_str());
  auto frame = [&] {
    loop.runner().emulateFrame();
    loop.renderer().present(false, true);  // the screen mode follows the frame
  };
  for (int f = 0; f < 150; ++f) frame();
  const PcKey line[] = {PcKey::P,     PcKey::R,    PcKey::I,    PcKey::N,    PcKey::T,
                        PcKey::Space, PcKey::Num4, PcKey::Num2, PcKey::Enter};
  for (PcKey key : line) {
    headless.tap(key);
    for (int f = 0; f < 3; ++f) {
      loop.runner().scanKeys();
      frame();
    }
  }
  for (int f = 0; f < 10; ++f) {
    loop.runner().scanKeys();
    frame();
  }
  const std::string text = screenText(loop.cpc(), loop.renderer().mode);
  EXPECT_NE(text.find("print 42\n 42\nReady"), std::string::npos) << text;
  loop.shutdown();
}

TEST_F(KeyboardTest, InstallTakesTheKeyboardAndLogs) {
  TempDir dir;
  dir.writeBlankFirmware();
  Log::open(dir.file("cpc.log").c_str());
  FrameLoop loop(headless);
  loop.startUp(dir.path.c_str());
  loop.shutdown();
  Log::close();
  std::ifstream in(dir.file("cpc.log"));
  std::stringstream s;
  s << in.rdbuf();
  // The keyboard is installed once, at start-up, and says so in one line.
  const std::string log = s.str();
  const std::size_t at = log.find("KEYBOARD: initialized\n");
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find("KEYBOARD", at + 1), std::string::npos) << log;
}

}  // namespace
