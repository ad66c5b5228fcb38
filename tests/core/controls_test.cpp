// The emulator's controls, tick by tick: function keys, mouse buttons, the
// disk dialog and the window title.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "frontend/loop/frame_loop.h"
#include "frontend/media/disk_files.h"
#include "support/test_support.h"
#include "support/image.h"

namespace {

struct Tick {
  std::vector<PcKey> keys;
  int mouse = 0;
  bool close = false;
};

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

// A standard DSK image with one track of one 512-byte sector.
std::vector<uint8_t> smallDisk() {
  std::vector<uint8_t> image(0x100 + 0x300, 0);
  const std::string id = "MV - CPCEMU Disk-File\r\nDisk-Info\r\n";
  std::copy(id.begin(), id.end(), image.begin());
  image[0x30] = 1;     // cylinders
  image[0x31] = 1;     // sides
  image[0x32] = 0x00;  // track size 0x300
  image[0x33] = 0x03;
  const std::string track = "Track-Info\r\n";
  std::copy(track.begin(), track.end(), image.begin() + 0x100);
  image[0x100 + 0x14] = 2;  // 512-byte sectors
  image[0x100 + 0x15] = 1;  // one sector
  image[0x100 + 0x18 + 2] = 0xC1;
  image[0x100 + 0x18 + 3] = 2;
  return image;
}

// A DSK file into a drive as the front end puts it there.
bool insertDisk(DiskDrive& drive, const std::string& path) {
  std::string cause;
  return insertDiskFile(drive, path.c_str(), cause);
}

class ControlsTest : public ::testing::Test {
protected:
  void SetUp() override {
    roms.writeBlankFirmware();
    frameLoop.startUp(roms.path.c_str());
    tickCount = 0;
  }
  void TearDown() override { frameLoop.shutdown(); }

  Cpc& cpc() { return frameLoop.cpc(); }

  // The controls as they are at start-up.
  void resetControls() {
    frameLoop.runner().pacing().defaults();
    frameLoop.runner().pacing().start();
    frameLoop.input().forget();
    headless.releaseAll();
    headless.mouse = 0;
    frameLoop.input().take();
  }

  // Runs one tick with exactly these keys and buttons held, and tells what
  // happened: A / B a disk dialog, R reset, Q quit, L the speed limiter
  // switched, S the scan-line look switched, D the draw rule switched, P pause
  // switched, + / - frame skip changed; "." for nothing.
  std::string tick(const Tick& t) {
    // Keys let go, then the modifiers pressed before the keys they go with.
    for (int k = 1; k < pcKeyCount; ++k)
      if (std::find(t.keys.begin(), t.keys.end(), static_cast<PcKey>(k)) == t.keys.end())
        headless.press(static_cast<PcKey>(k), false);
    for (bool modifiers : {true, false})
      for (PcKey k : t.keys)
        if ((k == PcKey::LeftAlt || k == PcKey::LeftShift || k == PcKey::LeftCtrl) == modifiers) headless.press(k);
    headless.mouse = t.mouse;
    headless.closeButton = t.close;
    cpc().memory.ramConfig = 5;  // a reset puts it back to 0
    const Pacing before = frameLoop.runner().pacing();
    const bool scanlinesBefore = renderer.scanlines;
    const std::size_t dialogsBefore = headless.fileSelectCalls.size();
    ++tickCount;

    const bool quit = frameLoop.runner().tickControls();

    std::string events;
    for (std::size_t i = dialogsBefore; i < headless.fileSelectCalls.size(); ++i)
      events += headless.fileSelectCalls[i].title.back();
    if (cpc().memory.ramConfig == 0) events += 'R';
    if (quit) events += 'Q';
    if (frameLoop.runner().pacing().limitSpeed() != before.limitSpeed()) events += 'L';
    if (renderer.scanlines != scanlinesBefore) events += 'S';
    if (frameLoop.runner().pacing().syncDraw() != before.syncDraw()) events += 'D';
    if (frameLoop.runner().pacing().paused() != before.paused()) events += 'P';
    if (frameLoop.runner().pacing().frameSkip() != before.frameSkip())
      events += frameLoop.runner().pacing().frameSkip() == static_cast<uint8_t>(before.frameSkip() + 1) ? '+' : '-';
    return events.empty() ? "." : events;
  }

