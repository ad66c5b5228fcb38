// The window program's sound where the display has no sound device.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "support/test_support.h"
#include "support/xvfb.h"

namespace {

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// ---------------------------------------------------------------------------
// The window program under Xvfb, where there is no sound device.

TEST(ProgramSoundTest, WithoutASoundDeviceTheProgramRunsAndQuitsNormally) {
  REQUIRE_FIRMWARE();
  Xvfb x;
  if (!x.ok()) GTEST_SKIP() << "skipped: " << x.error();
  ZunoUnderX zuno(x);
  const std::string window = zuno.waitForWindow(15);
  ASSERT_FALSE(window.empty()) << zuno.err();
  for (int i = 0; i < 100 && zuno.log().find("CPC: running...") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // F6 has no device to turn on: the program says so and runs on.
  EXPECT_TRUE(x.focus(window));
  EXPECT_TRUE(x.key("F6"));
  // F12 after it: once its picture is said in the log, F6 has been handled.
  EXPECT_TRUE(x.key("F12"));
  for (int i = 0; i < 300 && zuno.log().find("ZUNO: picture saved as") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_NE(zuno.log().find("ZUNO: picture saved as"), std::string::npos) << zuno.log();
  EXPECT_TRUE(zuno.running());
  ASSERT_TRUE(x.closeWindow(window));
  EXPECT_EQ(zuno.waitExit(10), 0) << zuno.err();

  const std::string log = zuno.log();
  // One line says what came of the sound device: here there is none (on a
  // machine with one, it says at what rate it plays).
  const std::size_t missing = countOf(log, "ZUNO: no sound device (");
  const std::size_t found = countOf(log, "ZUNO: sound at ");
  EXPECT_EQ(missing + found, 1u) << log;
  EXPECT_LT(std::min(log.find("ZUNO: no sound device ("), log.find("ZUNO: sound at ")), log.find("CPC: running..."))
      << log;
  EXPECT_NE(log.find("CPC: shutdown\nCPC: total frames "), std::string::npos) << log;
  // The sound libraries' own complaints do not reach the terminal.
  EXPECT_EQ(zuno.err().find("ALSA"), std::string::npos) << zuno.err();
  EXPECT_EQ(zuno.out(), "ZUNO - the CPC emulator\n");
}

}  // namespace
