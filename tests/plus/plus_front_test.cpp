// The CPC Plus in the window's front end: a cartridge put in with Ctrl+F8
// (the machine built anew from it, a classic model becoming a 6128 Plus),
// the title and the reset keeping it, and the GX4000, which has only its
// joypads: no keyboard, no cassette, no disk drive.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "frontend/loop/frame_loop.h"
#include "frontend/video/screen_text.h"
#include "plus/plus_support.h"
#include "support/test_support.h"

namespace {

// Frames run (and ticks, as the window's loop runs them) until the screen
// shows text; false after 1000 frames.
bool runUntil(FrameLoop& loop, const std::string& text) {
  for (int frame = 0; frame < 1000; ++frame) {
    const bool draw = false;
    loop.runner().step(&draw, true);
    if (screenText(loop.cpc(), loop.renderer().mode).find(text) != std::string::npos) return true;
  }
  return false;
}

class PlusFrontTest : public ::testing::Test {
protected:
  void TearDown() override {
    if (started) loop.shutdown();
  }
  void start(CpcModel model, const std::string& cartridge = "") {
    CpcConfig config;
    config.model = model;
    std::string error;
    if (!cartridge.empty()) {
      ASSERT_TRUE(readCartridge(cartridge, config, error)) << error;
    }
    ASSERT_TRUE(readFirmware(firmwareDir().c_str(), config, error)) << error;
    loop.startUp(std::move(config), firmwareDir(), cartridge);
    loop.runner().start();
    started = true;
  }
  // One tick of the controls with this key pressed, then released.
  void press(PcKey key) {
    headless.press(key);
    loop.runner().tickControls();
    headless.press(key, false);
    loop.runner().tickControls();
  }

  HeadlessHost headless;
  FrameLoop loop{headless};
  bool started = false;
};

TEST_F(PlusFrontTest, ACartridgePutInRebuildsTheMachineAndTheResetKeepsIt) {
  REQUIRE_SYSTEM_CARTRIDGE();
  start(CpcModel::cpc6128);
  TempDir work;
  std::filesystem::copy_file(systemCartridge(), work.file("burnin.cpr"));
  // A bad cartridge is refused with its file and cause; the machine stays.
  work.write("bad.cpr", std::vector<uint8_t>(64, 'x'));
  EXPECT_FALSE(loop.commands().insertAndRun(work.file("bad.cpr")));
  EXPECT_EQ(loop.status().message(), "Cartridge not put in: " + work.file("bad.cpr") +
                                         " cannot be loaded: it is not a CPC Plus cartridge (no RIFF \"AMS!\" header)");
  EXPECT_EQ(loop.cpc().model, CpcModel::cpc6128);

  ASSERT_TRUE(loop.commands().insertAndRun(work.file("burnin.cpr")));
  EXPECT_EQ(loop.cpc().model, CpcModel::cpc6128plus);
  EXPECT_NE(loop.status().message().find("the CPC 6128 has no cartridge port: this is a 6128 Plus now"),
            std::string::npos)
      << loop.status().message();
  loop.runner().tickControls();
  EXPECT_EQ(headless.title.rfind("ZUNO - 6128 Plus - burnin.cpr  A: -  B: -  disk motor off", 0), 0u)
      << headless.title;
  ASSERT_TRUE(runUntil(loop, "f1 Amstrad BASIC")) << screenText(loop.cpc(), loop.renderer().mode);

  // F5 resets the machine it is: the 6128 Plus with its cartridge, back at its menu.
  const Cpc* before = &loop.cpc();
  press(PcKey::F5);
  EXPECT_EQ(&loop.cpc(), before);
  EXPECT_EQ(loop.cpc().model, CpcModel::cpc6128plus);
  EXPECT_EQ(loop.session().cartridgeName(), "burnin.cpr");
  ASSERT_TRUE(runUntil(loop, "f1 Amstrad BASIC"));
}

TEST_F(PlusFrontTest, TheGx4000HasOnlyItsJoypads) {
  REQUIRE_SYSTEM_CARTRIDGE();
  start(CpcModel::gx4000, systemCartridge());
  loop.runner().tickControls();
  EXPECT_EQ(headless.title.rfind("ZUNO - GX4000 - cpcplus.cpr", 0), 0u) << headless.title;
  EXPECT_EQ(headless.title.find("A: "), std::string::npos) << headless.title;

  // A letter, a digit that types and Return do not reach the matrix; the
  // joystick keys (Home: joypad 1's fire 2) and the keys on joypad 2's
  // lines (6: its up, R: its left) do, and so does a gamepad.
  headless.characters[static_cast<int>(PcKey::A)] = U'a';
  headless.characters[static_cast<int>(PcKey::Num6)] = U'6';
  headless.characters[static_cast<int>(PcKey::R)] = U'r';
  for (PcKey key : {PcKey::A, PcKey::Enter, PcKey::Home, PcKey::Num6, PcKey::R}) headless.press(key);
  headless.joysticks.resize(1);
  headless.joysticks[0].buttons = 1u << 1;  // button 1: fire 1
  Keyboard& keys = loop.cpc().keyboard;
  for (int i = 0; i < 4; ++i) loop.input().scan(keys);
  EXPECT_EQ(keys.row(9), 0xFF & ~0x10 & ~0x20) << std::hex << int(keys.row(9));  // fire 2 (Home), fire 1 (button 1)
  EXPECT_EQ(keys.row(6), 0xFF & ~0x01 & ~0x04) << std::hex << int(keys.row(6));  // 6 up, R left
  for (int row : {0, 1, 2, 3, 4, 5, 7, 8}) EXPECT_EQ(keys.row(row), 0xFF) << row;

  // No cassette lines, no disk drive: a tape and a disk are refused, saying why.
  TempDir work;
  std::string message;
  EXPECT_FALSE(loop.session().tape().insert(loop.cpc(), work.file("game.cdt"), true, message));
  EXPECT_EQ(message, work.file("game.cdt") + ": the GX4000 has no cassette lines, so a tape cannot play on it");
  EXPECT_FALSE(loop.session().insertDisk(0, work.file("game.dsk").c_str(), message));
  EXPECT_EQ(message, "the GX4000 has no disk drive");

  // Another cartridge keeps the console; a 6128 Plus has its keyboard back.
  ASSERT_TRUE(loop.commands().insertAndRun(systemCartridge()));
  EXPECT_EQ(loop.cpc().model, CpcModel::gx4000);
  EXPECT_TRUE(loop.input().joypadsOnlyMode());
  std::unique_ptr<Cpc> plus;
  std::string cause;
  plus = loop.session().buildMachine(CpcModel::cpc6128plus, false, cause);
  ASSERT_TRUE(plus) << cause;
  loop.session().replaceMachine(std::move(plus));
  EXPECT_FALSE(loop.input().joypadsOnlyMode());
  EXPECT_EQ(loop.session().cartridgeName(), "cpcplus.cpr");
}

}  // namespace