  std::string run(const std::vector<Tick>& ticks) {
    std::string all;
    for (const Tick& t : ticks) all += (all.empty() ? "" : " ") + tick(t);
    return all;
  }

  HeadlessHost headless;
  TempDir roms;
  FrameLoop frameLoop{headless};
  Renderer& renderer = frameLoop.renderer();
};

TEST_F(ControlsTest, KeysActOncePerPressInTheirOrder) {
  using K = PcKey;
  struct Case {
    const char* what;
    std::vector<Tick> ticks;
    const char* events;
  };
  const Case cases[] = {
      {"held key acts once, again after being seen up", {{{K::F3}}, {{K::F3}}, {{K::F3}}, {}, {{K::F3}}}, "L . . . L"},
      {"F1 and F2 together open drive B only", {{{K::F1, K::F2}}}, "B"},
      {"F1 with left Alt opens nothing, not even while F1 stays down",
       {{{K::F1, K::LeftAlt}}, {{K::F1}}, {}, {{K::F2, K::LeftAlt}}, {{K::F1}}},
       ". . . . A"},
      {"F5 and F10 together reset, then quit", {{{K::F5, K::F10}}}, "RQ"},
      {"quit skips the later controls", {{{K::PrintScreen, K::PadPlus, K::F10}}}, "Q"},
      {"the window's close button quits", {{{}, 0, true}}, "Q"},
      {"Print Screen switches the draw rule", {{{K::PrintScreen}}, {}, {{K::PrintScreen}}}, "D . D"},
      {"keypad minus at 0 stays 0",
       {{{K::PadMinus}}, {{K::PadPlus}}, {}, {{K::PadMinus}}, {}, {{K::PadMinus}}},
       ". + . - . ."},
      {"Pause flips once per press, whatever the release",
       {{{K::Pause}}, {}, {}, {{K::Pause}}, {{K::Pause}}},
       "P . . P ."},
      {"controls work while paused", {{{K::Pause}}, {{K::F5}}, {{K::F3}}, {{K::F10}}}, "P R L Q"},
      {"a button held through the dialog opens it again only after a release",
       {{{}, 1}, {{}, 1}, {}, {{}, 1}},
       "A . . A"},
      {"the right button opens drive B; both buttons open B", {{{}, 2}, {}, {{}, 3}}, "B . B"},
      {"buttons with left Alt open nothing", {{{K::LeftAlt}, 3}}, "."},
      {"F4 switches the scan-line look", {{{K::F4}}, {}, {{K::F4}}}, "S . S"},
      {"a key down at the first tick acts at once", {{{K::F4, K::F3}}}, "LS"},
  };
  for (const Case& c : cases) {
    resetControls();
    EXPECT_EQ(run(c.ticks), c.events) << c.what;
  }
}

TEST_F(ControlsTest, FrameSkipWrapsAfter256KeypadPlusPresses) {
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(tick({{PcKey::PadPlus}}), "+") << i;
    tick({});
    if (i == 254) {
      EXPECT_EQ(frameLoop.runner().pacing().frameSkip(), 255);
    }
  }
  EXPECT_EQ(frameLoop.runner().pacing().frameSkip(), 0);
}

TEST_F(ControlsTest, QuitStoresTheTickCount) {
  tickCount = 1234;
  frameLoop.runner().tickControls();  // nothing held
  EXPECT_EQ(frameLoop.runner().pacing().ticksAtQuit(), 0u);
  headless.press(PcKey::F10);
  EXPECT_TRUE(frameLoop.runner().tickControls());
  EXPECT_EQ(frameLoop.runner().pacing().ticksAtQuit(), 1234u);
}

