// The window's sound recorded with Ctrl+F10, through the frame loop on the
// headless host (its fake device at 48 kHz, not the 44.1 kHz zuno-batch
// records at): the file in WAV/, its length against the frames run, its
// spectrum, the silence while the sound is off, the failures said with
// their cause, and a recording still running when the user quits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/loop/frame_loop.h"
#include "sound/sound_helpers.h"
#include "support/test_support.h"

namespace {

constexpr int deviceRate = 48000;
constexpr std::size_t tickFrames = deviceRate / 50;  // one frame's sound at the device's rate

// Runs to the end of the scope in another working directory.
struct WorkingDirectory {
  explicit WorkingDirectory(const std::string& dir) {
    char* here = getcwd(nullptr, 0);
    previous = here;
    free(here);
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  ~WorkingDirectory() { EXPECT_EQ(chdir(previous.c_str()), 0); }
  std::string previous;
};

// The window program's loop with its sound, run from an empty folder.
struct Window {
  explicit Window(const std::string& roms) {
    headless.audioDeviceRate = deviceRate;
    loop.startUp(roms.c_str());
    loop.runner().start();
    loop.runner().startSound({});
  }
  ~Window() {
    if (loop.session().hasMachine()) loop.shutdown();
  }
  // One step as the window runs them (each frame waits for its tick);
  // true when quit was asked.
  bool step() { return loop.runner().step(nullptr, true); }
  void press(PcKey key, bool ctrl = false) {
    if (ctrl) headless.press(PcKey::LeftCtrl);
    headless.tap(key);
    step();  // the press is acted on at this frame's tick
    if (ctrl) headless.press(PcKey::LeftCtrl, false);
  }
  // The one file in WAV/ ("" when there is none or more).
  static std::string recorded() {
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("WAV", error)) files.push_back(entry.path().string());
    return files.size() == 1 ? files[0] : "";
  }

