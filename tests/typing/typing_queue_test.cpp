// Keys as events on the real firmware: what a desktop sends (the PC's Shift
// pressed first, presses with no time between down and up, auto-repeat)
// reaches BASIC as typed, in order, and the emulator's keys count every
// press.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/loop/frame_loop.h"
#include "frontend/video/screen_text.h"
#include "support/test_support.h"

namespace {

// A US keyboard (with the UK's Shift-3 for the pound sign): the key that
// types a character, and whether Shift is held for it.
struct UsKey {
  PcKey key;
  bool shift;
};
UsKey usKey(char32_t c) {
  if (c >= U'a' && c <= U'z') return {pcKeyFromName(std::string(1, char(c)).c_str()), false};
  if (c >= U'A' && c <= U'Z') return {pcKeyFromName(std::string(1, char(c)).c_str()), true};
  if (c >= U'0' && c <= U'9') return {pcKeyFromName(std::string(1, char(c)).c_str()), false};
  switch (c) {
    case U' ': return {PcKey::Space, false};
    case U':': return {PcKey::Semicolon, true};
    case U';': return {PcKey::Semicolon, false};
    case U'@': return {PcKey::Num2, true};
    case U'^': return {PcKey::Num6, true};
    case U'"': return {PcKey::Apostrophe, true};
    case U'*': return {PcKey::Num8, true};
    case U'(': return {PcKey::Num9, true};
    case U')': return {PcKey::Num0, true};
    case U'+': return {PcKey::Equals, true};
    case U'=': return {PcKey::Equals, false};
    case U'[': return {PcKey::OpenBracket, false};
    case U']': return {PcKey::CloseBracket, false};
    case U'{': return {PcKey::OpenBracket, true};
    case U'}': return {PcKey::CloseBracket, true};
    case U'|': return {PcKey::Backslash, true};
    case U'<': return {PcKey::Comma, true};
    case U'>': return {PcKey::Stop, true};
    case U'?': return {PcKey::Slash, true};
    case U'/': return {PcKey::Slash, false};
    case U'-': return {PcKey::Minus, false};
    case U'$': return {PcKey::Num4, true};
    case U'.': return {PcKey::Stop, false};
    case 0xA3: return {PcKey::Num3, true};
    default: return {PcKey::None, false};
  }
}

class TypingQueueTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (firmwareDir().empty()) GTEST_SKIP() << "skipped: the CPC firmware was not found (set ZUNO_ROMS)";
    loop.startUp(firmwareDir().c_str());
    loop.runner().pacing().setFastDisk(false);
    loop.runner().pacing().setFastTape(false);
    loop.runner().start();
    untilScreenShows("Ready");
  }
  void TearDown() override {
    if (loop.session().hasMachine()) loop.shutdown();
  }

  std::string screen() { return screenText(loop.cpc(), loop.renderer().mode); }
  // The last line of the screen that holds anything.
  std::string lastLine() {
    std::string text = screen();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    const std::size_t at = text.rfind('\n');
    return at == std::string::npos ? text : text.substr(at + 1);
  }
  bool untilScreenShows(const std::string& what, int limit = 3000) {
    for (int f = 0; f < limit; ++f) {
      if (screen().find(what) != std::string::npos) return true;
      loop.runner().step();
    }
    return false;
  }
  // Steps until every event has reached the matrix, then a little longer.
  void settle() {
    for (int f = 0; f < 3000 && (loop.input().busy() || !headless.input.empty()); ++f) loop.runner().step();
    for (int f = 0; f < 10; ++f) loop.runner().step();
  }
  // The whole text typed at once, as a typing tool or a remote desktop sends
  // it: Shift down first where the US layout needs it, the key down with
  // its character, then up, with no time between any of them.
  void typeAtOnce(const std::u32string& text) {
    for (char32_t c : text) {
      const UsKey k = usKey(c);
      ASSERT_NE(k.key, PcKey::None) << static_cast<unsigned>(c);
      if (k.shift) headless.press(PcKey::LeftShift);
      headless.characters[static_cast<int>(k.key)] = c;
      headless.tap(k.key);
      headless.characters[static_cast<int>(k.key)] = 0;
      if (k.shift) headless.press(PcKey::LeftShift, false);
    }
  }

  HeadlessHost headless;
  FrameLoop loop{headless};
};

// Each line typed at once reaches the screen as typed. (The screen reads
// back ASCII only: the pound sign is checked by its code.)
TEST_F(TypingQueueTest, CharactersTypedWithShiftFirstArriveAsTyped) {
  struct Case {
    std::u32string typed;
    const char* shows;  // the last line of the screen after it (with Return when set)
    bool enter;
  };
  const Case cases[] = {
      {U":@^\"*()+=", ":@^\"*()+=", false},
      {U"[]{}|<>?", "[]{}|<>?", false},
      {U"1111111111", "1111111111", false},
      {U"PRINT \"SAVED OK\":GOTO 10", "PRINT \"SAVED OK\":GOTO 10", false},
      {U"[a/b-c]{A?B=C}", "[a/b-c]{A?B=C}", false},
      {U"zzz::@@^^**\"\"", "zzz::@@^^**\"\"", false},
      {U"REM \"-DTC", "REM \"-DTC", false},
      {U"PRINT ASC(\"\u00A3\")", " 163", true},
  };
  for (const Case& c : cases) {
    typeAtOnce(c.typed);
    if (c.enter) headless.tap(PcKey::Enter);
    settle();
    if (c.enter) untilScreenShows("Ready");
    std::string last = lastLine();
    if (c.enter) {
      // The answer is the line before "Ready".
      std::string text = screen();
      const std::size_t ready = text.rfind("\nReady");
      const std::size_t start = text.rfind('\n', ready - 1);
      last = text.substr(start + 1, ready - start - 1);
    }
    EXPECT_EQ(last, c.shows) << screen();
    // Return on the line: BASIC answers it, and the next line starts clean.
    if (!c.enter) headless.tap(PcKey::Enter);
    settle();
    untilScreenShows("Ready");
  }
}