TEST_F(ControlsTest, DialogStartsInTheDiskFolderAndCancelLeavesTheDrive) {
  TempDir work;
  std::filesystem::create_directory(work.file("DSK"));
  WorkingDirectory cd(work.path);
  tick({{PcKey::F2}});
  ASSERT_EQ(headless.fileSelectCalls.size(), 1u);
  const auto& call = headless.fileSelectCalls[0];
  EXPECT_EQ(call.title, "Select disk for drive B");
  EXPECT_EQ(call.path, "DSK/");
  // Every spelling of the extension shows: the desktop's filters tell the
  // letter case apart; ZIP archives holding a disk show too. (The pointer
  // is free: the dialog is the desktop's.)
  EXPECT_EQ(call.patterns, "*.[dD][sS][kK];*.[zZ][iI][pP]");
  EXPECT_TRUE(headless.alertCalls.empty());
  EXPECT_EQ(cpc().drives[1].fileName(), nullptr);
}

TEST_F(ControlsTest, WithoutADiskFolderTheDialogStartsInTheWorkingDirectory) {
  TempDir work;
  WorkingDirectory cd(work.path);
  tick({{PcKey::F1}});
  ASSERT_EQ(headless.fileSelectCalls.size(), 1u);
  EXPECT_EQ(headless.fileSelectCalls[0].path, "");
}

TEST_F(ControlsTest, BadFileOffersRetryAndCancel) {
  TempDir work;
  work.write("good.dsk", smallDisk());
  work.write("bad.dsk", std::vector<uint8_t>(600, 0x42));
  const std::string bad = work.file("bad.dsk"), good = work.file("good.dsk");

  // Bad file, Retry, good file: the second selector starts from the name
  // that failed.
  headless.fileAnswers = {bad, good};
  headless.alertAnswers = {1};
  tick({{PcKey::F1}});
  ASSERT_EQ(headless.fileSelectCalls.size(), 2u);
  EXPECT_EQ(headless.fileSelectCalls[0].title, "Select disk for drive A");
  EXPECT_EQ(headless.fileSelectCalls[1].path, bad);
  ASSERT_EQ(headless.alertCalls.size(), 1u);
  const auto& alert = headless.alertCalls[0];
  EXPECT_EQ(alert.line1, "Bad file or disk error :");
  EXPECT_EQ(alert.line2, bad);
  EXPECT_EQ(alert.line3.rfind("not a disk image", 0), 0u) << alert.line3;  // the cause
  EXPECT_EQ(alert.button1, "&Retry");
  EXPECT_EQ(alert.button2, "&Cancel");
  EXPECT_EQ(alert.key1, 'R');
  EXPECT_EQ(alert.key2, 'C');
  ASSERT_NE(cpc().drives[0].fileName(), nullptr);
  EXPECT_EQ(std::string(cpc().drives[0].fileName()), good);

  // Bad file, Cancel: back to the emulation after one selector.
  headless.fileSelectCalls.clear();
  headless.alertCalls.clear();
  headless.fileAnswers = {bad, good};
  headless.alertAnswers = {2};
  tick({});
  tick({{PcKey::F2}});
  EXPECT_EQ(headless.fileSelectCalls.size(), 1u);
  EXPECT_EQ(headless.alertCalls.size(), 1u);
  EXPECT_EQ(headless.fileAnswers.size(), 1u);
}

