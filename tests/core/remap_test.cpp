// The settings file's [keys] and [joystick] sections: the lines read and
// checked (a table of good and bad lines with what each error says), kept
// when the file is written again, and the remapped keys and buttons in the
// CPC's keyboard matrix in both keyboard modes.
#include <gtest/gtest.h>

#include <fstream>

#include "app/window/options.h"
#include "frontend/controls/key_map.h"
#include "frontend/files/settings_file.h"
#include "frontend/loop/frame_loop.h"
#include "support/test_support.h"

namespace {

void put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(RemapTest, EachLineIsCheckedAndAWrongOneNamesTheFileTheLineAndTheCause) {
  TempDir dir;
  const std::string file = dir.file("zuno.ini");
  struct Case {
    const char* line;  // in the section given
    const char* section;
    const char* error;  // "" for a good line
  };
  const Case cases[] = {
      {"RightAlt = COPY", "keys", ""},
      {"menu = clr", "keys", ""},
      {"Pad5 = JOY0FIRE1", "keys", ""},
      {"Q = ;", "keys", ""},
      {"RightAltt = COPY", "keys", "\"RightAltt\" is not a PC key ZUNO knows"},
      {"RightWin = COPPY", "keys", "\"COPPY\" is not a CPC key"},
      {"F5 = SPACE", "keys", "F5 is one of the emulator's own keys and cannot be remapped"},
      {"button3 = SPACE", "joystick", ""},
      {"button0 = RETURN", "joystick", ""},
      {"button32 = SPACE", "joystick", "\"button32\" is not a gamepad button (button0 to button31)"},
      {"trigger = SPACE", "joystick", "\"trigger\" is not a gamepad button"},
      {"button1 = FIRE", "joystick", "\"FIRE\" is not a CPC key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The line between good ones: the rest of the file still applies.
    put(file, std::string("volume = 40\n[") + c.section + "]\n" + c.line + "\n[settings]\nmono = yes\n");
    Settings settings;
    std::vector<std::string> problems;
    ASSERT_TRUE(readSettings(file, settings, problems));
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_EQ(settings.volume, 40);
    EXPECT_TRUE(settings.mono);
    const KeyMap map = keyMapFromSettings(settings, file, problems);
    if (*c.error) {
      ASSERT_EQ(problems.size(), 1u);
      EXPECT_EQ(problems[0].find(file + " line 3 ([" + c.section + "]): "), 0u) << problems[0];
      EXPECT_NE(problems[0].find(c.error), std::string::npos) << problems[0];
      EXPECT_FALSE(map.any());
    } else {
      EXPECT_TRUE(problems.empty()) << problems.front();
      EXPECT_TRUE(map.any());
    }
  }
  // A section ZUNO does not know is said, and its lines are read as settings.
  put(file, "[mouse]\nscale = 2\n");
  Settings settings;
  std::vector<std::string> problems;
  readSettings(file, settings, problems);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("line 1: \"[mouse]\" is not a section ZUNO knows"), std::string::npos) << problems[0];
  EXPECT_EQ(settings.scale, 2);
}

TEST(RemapTest, TheSectionsAndTheSwitchesSurviveTheFileBeingWrittenAgain) {
  TempDir dir;
  const std::string file = dir.file("zuno.ini");
  put(file, "protect-b = yes\n[keys]\nRightAlt = COPY\nMenu = NOKEY\n[joystick]\nbutton2 = SPACE\n");
  Settings settings;
  std::vector<std::string> problems;
  ASSERT_TRUE(readSettings(file, settings, problems));
  EXPECT_TRUE(settings.protectB);
  EXPECT_FALSE(settings.protectA);
  settings.protectA = true;
  std::string error;
  ASSERT_TRUE(writeSettings(file, settings, error)) << error;
  Settings again;
  ASSERT_TRUE(readSettings(file, again, problems));
  EXPECT_TRUE(problems.empty());
  // The wrong line too: the user mends it in the file. (Where the lines
  // stand is the new file's.)
  for (Settings* s : {&again, &settings})
    for (auto* section : {&s->keys, &s->buttons})
      for (Settings::Remap& r : *section) r.line = 0;
  EXPECT_EQ(again, settings);
  ASSERT_EQ(again.keys.size(), 2u);
  EXPECT_EQ(again.keys[1].to, "NOKEY");
}

class RemapKeyboardTest : public ::testing::Test {
protected:
  void SetUp() override {
    roms.writeBlankFirmware();
    loop.startUp(roms.path.c_str());
    KeyMap map;
    ASSERT_EQ(map.remapKey("RightAlt", "COPY"), "");  // a key with no CPC key of its own
    ASSERT_EQ(map.remapKey("Q", "SPACE"), "");        // a key that types a character
    ASSERT_EQ(map.remapButton("button2", "RETURN"), "");
    ASSERT_EQ(map.remapButton("button0", "Z"), "");  // instead of fire 2
    loop.input().setKeyMap(map);
  }
  // The key held through the scans the firmware needs, the rows it reads.
  void scan() {
    for (int frame = 0; frame < 2; ++frame) {
      for (int row = 0; row < 10; ++row) {
        keyboard().selectRow(static_cast<uint8_t>(row));
        keyboard().readRow();
      }
      loop.runner().scanKeys();
    }
  }
  Keyboard& keyboard() { return loop.cpc().keyboard; }
  bool held(int row, int bit) { return (keyboard().row(row) & (1 << bit)) == 0; }

  HeadlessHost headless;
  TempDir roms;
  FrameLoop loop{headless};
};

TEST_F(RemapKeyboardTest, ARemappedKeyIsItsCpcKeyInBothModes) {
  headless.characters[static_cast<int>(PcKey::Q)] = U'q';
  for (const bool typing : {false, true}) {
    SCOPED_TRACE(typing ? "typing" : "positional");
    loop.input().setTypingMode(typing);
    headless.press(PcKey::RightAlt);
    headless.press(PcKey::Q);
    scan();
    EXPECT_TRUE(held(1, 1));   // Copy
    EXPECT_TRUE(held(5, 7));   // Space, not Q
    EXPECT_FALSE(held(8, 3));  // Q's own place
    EXPECT_EQ(loop.input().typist.pending(), 0u);  // no character typed
    headless.press(PcKey::RightAlt, false);
    headless.press(PcKey::Q, false);
    scan();
    EXPECT_FALSE(held(1, 1));
    EXPECT_FALSE(held(5, 7));
  }
}

TEST_F(RemapKeyboardTest, ARemappedButtonPressesItsKeyInsteadOfItsFireLine) {
  JoystickState pad;
  pad.buttons = 0b111;  // buttons 0, 1 and 2
  headless.joysticks = {pad};
  scan();
  EXPECT_TRUE(held(2, 2));   // Return (button 2)
  EXPECT_TRUE(held(8, 7));   // Z (button 0)
  EXPECT_FALSE(held(9, 4));  // not fire 2
  EXPECT_TRUE(held(9, 5));   // button 1 is still fire 1
  headless.joysticks.clear();
  scan();
  EXPECT_FALSE(held(2, 2));
  EXPECT_FALSE(held(8, 7));
}

}  // namespace
