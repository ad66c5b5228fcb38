// The tape deck in the window program's frame loop (on the headless host,
// with the real firmware of the CPC 464): the keys, what the title and the
// overlay say, fast loading, the tape heard in the sound, and the recording
// closed at shutdown.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "frontend/host/headless_host.h"
#include "frontend/files/log.h"
#include "frontend/loop/frame_loop.h"
#include "support/test_support.h"
#include "tape/sound_files.h"

namespace {

const std::string tapes = firmwareDir().empty() ? "" : firmwareDir() + "/../tapes/";

std::vector<uint8_t> readBinaryFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TapeFrameLoopTest : public ::testing::Test {
protected:
  void SetUp() override {
    REQUIRE_FIRMWARE();
    CpcConfig config;
    config.model = CpcModel::cpc464;
    std::string error;
    ASSERT_TRUE(readFirmware(firmwareDir().c_str(), config, error)) << error;
    loop.session().tape().recorder() = TapeRecorder(dir.file("TAPE"));
    loop.startUp(config);
    loop.runner().start();
    // BASIC's prompt: the firmware has set up the PPI and the sound chip.
    for (int f = 0; f < 150; ++f) loop.runner().step();
  }
  void TearDown() override {
    if (loop.session().hasMachine()) loop.shutdown();
  }

  // The cassette motor through PPI port C, as the firmware switches it.
  void motor(bool on) { loop.cpc().portOut(0xF600, on ? 0x10 : 0x00); }

  // Runs the loop through `ticks` tick steps, as on a PC that runs ten
  // frames in a tick when the loop does not wait for one. Returns the
  // frames emulated.
  uint32_t runTicks(int ticks) {
    const uint32_t before = loop.runner().pacing().frames();
    const int start = headless.eventPolls;  // one poll per tick step
    int untimed = 0;
    while (headless.eventPolls - start < ticks) {
      const int polls = headless.eventPolls;
      loop.runner().step();
      if (headless.eventPolls != polls) untimed = 0;
      else if (++untimed == 10) headless.tick();
    }
    return loop.runner().pacing().frames() - before;
  }

  // A key combination of the emulator, pressed and let go over two ticks.
  void press(std::initializer_list<PcKey> keys) {
    for (PcKey k : keys) headless.press(k);
    runTicks(1);
    for (PcKey k : keys) headless.press(k, false);
    runTicks(1);
  }

  HeadlessHost headless;
  TempDir dir;
  FrameLoop loop{headless};
};

TEST_F(TapeFrameLoopTest, ALoadRunsFastWhileTheTapeMovesAndNothingIsHeard) {
  std::string message;
  ASSERT_TRUE(loop.session().tape().insert(loop.cpc(), tapes + "hello-2000baud.cdt", true, message)) << message;
  EXPECT_NE(message.find("hello-2000baud.cdt in the deck (CDT"), std::string::npos) << message;
  EXPECT_NE(message.find("PLAY pressed"), std::string::npos) << message;

  // PLAY alone: the tape waits for the motor, at real time.
  EXPECT_EQ(runTicks(20), 20u);
  EXPECT_FALSE(loop.runner().pacing().loadingFast());

  struct Case {
    const char* what;
    bool motorOn, fastTape, sound;
    bool fast;
  };
  const Case cases[] = {
      {"motor on, silent", true, true, false, true},
      {"a sound plays", true, true, true, false},
      {"fast loading off", true, false, false, false},
      {"motor off", false, true, false, false},
  };
  for (const Case& c : cases) {
    loop.runner().pacing().setFastTape(c.fastTape);
    motor(c.motorOn);
    loop.cpc().psg.writeRegister(8, c.sound ? 15 : 0);
    runTicks(2);  // the relay's release, and the tick that decides
    const uint32_t frames = runTicks(20);
    EXPECT_EQ(loop.runner().pacing().loadingFast(), c.fast) << c.what;
    if (c.fast) EXPECT_GE(frames, 150u) << c.what;
    else EXPECT_EQ(frames, 20u) << c.what;
  }
}

TEST_F(TapeFrameLoopTest, TheKeysWorkTheDeckAndTheTitleAndOverlayShowIt) {
  headless.fileAnswers.push_back(tapes + "basic-1000baud.cdt");
  press({PcKey::LeftCtrl, PcKey::F1});
  ASSERT_EQ(headless.fileSelectCalls.size(), 1u);
  EXPECT_NE(headless.fileSelectCalls[0].patterns.find("*.[cC][dD][tT]"), std::string::npos);
  Tape* tape = loop.cpc().tapeDeck.tape();
  ASSERT_NE(tape, nullptr);
  EXPECT_TRUE(loop.cpc().tapeDeck.playPressed());
  EXPECT_EQ(headless.fileSelectCalls[0].title, "Choose a tape");
  // The Ctrl of a combination is kept from the CPC (row 2, bit 7) from the
  // tick it goes down with the F key until it is let go.
  headless.press(PcKey::LeftCtrl);
  headless.press(PcKey::F2);
  for (int t = 0; t < 3; ++t) {
    runTicks(1);
    EXPECT_EQ(loop.cpc().keyboard.row(2) & 0x80, 0x80) << t;
  }
  headless.press(PcKey::F2, false);
  runTicks(1);
  EXPECT_EQ(loop.cpc().keyboard.row(2) & 0x80, 0x80);
  headless.press(PcKey::LeftCtrl, false);
  runTicks(1);
  EXPECT_FALSE(loop.cpc().tapeDeck.playPressed());
  press({PcKey::LeftCtrl, PcKey::F2});
  EXPECT_TRUE(loop.cpc().tapeDeck.playPressed());

  motor(true);
  runTicks(120);  // past the message of the keys
  EXPECT_NE(headless.title.find("tape basic-1000baud.cdt  block "), std::string::npos) << headless.title;
  EXPECT_NE(headless.title.find(" playing"), std::string::npos) << headless.title;
  EXPECT_NE(headless.overlay.find("Tape basic-1000baud.cdt  block"), std::string::npos) << headless.overlay;
  const uint64_t played = loop.cpc().tapeDeck.position();
  EXPECT_GT(played, 1000000u);

  press({PcKey::RightCtrl, PcKey::F2});  // STOP
  EXPECT_FALSE(loop.cpc().tapeDeck.playPressed());
  EXPECT_NE(headless.overlay.find("Tape stopped: basic-1000baud.cdt"), std::string::npos) << headless.overlay;
  runTicks(5);
  EXPECT_NE(headless.title.find(" stopped"), std::string::npos) << headless.title;

  press({PcKey::LeftCtrl, PcKey::F3});  // rewind
  EXPECT_EQ(loop.cpc().tapeDeck.position(), 0u);
  press({PcKey::LeftCtrl, PcKey::F2});  // PLAY
  EXPECT_TRUE(loop.cpc().tapeDeck.playPressed());

  press({PcKey::LeftCtrl, PcKey::F4});  // eject
  EXPECT_EQ(loop.cpc().tapeDeck.tape(), nullptr);
  EXPECT_NE(headless.overlay.find("Tape basic-1000baud.cdt taken out"), std::string::npos) << headless.overlay;
  runTicks(1);
  EXPECT_EQ(headless.title.find("tape"), std::string::npos) << headless.title;

  press({PcKey::LeftCtrl, PcKey::F2});
  EXPECT_NE(headless.overlay.find("No tape in the deck"), std::string::npos) << headless.overlay;

  // Ctrl+F5 switches fast loading for tapes and disks together.
  press({PcKey::LeftCtrl, PcKey::F5});
  EXPECT_FALSE(loop.runner().pacing().fastTape());
  EXPECT_FALSE(loop.runner().pacing().fastDisk());
  press({PcKey::LeftCtrl, PcKey::F5});
  EXPECT_TRUE(loop.runner().pacing().fastTape());
}

// The deck's keys pressed within one tick act in one order, whatever the
// order they went down in: rewind, then PLAY / STOP, then eject. Without a
// tape, PLAY and rewind say so once, and an eject pressed with them adds
// nothing.
TEST_F(TapeFrameLoopTest, TheDecksKeysWithinOneTickActInOneOrder) {
  struct Case {
    const char* what;
    bool tape;                // a tape playing in the deck, moved off its start
    std::vector<PcKey> keys;  // with Ctrl, in the order they go down
    const char* overlay;      // the start of what the overlay says then
    bool tapeAfter, playingAfter, atStartAfter;
  };
  const Case cases[] = {
      {"no tape",
       false,
       {PcKey::F4, PcKey::F2, PcKey::F3},
       "No tape in the deck: Ctrl+F1 chooses one",
       false,
       false,
       false},
      {"rewind, then STOP", true, {PcKey::F2, PcKey::F3}, "Tape stopped: hello-2000baud.cdt", true, false, true},
      {"PLAY, then eject", true, {PcKey::F4, PcKey::F2}, "Tape hello-2000baud.cdt taken out", false, false, false},
  };
  ASSERT_TRUE(Log::open(dir.file("cpc.log").c_str()));
  for (const Case& c : cases) {
    if (c.tape) {
      std::string message;
      ASSERT_TRUE(loop.session().tape().insert(loop.cpc(), tapes + "hello-2000baud.cdt", true, message)) << message;
      motor(true);
      runTicks(10);
      ASSERT_GT(loop.cpc().tapeDeck.position(), 0u) << c.what;
    }
    std::vector<PcKey> keys{PcKey::LeftCtrl};
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    for (PcKey k : keys) headless.press(k);
    runTicks(1);
    EXPECT_EQ(headless.overlay.rfind(c.overlay, 0), 0u) << c.what << ": " << headless.overlay;
    const TapeDeck& deck = loop.cpc().tapeDeck;
    EXPECT_EQ(deck.tape() != nullptr, c.tapeAfter) << c.what;
    if (c.tapeAfter) {
      EXPECT_EQ(deck.playPressed(), c.playingAfter) << c.what;
      EXPECT_EQ(deck.position() == 0, c.atStartAfter) << c.what;
    }
    for (PcKey k : keys) headless.press(k, false);
    runTicks(1);
    if (deck.tape()) loop.session().tape().eject(loop.cpc());
  }
  Log::close();
  std::ifstream in(dir.file("cpc.log"));
  const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::size_t said = 0;
  for (std::size_t at = log.find("No tape in the deck"); at != std::string::npos;
       at = log.find("No tape in the deck", at + 1))
    ++said;
  EXPECT_EQ(said, 1u) << log;
}

TEST_F(TapeFrameLoopTest, ADamagedTapeSaysWhereItStopped) {
  std::vector<uint8_t> bytes = readBinaryFile(tapes + "hello-2000baud.cdt");
  ASSERT_GT(bytes.size(), 200u);
  bytes.resize(bytes.size() - 100);  // cut inside its data block
  dir.write("cut.cdt", bytes);
  // A CSW file whose header says 8 pulses, holding 4.
  const std::vector<TapePulse> four = {{true, 300}, {false, 700}, {true, 1234}, {false, 5000}};
  std::vector<uint8_t> csw = cswFile(four, 44100, 2, false);
  csw[0x1D] = 8;
  dir.write("cut.csw", csw);
  struct Case {
    const char* file;
    const char* damage;
  };
  const Case cases[] = {{"cut.cdt", "block 2 (type 0x11) is cut short"},
                        {"cut.csw", "the CSW file is cut short: its header says 8 pulses and the file holds 4"}};
  ASSERT_TRUE(Log::open(dir.file("cpc.log").c_str()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string message;
    ASSERT_TRUE(loop.session().tape().insert(loop.cpc(), dir.file(c.file), true, message)) << message;
    motor(true);
    for (int t = 0; t < 200 && !loop.cpc().tapeDeck.atEnd(); ++t) runTicks(10);
    runTicks(1);
    EXPECT_NE(headless.overlay.find(std::string("The tape ") + c.file + " stopped at a damaged block: " + c.damage),
              std::string::npos)
        << headless.overlay;
    EXPECT_NE(headless.title.find("stopped at a damaged block"), std::string::npos) << headless.title;
    motor(false);
  }
  Log::close();
  // The log has the damage when the tape goes in, and where it stopped.
  const std::vector<uint8_t> logBytes = readBinaryFile(dir.file("cpc.log"));
  const std::string log(logBytes.begin(), logBytes.end());
  for (const Case& c : cases) {
    EXPECT_NE(log.find(std::string(c.file) + ": " + c.damage), std::string::npos) << log;
    EXPECT_NE(log.find(std::string("The tape ") + c.file + " stopped at a damaged block: " + c.damage),
              std::string::npos)
        << log;
  }
}

TEST_F(TapeFrameLoopTest, TheTapeIsHeardQuietlyAtRealTime) {
  loop.runner().startSound({true, false, 100});
  headless.keepAudio = true;
  loop.runner().pacing().setFastTape(false);
  std::string message;
  ASSERT_TRUE(loop.session().tape().insert(loop.cpc(), tapes + "basic-1000baud.cdt", true, message)) << message;
  motor(true);
  runTicks(100);  // the leader: a tone of about 1 kHz
  ASSERT_GT(headless.keptAudio.size(), 4000u);
  const std::vector<int16_t> last(headless.keptAudio.end() - 4000, headless.keptAudio.end());
  int changes = 0;
  for (std::size_t i = 2; i < last.size(); i += 2) changes += (last[i] > 0) != (last[i - 2] > 0);
  const auto [low, high] = std::minmax_element(last.begin(), last.end());
  // Through the cassette input's coupling the square wave's steps are
  // whole and its flat tops sag a little.
  EXPECT_NEAR(*high, SoundOutput::tapeLevel, SoundOutput::tapeLevel / 5);
  EXPECT_NEAR(*low, -SoundOutput::tapeLevel, SoundOutput::tapeLevel / 5);
  EXPECT_GT(changes, 40);  // 2,000 frames at 44.1 kHz hold some 45 ms of leader

  // Motor off: silence again.
  motor(false);
  headless.keptAudio.clear();
  runTicks(20);
  ASSERT_GT(headless.keptAudio.size(), 1000u);
  EXPECT_TRUE(std::all_of(headless.keptAudio.end() - 1000, headless.keptAudio.end(), [](int16_t v) { return v == 0; }));
}

// The motor started and stopped in the middle of the tape's blocks and
// between them (--no-fast-tape): the tape's level fades in and out, no
// sample steps by more than a small part of a pulse's edge then, and a
// level held between blocks settles to 0 instead of sitting at an offset.
TEST_F(TapeFrameLoopTest, TheTapesLevelFadesAtTheMotorsStartAndStopAndHasNoOffset) {
  loop.runner().startSound({true, false, 100});
  headless.keepAudio = true;
  loop.runner().pacing().setFastTape(false);
  std::string message;
  ASSERT_TRUE(loop.session().tape().insert(loop.cpc(), tapes + "basic-1000baud.cdt", true, message)) << message;
  // The sound chip is silent: all that is heard is the tape.
  auto left = [this](std::size_t from) {
    std::vector<int> l;
    for (std::size_t i = from * 2; i < headless.keptAudio.size(); i += 2) l.push_back(headless.keptAudio[i]);
    return l;
  };
  auto largestStep = [](const std::vector<int>& s, std::size_t from, std::size_t to) {
    int largest = std::abs(s.empty() ? 0 : s[from]);  // from the silence before
    for (std::size_t i = from + 1; i < std::min(to, s.size()); ++i) largest = std::max(largest, std::abs(s[i] - s[i - 1]));
    return largest;
  };
  constexpr std::size_t fiveMs = 220;
  const int bound = SoundOutput::tapeLevel / 2;  // a full edge steps by twice the level
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    const std::size_t start = headless.keptAudio.size() / 2;
    motor(true);
    runTicks(50 + round * 37);  // on for 1 to 4.7 s: the leader, data, the gaps between blocks
    std::vector<int> heard = left(start);
    ASSERT_GT(heard.size(), 4 * fiveMs);
    EXPECT_LE(largestStep(heard, 0, fiveMs), bound) << "a click at the motor's start";
    double sum = 0;
    for (int v : heard) sum += v;
    EXPECT_LT(std::abs(sum / static_cast<double>(heard.size())), 60.0) << "an offset";
    const std::size_t stop = headless.keptAudio.size() / 2;
    const int before = heard.back();
    motor(false);
    runTicks(10);
    heard = left(stop);
    ASSERT_GT(heard.size(), 4 * fiveMs);
    int largest = std::abs(heard[0] - before);
    for (std::size_t i = 1; i < heard.size(); ++i) largest = std::max(largest, std::abs(heard[i] - heard[i - 1]));
    EXPECT_LE(largest, bound) << "a click at the motor's stop";
    EXPECT_EQ(heard.back(), 0);
  }
}

TEST_F(TapeFrameLoopTest, WhatTheCpcRecordsIsWrittenAndClosedAtShutdown) {
  // The motor runs with no tape playing: the write line's edges are a recording.
  motor(true);
  for (int edge = 0; edge < 40; ++edge) {
    loop.cpc().portOut(0xF600, edge % 2 ? 0x10 : 0x30);
    runTicks(1);
  }
  motor(false);
  runTicks(3);
  ASSERT_FALSE(loop.session().tape().recorder().path().empty());
  EXPECT_NE(headless.overlay.find("Recording the tape into "), std::string::npos) << headless.overlay;
  const std::string file = loop.session().tape().recorder().path();
  EXPECT_TRUE(loop.shutdown());
  EXPECT_TRUE(loop.unsavedWork().empty());
  std::string error;
  std::vector<uint8_t> bytes = readBinaryFile(file);
  ASSERT_GT(bytes.size(), 10u) << file;
  EXPECT_NE(openTape(bytes, file, error), nullptr) << error;
}

TEST_F(TapeFrameLoopTest, ARecordingThatCannotBeWrittenIsReportedAtShutdown) {
  dir.write("blocked", {1});
  loop.session().tape().recorder() = TapeRecorder(dir.file("blocked/TAPE"));  // a folder under a file
  motor(true);
  for (int edge = 0; edge < 10; ++edge) {
    loop.cpc().portOut(0xF600, edge % 2 ? 0x10 : 0x30);
    runTicks(1);
  }
  motor(false);
  runTicks(3);
  EXPECT_NE(headless.overlay.find("The tape's recording cannot be written"), std::string::npos) << headless.overlay;
  EXPECT_FALSE(loop.shutdown());
  ASSERT_EQ(loop.unsavedWork().size(), 1u);
  // At quit no motor stop comes again: the recording is lost, with the file and the cause.
  const std::string report = loop.unsavedWork()[0];
  EXPECT_EQ(report.rfind("The tape's recording (1 recording, ", 0), 0u) << report;
  EXPECT_NE(report.find(" is lost: the folder " + dir.file("blocked/TAPE") + " cannot be created: Not a directory"),
            std::string::npos)
      << report;
  EXPECT_EQ(report.find("motor stop"), std::string::npos) << report;
}

}  // namespace