// A 464 has no disk controller of its own: a disk chosen with F1 first asks
// whether to fit the DDI-1 interface, which resets the CPC.
TEST_F(ControlsTest, OnA464TheDiskDialogOffersTheDiskInterface) {
  roms.write("cpc464.rom", std::vector<uint8_t>(32768, 0));
  std::string cause;
  std::unique_ptr<Cpc> bare = frameLoop.session().buildMachine(CpcModel::cpc464, false, cause);
  ASSERT_TRUE(bare) << cause;
  frameLoop.session().replaceMachine(std::move(bare));
  TempDir work;
  work.write("good.dsk", smallDisk());

  // Cancel: nothing fitted, nothing inserted.
  headless.fileAnswers = {work.file("good.dsk")};
  headless.alertAnswers = {2};
  tick({{PcKey::F1}});
  ASSERT_EQ(headless.alertCalls.size(), 1u);
  EXPECT_EQ(headless.alertCalls[0].line1, "The CPC 464 has no disk drive of its own.");
  EXPECT_EQ(headless.alertCalls[0].button1, "&Fit and reset");
  EXPECT_FALSE(cpc().diskInterface);
  EXPECT_FALSE(cpc().drives[0].loaded);

  // Fit and reset: the interface is there, the CPC reset, the disk in.
  cpc().z80.PC = 0x1234;
  headless.fileAnswers = {work.file("good.dsk")};
  headless.alertAnswers = {1};
  tick({});
  tick({{PcKey::F1}});
  EXPECT_TRUE(cpc().ddi1);
  EXPECT_TRUE(cpc().diskInterface);
  EXPECT_EQ(cpc().model, CpcModel::cpc464);
  EXPECT_EQ(cpc().z80.PC, 0);
  EXPECT_TRUE(cpc().drives[0].loaded);
  EXPECT_TRUE(cpc().memory.romPresent[7]);
  // Once fitted, the dialog asks no more.
  headless.alertCalls.clear();
  headless.fileAnswers = {work.file("good.dsk")};
  tick({});
  tick({{PcKey::F2}});
  EXPECT_TRUE(headless.alertCalls.empty());
  EXPECT_TRUE(cpc().drives[1].loaded);
}

// F8's dialog starts on the snapshot saved or loaded last, else on the
// newest in SNA/ (not the first by name, which is the oldest): Return then
// loads the state the user most likely wants.
TEST_F(ControlsTest, SnapshotDialogStartsOnTheNewestSnapshot) {
  TempDir work;
  WorkingDirectory in(work.path);
  std::filesystem::create_directory("SNA");
  const auto now = std::filesystem::file_time_type::clock::now();
  struct File {
    const char* name;
    int minutesAgo;
  };
  for (const File f : {File{"SNA/a-newest.sna", 1}, File{"SNA/b-oldest.sna", 60}, File{"SNA/c-middle.SNA", 30}}) {
    std::ofstream(f.name) << "MV - SNA";
    std::filesystem::last_write_time(f.name, now - std::chrono::minutes(f.minutesAgo));
  }
  tick({{PcKey::F8}});  // the dialog is cancelled
  ASSERT_EQ(headless.fileSelectCalls.size(), 1u);
  EXPECT_EQ(headless.fileSelectCalls[0].path, "SNA/a-newest.sna");
  // F7 saves a snapshot: the next F8 starts on it.
  tick({});
  tick({{PcKey::F7}});
  ASSERT_EQ(headless.overlay.rfind("Snapshot saved as SNA/zuno-", 0), 0u) << headless.overlay;
  const std::string saved = headless.overlay.substr(std::string("Snapshot saved as ").size());
  std::filesystem::last_write_time(saved, now - std::chrono::minutes(90));  // older than the rest
  tick({});
  tick({{PcKey::F8}});
  ASSERT_EQ(headless.fileSelectCalls.size(), 2u);
  EXPECT_EQ(headless.fileSelectCalls[1].path, saved);
}

TEST_F(ControlsTest, AnOverlongDiskNameReachesTheDialogWhole) {
  const std::string longName = "/nonexistent/" + std::string(1500, 'x') + ".dsk";
  EXPECT_FALSE(insertDisk(cpc().drives[0], longName));
  tick({{PcKey::F1}});
  ASSERT_EQ(headless.fileSelectCalls.size(), 1u);
  EXPECT_EQ(headless.fileSelectCalls[0].path, longName);
}