// Ten presses of 1 and ten of F12 with no time between down and up: ten
// characters and ten pictures, in order.
TEST_F(TypingQueueTest, TenZeroLengthPressesAreTenCharactersAndTenPictures) {
  TempDir work;
  char* here = getcwd(nullptr, 0);
  const std::string previous = here;
  free(here);
  ASSERT_EQ(chdir(work.path.c_str()), 0);
  headless.characters[static_cast<int>(PcKey::Num1)] = U'1';
  for (int i = 0; i < 10; ++i) headless.tap(PcKey::Num1);
  for (int i = 0; i < 10; ++i) headless.tap(PcKey::F12);
  headless.characters[static_cast<int>(PcKey::Num2)] = U'2';
  headless.tap(PcKey::Num2);
  settle();
  int pictures = 0;
  for (const auto& entry : std::filesystem::directory_iterator(work.path))
    pictures += entry.path().extension() == ".png";
  EXPECT_EQ(chdir(previous.c_str()), 0);
  EXPECT_EQ(lastLine(), "11111111112");
  EXPECT_EQ(pictures, 10);

  // Positional keys likewise: ten presses, each held for two reads of its row.
  headless.tap(PcKey::Enter);
  settle();
  loop.input().setTypingMode(false);
  for (int i = 0; i < 10; ++i) headless.tap(PcKey::Num1);
  headless.tap(PcKey::Num2);
  settle();
  EXPECT_EQ(lastLine(), "11111111112");
}

// The PC's Shift held down over several characters (as a person types
// capitals) is the PC's: each character still comes as typed.
TEST_F(TypingQueueTest, ShiftHeldOverCharactersOfBothKinds) {
  headless.press(PcKey::LeftShift);
  for (char32_t c : std::u32string(U"A:B\"C")) {
    const UsKey k = usKey(c);
    headless.characters[static_cast<int>(k.key)] = c;
    headless.tap(k.key);
  }
  headless.press(PcKey::LeftShift, false);
  settle();
  EXPECT_EQ(lastLine(), "A:B\"C");
}

// A key held while a fast load ends: the CPC's time runs far ahead of the
// PC's, and the key must not become a long hold with the firmware's own
// repeats. In typing mode only the desktop's repeats type again; in
// positional mode the key is let go after the time it was held.
TEST_F(TypingQueueTest, AKeyHeldAcrossTheEndOfAFastLoadGivesTheDesktopsRepeatsOnly) {
  struct Case {
    const char* what;
    bool typing;
    int repeats;  // the desktop's, one every 4 ticks after the load
    const char* typed;
  };
  const Case cases[] = {
      {"typing mode, three repeats", true, 3, "xxxx"},
      {"typing mode, no repeat", true, 0, "x"},
      {"positional mode", false, 0, "x"},
  };
  loop.runner().pacing().setFastDisk(true);
  std::string error;
  ASSERT_TRUE(loop.session().insertDisk(0, (sharedDisksDir() + "/boulderdash.dsk").c_str(), error)) << error;
  // A step of the loop; while the load runs fast, ten frames to a tick of
  // the PC's time.
  int fastSteps = 0;
  auto step = [&] {
    loop.runner().step();
    if (loop.runner().pacing().loadingFast() && ++fastSteps % 10 == 0) headless.tick();
  };
  for (const Case& c : cases) {
    loop.input().setTypingMode(c.typing);
    loop.commands().paste("cat\n");
    for (int f = 0; f < 3000 && loop.input().busy(); ++f) step();
    // Until the load runs fast; then the key goes down.
    int steps = 0;
    while (!loop.runner().pacing().loadingFast() && steps++ < 3000) step();
    ASSERT_TRUE(loop.runner().pacing().loadingFast()) << c.what;
    headless.characters[static_cast<int>(PcKey::X)] = U'x';
    headless.press(PcKey::X);
    for (steps = 0; loop.runner().pacing().loadingFast() && steps < 20000; ++steps) step();
    ASSERT_FALSE(loop.runner().pacing().loadingFast()) << c.what;
    // Held on for 30 ticks of real time, with the desktop's repeats.
    for (int t = 0; t < 30; ++t) {
      if (t % 4 == 3 && t / 4 < c.repeats) headless.typeCharacter(U'x', true, PcKey::X);
      step();
    }
    headless.press(PcKey::X, false);
    headless.characters[static_cast<int>(PcKey::X)] = 0;
    settle();
    untilScreenShows("Ready");
    EXPECT_EQ(lastLine(), c.typed) << c.what << "\n" << screen();
    headless.tap(PcKey::Esc);
    headless.tap(PcKey::Enter);
    settle();
    loop.runner().step();
  }
}

}  // namespace