namespace {

// The settings the keys change are kept in the settings file at once, and
// the folder a tape was chosen in is where the next tape dialog starts.
TEST_F(TapeFrameLoopTest, WhatTheKeysChangeIsKeptInTheSettingsFile) {
  const std::string settingsFile = dir.file("config/zuno/zuno.ini");
  loop.commands().useSettings(Settings{}, settingsFile);
  press({PcKey::LeftCtrl, PcKey::F6});  // positional keys
  press({PcKey::LeftCtrl, PcKey::F5});  // fast loading off
  headless.fileAnswers.push_back(tapes + "hello-2000baud.cdt");
  press({PcKey::LeftCtrl, PcKey::F1});
  Settings kept;
  std::vector<std::string> problems;
  ASSERT_TRUE(readSettings(settingsFile, kept, problems));
  EXPECT_TRUE(problems.empty());
  EXPECT_FALSE(kept.typingMode);
  EXPECT_FALSE(kept.fastTape);
  EXPECT_FALSE(kept.fastDisk);
  const std::string folder = std::filesystem::path(tapes + "hello-2000baud.cdt").parent_path().string();
  EXPECT_EQ(kept.lastFolders["tape"], folder);

  // A new session starts its tape dialog there.
  press({PcKey::LeftCtrl, PcKey::F4});  // eject: the next dialog has no tape to start on
  press({PcKey::LeftCtrl, PcKey::F1});  // cancelled
  ASSERT_EQ(headless.fileSelectCalls.size(), 2u);
  EXPECT_EQ(headless.fileSelectCalls[1].path, folder + "/");
}

}  // namespace

namespace {

// A tape that moves for minutes sets a new overlay every second; the host
// keeps only the one shown, so what it holds does not grow with the run.
TEST_F(TapeFrameLoopTest, ALongTapeRunKeepsTheHostsMemoryFlat) {
  std::string message;
  ASSERT_TRUE(loop.session().tape().insert(loop.cpc(), tapes + "cpcrogue.cdt", true, message)) << message;
  motor(true);
  runTicks(50);
  ASSERT_NE(headless.overlay.find("Tape cpcrogue.cdt"), std::string::npos) << headless.overlay;
  const std::size_t changesBefore = headless.overlayChanges;
  const std::size_t heldBefore = headless.memoryHeld();
  runTicks(300);
  EXPECT_GE(headless.overlayChanges - changesBefore, 20u) << "the tape's time went on being shown";
  // A text of another length may take another allocation; nothing more.
  EXPECT_LE(headless.memoryHeld(), heldBefore + 128);
}

}  // namespace