TEST_F(ControlsTest, TitleShowsTheDisksAndTheMotorAndChangesOnlyWithThem) {
  TempDir work;
  work.write("boulder.dsk", smallDisk());
  tick({});
  EXPECT_EQ(headless.title, "ZUNO - CPC 6128  A: -  B: -  disk motor off");
  ASSERT_TRUE(insertDisk(cpc().drives[1], work.file("boulder.dsk")));
  cpc().fdc.setSpinning(true);
  tick({});
  EXPECT_EQ(headless.title, "ZUNO - CPC 6128  A: -  B: boulder.dsk  disk motor on");
  headless.title = "unchanged";
  tick({});
  EXPECT_EQ(headless.title, "unchanged");
  cpc().fdc.setSpinning(false);
  tick({});
  EXPECT_EQ(headless.title, "ZUNO - CPC 6128  A: -  B: boulder.dsk  disk motor off");
  // A rejected disk leaves the drive empty.
  work.write("bad.dsk", std::vector<uint8_t>(600, 0));
  EXPECT_FALSE(insertDisk(cpc().drives[1], work.file("bad.dsk")));
  tick({});
  EXPECT_EQ(headless.title, "ZUNO - CPC 6128  A: -  B: -  disk motor off");
}

// What the user pressed to answer a dialog (Esc to cancel it, Return to
// confirm it) is still down when it closes: the CPC must never see it,
// nor the controls, until it has been released.
TEST_F(ControlsTest, KeysDownWhenADialogClosesReachNeitherTheCpcNorTheControls) {
  TempDir work;
  work.write("bad.dsk", std::vector<uint8_t>(600, 0x42));
  Keyboard& keyboard = cpc().keyboard;
  auto escHeld = [&] { return (keyboard.row(8) & 0x04) == 0; };
  auto returnHeld = [&] { return (keyboard.row(2) & 0x04) == 0; };

  struct Case {
    const char* what;
    std::vector<std::optional<std::string>> files;
    std::vector<int> alerts;
  };
  const Case cases[] = {
      {"the file dialog cancelled", {std::nullopt}, {}},
      {"a bad file, then the alert cancelled", {work.file("bad.dsk")}, {2}},
  };
  for (const Case& c : cases) {
    headless.releaseAll();
    headless.mouse = 0;
    frameLoop.runner().tickStep();
    headless.fileAnswers.assign(c.files.begin(), c.files.end());
    headless.alertAnswers.assign(c.alerts.begin(), c.alerts.end());
    headless.duringDialog = [](HeadlessHost& h) {
      h.press(PcKey::Esc);
      h.press(PcKey::Enter);
      h.press(PcKey::F5);
      h.mouse = 1;
    };
    headless.press(PcKey::F1);
    cpc().memory.ramConfig = 5;     // a reset puts it back to 0
    frameLoop.runner().tickStep();  // the dialog opens and closes
    headless.duringDialog = nullptr;
    headless.press(PcKey::F1, false);
    const std::size_t dialogs = headless.fileSelectCalls.size();
    for (int t = 0; t < 3; ++t) {
      frameLoop.runner().tickStep();
      EXPECT_FALSE(escHeld()) << c.what;
      EXPECT_FALSE(returnHeld()) << c.what;
    }
    EXPECT_EQ(cpc().memory.ramConfig, 5) << c.what << ": F5 reset the machine";
    EXPECT_EQ(headless.fileSelectCalls.size(), dialogs) << c.what << ": the held button opened a dialog";
    // Released and pressed again, Esc counts; Return, still held, does not.
    headless.press(PcKey::Esc, false);
    frameLoop.runner().tickStep();
    headless.press(PcKey::Esc);
    frameLoop.runner().tickStep();
    EXPECT_TRUE(escHeld()) << c.what;
    EXPECT_FALSE(returnHeld()) << c.what;
  }
}