  TempDir work;
  WorkingDirectory here{work.path};
  HeadlessHost headless;
  FrameLoop loop{headless};
};

double peakHz(const std::vector<double>& samples, std::size_t n) {
  const std::vector<double> p = sound::powerSpectrum(samples, n);
  std::size_t best = 1;
  for (std::size_t i = 1; i < p.size(); ++i)
    if (p[i] > p[best]) best = i;
  return double(best) * deviceRate / double(n);
}

TEST(WindowRecording, BasicsToneIsRecordedAtTheDevicesRateThenSilenceWhileTheSoundIsOff) {
  REQUIRE_FIRMWARE();
  Window window(firmwareDir());
  // Period 142: 62,500 / 142 = 440.1 Hz on channel A, for 4 seconds.
  window.loop.commands().typeWhenReady("SOUND 1,142,400,15\n");
  const Psg& psg = window.loop.cpc().psg;
  for (int frame = 0; (psg.registerValue(8) & 0x0F) == 0; ++frame) {
    ASSERT_LT(frame, 50 * 30) << "the tone never started";
    window.step();
  }

  window.press(PcKey::F10, true);
  ASSERT_TRUE(window.loop.sound().recording());
  EXPECT_EQ(window.headless.overlay.rfind("REC WAV  Recording the sound into WAV/zuno-", 0), 0u)
      << window.headless.overlay;
  constexpr int toneFrames = 100, silentFrames = 50;
  for (int f = 1; f < toneFrames; ++f) window.step();
  window.press(PcKey::F6);  // the toneFrames-th frame: the sound off from the next one
  EXPECT_EQ(window.headless.overlay.rfind("REC WAV", 0), 0u) << window.headless.overlay;
  for (int f = 1; f < silentFrames; ++f) window.step();
  window.press(PcKey::F10, true);
  EXPECT_FALSE(window.loop.sound().recording());
  EXPECT_NE(window.headless.overlay.find("Sound recorded into WAV/zuno-"), std::string::npos)
      << window.headless.overlay;
  EXPECT_EQ(window.headless.overlay.find("REC WAV"), std::string::npos);

  const std::string file = Window::recorded();
  ASSERT_FALSE(file.empty()) << "one file in WAV/";
  const std::string name = std::filesystem::path(file).filename().string();
  EXPECT_EQ(name.size(), std::string("zuno-YYYYMMDD-HHMMSS.wav").size()) << name;
  const sound::Recording r = sound::readWav(file, deviceRate);
  // The tone's frames at the rate the device's level asks for (within the
  // rate control's 0.5 %), then a tick's silence for each frame.
  const std::size_t toneLength = r.size() - silentFrames * tickFrames;
  EXPECT_NEAR(double(toneLength), double(toneFrames * tickFrames), toneFrames * tickFrames * 0.006 + tickFrames);
  constexpr std::size_t n = 65536;  // 1.37 s of the tone
  ASSERT_GE(toneLength, n);
  EXPECT_NEAR(peakHz(std::vector<double>(r.left.begin(), r.left.begin() + n), n), 440.1, 1.0);
  EXPECT_GT(sound::rms(std::vector<double>(r.left.begin(), r.left.begin() + n)), 1000.0);
  const std::vector<double> after(r.left.end() - long((silentFrames - 1) * tickFrames), r.left.end());
  EXPECT_EQ(sound::peak(after), 0.0) << "silence while the sound is off";
}

// Blank firmware sets nothing up: the CRTC as the real firmware sets it
// (frames of 312 lines of 64 us) and a tone on the sound chip directly
// (977 Hz on channel A).
void playTone(Cpc& cpc) {
  const uint8_t crtc[] = {63, 40, 46, 0x8E, 38, 0, 25, 30, 0, 7};
  for (uint8_t r = 0; r < sizeof crtc; ++r) {
    cpc.crtc.selectRegister(r);
    cpc.crtc.writeRegister(crtc[r]);
  }
  cpc.psg.writeRegister(0, 64);
  cpc.psg.writeRegister(7, 0x3E);
  cpc.psg.writeRegister(8, 15);
}

TEST(WindowRecording, AFolderThatCannotBeUsedIsSaidWithItsCause) {
  const struct Case {
    const char* what;
    void (*make)();
    const char* said;
  } cases[] = {
      {"WAV is a file", [] { std::ofstream("WAV") << "not a folder"; },
       "Sound not recorded: the folder WAV cannot be used (Not a directory)"},
      {"WAV is a link to nowhere", [] { std::filesystem::create_directory_symlink("gone", "WAV"); },
       "Sound not recorded: cannot create the WAV file 'WAV/zuno-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir roms;
    roms.writeBlankFirmware();
    Window window(roms.path);
    c.make();
    playTone(window.loop.cpc());
    window.step();
    window.press(PcKey::F10, true);
    EXPECT_FALSE(window.loop.sound().recording());
    EXPECT_NE(window.headless.overlay.find(c.said), std::string::npos) << window.headless.overlay;
    window.step();
    EXPECT_EQ(window.headless.overlay.find("REC WAV"), std::string::npos);
  }
}

TEST(WindowRecording, QuittingWhileRecordingLeavesTheWholeRecording) {
  TempDir roms;
  roms.writeBlankFirmware();
  Window window(roms.path);
  playTone(window.loop.cpc());
  window.step();
  window.press(PcKey::F10, true);
  ASSERT_TRUE(window.loop.sound().recording());
  for (int f = 0; f < 25; ++f) window.step();
  window.headless.tap(PcKey::F10);
  int steps = 0;
  while (!window.step()) ASSERT_LT(++steps, 5) << "F10 did not quit";
  const uint64_t frames = window.loop.sound().recordingNow().frames();
  window.loop.shutdown();
  EXPECT_FALSE(window.loop.sound().recording());
  const sound::Recording r = sound::readWav(Window::recorded(), deviceRate);
  EXPECT_EQ(r.size(), frames);
  EXPECT_GT(r.size(), 25 * tickFrames * 0.99);
  EXPECT_GT(sound::rms(r.left), 1000.0);
}

}  // namespace
