// Input recordings in the window under Xvfb: Shift+F11 records the machine
// as it stands into REC/, zuno-batch replays that recording to the same
// screen, and zuno --replay plays it back in the window until it gives the
// keyboard back.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "support/test_support.h"
#include "support/xvfb.h"

namespace {

// Shift held, then F11 pressed and let go.
bool shiftF11(const Xvfb& x) {
  if (!x.keyDown("Shift_L")) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const bool pressed = x.key("F11");
  return x.keyUp("Shift_L") && pressed;
}

bool waitFor(double seconds, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

std::string recordingIn(const std::string& folder) {
  if (!std::filesystem::is_directory(folder)) return "";
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".zrec") return entry.path().string();
  return "";
}

TEST(RecordingWindow, ShiftF11RecordsIntoRecAndBothProgramsReplayIt) {
  REQUIRE_FIRMWARE();
  Xvfb x;
  if (!x.ok()) GTEST_SKIP() << "skipped: " << x.error();
  std::string recording;
  TempDir keep;
  {
    ZunoUnderX zuno(x);
    const std::string w = zuno.waitForWindow(10);
    ASSERT_FALSE(w.empty()) << zuno.err();
    ASSERT_TRUE(x.waitForBasic(w));
    ASSERT_TRUE(x.focus(w));
    // The first keys after the window opens can be lost on the way in
    // under Xvfb: pressed again until the log says the recording started.
    bool started = false;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
      ASSERT_TRUE(shiftF11(x));
      started = waitFor(3, [&] { return zuno.log().find("ZUNO: Recording input into REC/") != std::string::npos; });
    }
    ASSERT_TRUE(started) << zuno.log();
    ASSERT_TRUE(x.type("print 6*7"));
    ASSERT_TRUE(x.key("Return"));
    // The keys reached the CPC once the 42 is on the screen: zuno-batch
    // draws the same line at the end of the replay.
    ASSERT_TRUE(shiftF11(x));
    ASSERT_TRUE(waitFor(10, [&] { return zuno.log().find("ZUNO: Input recording saved to") != std::string::npos; }))
        << zuno.log();
    recording = recordingIn(zuno.workDir() + "/REC");
    ASSERT_FALSE(recording.empty()) << "no .zrec file in REC/";
    std::filesystem::copy_file(recording, keep.file("window.zrec"));
    ASSERT_TRUE(x.key("F10"));
    EXPECT_EQ(zuno.waitExit(10), 0);
  }

  const CommandResult replayed =
      runProgram({batchProgram(), "--roms", firmwareDir(), "--replay", keep.file("window.zrec"), "--until-end",
                  "--expect", "print 6*7", "--expect", "42"});
  EXPECT_EQ(replayed.status, 0) << replayed.out << replayed.err;

  ZunoUnderX player(x, {"--replay", keep.file("window.zrec")});
  const std::string w = player.waitForWindow(10);
  ASSERT_FALSE(w.empty()) << player.err();
  ASSERT_TRUE(x.focus(w));
  EXPECT_TRUE(waitFor(60, [&] { return player.log().find("ended at frame") != std::string::npos; })) << player.log();
  EXPECT_EQ(player.log().find("left the recording"), std::string::npos) << player.log();
  ASSERT_TRUE(x.key("F10"));
  EXPECT_EQ(player.waitExit(10), 0);
}

}  // namespace