TEST_F(ControlsTest, OverlaySaysEachChangeForTwoSecondsAndPausedSteadily) {
  using K = PcKey;
  struct Case {
    PcKey key;
    const char* overlay;
  };
  const Case cases[] = {
      {K::F3, "Speed limit off"},
      {K::F3, "Speed limit on"},
      {K::F4, "Scan lines off"},
      {K::F4, "Scan lines on"},
      {K::PadPlus, "Frame skip 1"},
      {K::PadPlus, "Frame skip 2"},
      {K::PadMinus, "Frame skip 1"},
      {K::F5, "Reset"},
      {K::PrintScreen, "Draw one frame in 50"},
      {K::PrintScreen, "Draw every tick"},
      {K::Pause, "Paused"},
      {K::Pause, "Running"},
  };
  for (const Case& c : cases) {
    tick({{c.key}});
    EXPECT_EQ(headless.overlay, c.overlay) << pcKeyName(c.key);
    tick({});
  }
  // About two seconds, then nothing.
  for (int t = 2; t < StatusDisplay::messageTicks; ++t) tick({});
  EXPECT_EQ(headless.overlay, "Running");
  tick({});
  EXPECT_EQ(headless.overlay, "");
  // While paused "Paused" stays, and comes back after any other message.
  tick({{PcKey::Pause}});
  tick({{PcKey::F3}});
  EXPECT_EQ(headless.overlay, "Speed limit off");
  for (int t = 0; t < 3 * StatusDisplay::messageTicks; ++t) tick({});
  EXPECT_EQ(headless.overlay, "Paused");
  // The host is told only of changes.
  const std::size_t calls = headless.overlayChanges;
  tick({});
  EXPECT_EQ(headless.overlayChanges, calls);
}

TEST_F(ControlsTest, AnInsertedDiskIsSaidOverThePicture) {
  TempDir work;
  work.write("boulder.dsk", smallDisk());
  std::string cause;
  ASSERT_TRUE(frameLoop.session().insertDisk(1, work.file("boulder.dsk").c_str(), cause)) << cause;
  tick({});
  EXPECT_EQ(headless.overlay, "Disk B: boulder.dsk");
}

TEST_F(ControlsTest, TitleAddsTheSpeedOnceASecond) {
  // 50 frames in 50 ticks is real time; 25 in the next 50 half of it.
  for (int t = 0; t < 49; ++t) {
    frameLoop.runner().pacing().countFrame();
    tick({});
  }
  EXPECT_EQ(headless.title, "ZUNO - CPC 6128  A: -  B: -  disk motor off");
  frameLoop.runner().pacing().countFrame();
  tick({});
  EXPECT_EQ(headless.title, "ZUNO - CPC 6128  A: -  B: -  disk motor off  speed 100%");
  for (int t = 0; t < 50; ++t) {
    if (t % 2) frameLoop.runner().pacing().countFrame();
    tick({});
  }
  EXPECT_EQ(headless.title, "ZUNO - CPC 6128  A: -  B: -  disk motor off  speed 50%");
}

TEST_F(ControlsTest, F12SavesThePictureUnderANewNameAndF11SwitchesFullScreen) {
  TempDir work;
  WorkingDirectory cd(work.path);
  work.write("zuno-0001.png", {'k', 'e', 'e', 'p'});
  headless.frame.assign(headless.frame.size(), 20);  // black
  headless.frame[0] = 11;                            // one bright white pixel
  tick({{PcKey::F12}});
  EXPECT_EQ(headless.overlay, "Saved zuno-0002.png");
  const Image saved = readPng(work.file("zuno-0002.png"));
  ASSERT_EQ(saved.width, 800);
  ASSERT_EQ(saved.height, 600);
  EXPECT_EQ(saved.pixel(0, 0), 0xFFFFFFu);
  EXPECT_EQ(saved.pixel(1, 0), 0x000000u);
  std::ifstream kept(work.file("zuno-0001.png"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
  // Nothing is left behind but the two pictures.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(work.path), {}), 2);

  EXPECT_FALSE(headless.fullScreen);
  tick({{PcKey::F11}});
  EXPECT_TRUE(headless.fullScreen);
  tick({});
  tick({{PcKey::F11}});
  EXPECT_FALSE(headless.fullScreen);
}

TEST_F(ControlsTest, APictureThatCannotBeSavedSaysWhy) {
  TempDir work;
  std::filesystem::create_directory(work.file("locked"));
  WorkingDirectory cd(work.file("locked"));
  std::filesystem::remove(work.file("locked"));  // the working directory is gone
  tick({{PcKey::F12}});
  EXPECT_EQ(headless.overlay.rfind("Picture not saved: ", 0), 0u) << headless.overlay;
}

}  // namespace
