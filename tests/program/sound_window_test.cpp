// The window program's sound where the display has no sound device.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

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

// A PulseAudio server of the test's own with one null sink ("zuno", 44.1
// kHz stereo): what the window program plays there can be recorded from the
// sink's monitor with parec. PULSE_SERVER points the programs at it.
class NullSoundDevice {
public:
  NullSoundDevice() {
    if (std::system("command -v pulseaudio >/dev/null 2>&1 && command -v parec >/dev/null 2>&1") != 0) {
      error = "pulseaudio or parec is not installed";
      return;
    }
    const std::string socket = dir.file("native");
    pid = fork();
    if (pid == 0) {
      setenv("XDG_RUNTIME_DIR", dir.path.c_str(), 1);
      setenv("HOME", dir.path.c_str(), 1);
      const std::string sink = "module-null-sink sink_name=zuno rate=44100 channels=2";
      const std::string native = "module-native-protocol-unix auth-anonymous=1 socket=" + socket;
      execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--disallow-exit", "--log-target=stderr", "-L", sink.c_str(), "-L", native.c_str(), nullptr);
      _exit(127);
    }
    struct stat info {};
    for (int i = 0; i < 200 && stat(socket.c_str(), &info) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (stat(socket.c_str(), &info) != 0) {
      error = "the sound server did not start";
      return;
    }
    server = "unix:" + socket;
    setenv("PULSE_SERVER", server.c_str(), 1);
  }
  ~NullSoundDevice() {
    unsetenv("PULSE_SERVER");
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  bool ok() const { return error.empty(); }

  // Records the sink's monitor until `seconds` of sound have come, as
  // 16-bit stereo frames.
  std::vector<int16_t> record(double seconds) const {
    std::vector<int16_t> samples;
    const std::string command = "parec -d zuno.monitor --raw --format=s16le --rate=44100 --channels=2";
    std::FILE* in = popen(command.c_str(), "r");
    if (!in) return samples;
    const std::size_t wanted = static_cast<std::size_t>(seconds * 44100) * 2;
    int16_t block[4096];
    while (samples.size() < wanted) {
      const std::size_t n = std::fread(block, sizeof block[0], 4096, in);
      if (n == 0) break;
      samples.insert(samples.end(), block, block + n);
    }
    pclose(in);
    return samples;
  }

  std::string error;

private:
  TempDir dir;
  pid_t pid = -1;
  std::string server;
};

// What the window program plays reaches the device whole: a steady tone
// from SOUND has no sample that drops to 0 between two of the same sign
// (Allegro's mixer, resampling a stream that needs none, put one there
// every 1,024 samples: a click 43 times a second).
TEST(ProgramSoundTest, AToneReachesTheSoundDeviceWithoutClicks) {
  REQUIRE_FIRMWARE();
  NullSoundDevice device;
  if (!device.ok()) GTEST_SKIP() << "skipped: " << device.error;
  Xvfb x;
  if (!x.ok()) GTEST_SKIP() << "skipped: " << x.error();
  ZunoUnderX zuno(x);
  const std::string window = zuno.waitForWindow(15);
  ASSERT_FALSE(window.empty()) << zuno.err();
  ASSERT_TRUE(x.waitForBasic(window));
  if (zuno.log().find("ZUNO: sound at ") == std::string::npos)
    GTEST_SKIP() << "skipped: the program found no sound device\n" << zuno.log();
  ASSERT_TRUE(x.focus(window));
  ASSERT_TRUE(x.type("sound 1,284,300,15\n"));  // 220 Hz on channel A for 3 s
  const std::vector<int16_t> samples = device.record(4);
  ASSERT_TRUE(x.key("F10"));
  EXPECT_EQ(zuno.waitExit(30), 0) << zuno.err();

  // The left channel (channel A) while the tone plays loud.
  std::vector<int16_t> left;
  for (std::size_t i = 0; i + 1 < samples.size(); i += 2) left.push_back(samples[i]);
  int loud = 0, clicks = 0;
  for (std::size_t i = 1; i + 1 < left.size(); ++i) {
    const int before = left[i - 1], after = left[i + 1];
    if (std::abs(before) < 1000 || std::abs(after) < 1000 || (before > 0) != (after > 0)) continue;
    ++loud;
    if (std::abs(left[i]) < std::min(std::abs(before), std::abs(after)) / 4) ++clicks;
  }
  EXPECT_GT(loud, 44100) << "the tone was not heard";
  EXPECT_EQ(clicks, 0) << "samples that dropped out of a steady tone";
}

}  // namespace
