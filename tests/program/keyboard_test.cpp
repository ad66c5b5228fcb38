// Typing into the real firmware: through zuno-batch's key steps, and into the
// program's window under Xvfb as a user at the keyboard would.
#include <gtest/gtest.h>

#include <filesystem>

#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

#include "support/test_support.h"
#include "support/xvfb.h"

namespace {

CommandResult batch(const std::vector<std::string>& steps) {
  std::vector<std::string> args = {batchProgram(), "--roms", firmwareDir()};
  args.insert(args.end(), steps.begin(), steps.end());
  return runProgram(args);
}

TEST(BatchKeyboardTest, TypedLineReachesBasic) {
  REQUIRE_FIRMWARE();
  CommandResult r = batch({"--until", "Ready", "--type", "PRINT 6*7\\n", "--frames", "10", "--expect", "42"});
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(BatchKeyboardTest, EveryCharacterOfTheCpcKeyboardTypes) {
  REQUIRE_FIRMWARE();
  // Typed into a string, so BASIC keeps it as it is; LIST shows it back.
  const std::string text = "A@B|[]{}\\\\`;+:*,<.>/?!#$%&'()_=-^ az09";
  CommandResult r = batch(
      {"--until", "Ready", "--type", "10 a$=\\\"" + text + "\\n", "--type", "LIST\\n", "--frames", "10", "--text"});
  ASSERT_EQ(r.status, 0) << r.err;
  // 40 characters to a row in mode 1: the line wraps after "^", and the
  // blank that ends the first row is trimmed. LIST shows it a second time.
  const std::string shown = "10 a$=\"A@B|[]{}\\`;+:*,<.>/?!#$%&'()_=-^\naz09\n";
  std::size_t at = r.out.find(shown);
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("LIST\n" + shown, at), std::string::npos) << r.out;
}

TEST(BatchKeyboardTest, F5BringsBackTheStartUpScreen) {
  REQUIRE_FIRMWARE();
  CommandResult r = batch({"--until", "Ready", "--type", "PRINT 6*7\\n", "--frames", "10", "--expect", "42", "--key",
                           "F5", "--frames", "100", "--expect", "BASIC 1.1", "--text"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("42"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("PRINT"), std::string::npos) << r.out;
}

// The emulated frames --stats reports, one number per --stats step.
std::vector<unsigned long> statsFrames(const std::string& out) {
  std::vector<unsigned long> frames;
  std::regex line("frames=(\\d+) ");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
    frames.push_back(std::stoul((*it)[1].str()));
  return frames;
}

TEST(BatchKeyboardTest, PauseStopsTheFramesUntilPressedAgain) {
  REQUIRE_FIRMWARE();
  CommandResult ready = batch({"--until", "Ready", "--stats"});
  CommandResult r = batch({"--until", "Ready", "--key", "Pause", "--frames", "100", "--stats", "--key", "Pause",
                           "--frames", "100", "--stats"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<unsigned long> before = statsFrames(ready.out), after = statsFrames(r.out);
  ASSERT_EQ(before.size(), 1u) << ready.out;
  ASSERT_EQ(after.size(), 2u) << r.out;
  // Paused from the tick that saw the key go down: at most the frame of
  // that press runs, and none of the 100 that follow.
  EXPECT_LE(after[0] - before[0], 2u);
  EXPECT_GE(after[1] - after[0], 100u);
}

TEST(BatchKeyboardTest, F10EndsTheRunAndTheDiskKeysDoNotWait) {
  REQUIRE_FIRMWARE();
  // F1 and F2 open the file selector, which cancels at once without a window.
  CommandResult r = batch({"--until", "Ready", "--key", "F1", "--key", "F2", "--key", "F10", "--frames", "100000"});
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(BatchKeyboardTest, BadArgumentsAreUsageErrors) {
  REQUIRE_FIRMWARE();
  struct Case {
    std::vector<std::string> steps;
    const char* message;
  };
  const Case cases[] = {
      {{"--key", "NoSuchKey"}, "unknown key name 'NoSuchKey'"},
      {{"--type", "caf\xc3\xa9"}, "no key for byte 0xC3"},
      {{"--type", "~"}, "no key for byte 0x7E"},
      {{"--type", "a\\q"}, "unknown escape"},
      {{"--type", "a\\"}, "unknown escape"},
  };
  for (const Case& c : cases) {
    CommandResult r = batch(c.steps);
    EXPECT_EQ(r.status, 2) << c.steps.back();
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// ---------------------------------------------------------------------------
// The program under Xvfb.

double relativeSpeed(const std::string& log) {
  std::smatch m;
  static const std::regex line("CPC: total frames [0-9]+, average relative speed = ([0-9.]+)");
  if (!std::regex_search(log, m, line)) return -1;
  return std::atof(m[1].str().c_str());
}

void sleepSeconds(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

class ProgramKeyboardTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (firmwareDir().empty()) GTEST_SKIP() << "skipped: the CPC firmware was not found (set ZUNO_ROMS)";
    if (!x.ok()) GTEST_SKIP() << "skipped: " << x.error();
  }

  // Starts the program and waits until BASIC is ready for input.
  std::string start(ZunoUnderX& zuno) {
    std::string w = zuno.waitForWindow(10);
    if (w.empty()) return w;
    EXPECT_TRUE(x.waitForBasic(w)) << "BASIC's start-up screen never showed";
    EXPECT_TRUE(x.focus(w));
    return w;
  }

  Image windowPicture(const std::string& w) { return x.screenshot(w); }

  // The character rows 9 to 11 of the CPC screen: the typed line, its answer
  // and the next "Ready".
  static std::vector<uint8_t> typedRows(const Image& picture) { return picture.crop(0, 250, 800, 48).rgb; }

  // The picture zuno-batch draws for the same typing.
  Image batchPicture(const std::string& text) {
    TempDir dir;
    CommandResult r = runProgram({batchProgram(), "--roms", firmwareDir(), "--until", "Ready", "--type", text,
                                  "--frames", "50", "--screenshot", dir.file("shot.png")});
    EXPECT_EQ(r.status, 0) << r.err;
    return readPng(dir.file("shot.png"));
  }

  Xvfb x;
};

TEST_F(ProgramKeyboardTest, TypingReachesBasicAndF10Quits) {
  ZunoUnderX zuno(x);
  std::string w = start(zuno);
  ASSERT_FALSE(w.empty()) << zuno.err();
  Image before = windowPicture(w);
  // Only keys whose legend is the same on the PC and the CPC.
  Image expected = batchPicture("print 67-25\\n");
  ASSERT_FALSE(expected.empty());
  ASSERT_TRUE(x.type("print 67-25\n"));
  Image after;
  x.waitForPicture(
      w, [&](const Image& shown) { return typedRows(shown) == typedRows(expected); }, 30, &after);
  ASSERT_FALSE(after.empty());
  EXPECT_NE(after.rgb, before.rgb) << "typing changed nothing on the screen";
  // The rows of "print 67-25", " 42" and "Ready" as the batch runner draws them.
  EXPECT_EQ(typedRows(after), typedRows(expected));

  ASSERT_TRUE(x.key("F10"));
  EXPECT_EQ(zuno.waitExit(10), 0);
  EXPECT_GE(relativeSpeed(zuno.log()), 0) << zuno.log();
}

// Presses with no time between down and up, as typing tools, remote
// desktops and on-screen keyboards send them: ten of 1 are ten characters,
// ten of F12 ten pictures.
TEST_F(ProgramKeyboardTest, ZeroLengthPressesAreEachSeenOnceInOrder) {
  ZunoUnderX zuno(x);
  std::string w = start(zuno);
  ASSERT_FALSE(w.empty()) << zuno.err();
  Image expected = batchPicture("print 1111111111\\n");
  ASSERT_FALSE(expected.empty());
  ASSERT_TRUE(x.type("print "));
  std::vector<std::string> ones{"xdotool", "key", "--delay", "0"}, pictures = ones;
  for (int i = 0; i < 10; ++i) {
    ones.push_back("1");
    pictures.push_back("F12");
  }
  ASSERT_EQ(x.run(ones).status, 0);
  ASSERT_EQ(x.run(pictures).status, 0);
  ASSERT_TRUE(x.key("Return"));
  Image after;
  x.waitForPicture(
      w, [&](const Image& shown) { return typedRows(shown) == typedRows(expected); }, 30, &after);
  EXPECT_EQ(typedRows(after), typedRows(expected)) << "the line typed is not print 1111111111";
  auto countPictures = [&] {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(zuno.workDir()))
      n += entry.path().extension() == ".png";
    return n;
  };
  for (int i = 0; i < 300 && countPictures() < 10; ++i) sleepSeconds(0.1);
  sleepSeconds(0.5);  // and no more come
  EXPECT_EQ(countPictures(), 10);
  ASSERT_TRUE(x.key("F10"));
  EXPECT_EQ(zuno.waitExit(10), 0);
}

TEST_F(ProgramKeyboardTest, PauseStopsTheMachineUntilPressedAgain) {
  // At real time throughout (the disk controller's start-up is not loaded fast).
  ZunoUnderX zuno(x, {"--no-fast-disk"});
  std::string w = start(zuno);
  ASSERT_FALSE(w.empty()) << zuno.err();
  ASSERT_TRUE(x.key("Pause"));
  sleepSeconds(3);
  ASSERT_TRUE(x.key("Pause"));
  // Running again: typing reaches BASIC.
  const Image expected = batchPicture("print 67-25\\n");
  ASSERT_TRUE(x.type("print 67-25\n"));
  Image after;
  x.waitForPicture(
      w, [&](const Image& shown) { return typedRows(shown) == typedRows(expected); }, 30, &after);
  EXPECT_EQ(typedRows(after), typedRows(expected));
  ASSERT_TRUE(x.key("F10"));
  EXPECT_EQ(zuno.waitExit(10), 0);
  // About 3 of some 8 seconds were paused.
  double speed = relativeSpeed(zuno.log());
  EXPECT_GT(speed, 0.2) << zuno.log();
  EXPECT_LT(speed, 0.8) << zuno.log();
}

TEST_F(ProgramKeyboardTest, F3LetsTheMachineRunFasterThanRealTime) {
  ZunoUnderX zuno(x);
  std::string w = start(zuno);
  ASSERT_FALSE(w.empty()) << zuno.err();
  ASSERT_TRUE(x.key("F3"));
  sleepSeconds(5);
  ASSERT_TRUE(x.key("F10"));
  EXPECT_EQ(zuno.waitExit(10), 0);
  EXPECT_GT(relativeSpeed(zuno.log()), 1.0) << zuno.log();
}

}  // namespace
