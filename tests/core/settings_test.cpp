// The settings file: written and read back, malformed lines and files that
// cannot be read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/files/settings_file.h"
#include "support/test_support.h"

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(SettingsFile, WhatIsWrittenReadsBackTheSame) {
  TempDir dir;
  Settings s;
  s.model = CpcModel::cpc464;
  s.crtcType = 1;
  s.scale = 3;
  s.fullScreen = true;
  s.sound = false;
  s.volume = 42;
  s.mono = true;
  s.fastTape = false;
  s.fastDisk = false;
  s.autorun = false;
  s.typingMode = false;
  s.rewindSeconds = 0;  // rewind off
  s.lastFolders["disk"] = "/home/someone/CPC games/disks";
  s.lastFolders["snapshot"] = "/tmp/sna";
  // The folder is made when missing, and nothing is left beside the file.
  const std::string path = dir.file("config/zuno/zuno.ini");
  std::string error;
  ASSERT_TRUE(writeSettings(path, s, error)) << error;
  Settings back;
  std::vector<std::string> problems;
  ASSERT_TRUE(readSettings(path, back, problems));
  EXPECT_TRUE(problems.empty()) << problems[0];
  EXPECT_EQ(back, s) << slurp(path);
  // Written again over the first: replaced whole.
  s.volume = 7;
  ASSERT_TRUE(writeSettings(path, s, error)) << error;
  back = Settings{};
  ASSERT_TRUE(readSettings(path, back, problems));
  EXPECT_EQ(back.volume, 7);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("config/zuno")),
                          std::filesystem::directory_iterator{}),
            1);
}

TEST(SettingsFile, AMissingFileGivesTheDefaultsSilently) {
  TempDir dir;
  Settings s;
  std::vector<std::string> problems;
  EXPECT_TRUE(readSettings(dir.file("zuno.ini"), s, problems));
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(s, Settings{});
  EXPECT_TRUE(s.typingMode);  // typing is what a new user does first
  EXPECT_TRUE(s.autorun);
}

TEST(SettingsFile, AMalformedLineIsReportedWithItsNumberAndIgnored) {
  TempDir dir;
  const std::string path = dir.file("zuno.ini");
  put(path,
      "# comment\n"
      "model = 664\n"
      "volume 50\n"  // 3: no '='
      "scale = 9\n"  // 4: out of range
      "\n"
      "colour = green\n"   // 6: unknown
      "sound = maybe\r\n"  // 7: bad flag (a CR LF line)
      "crtc=1\n"
      "keyboard = qwertz\n"  // 9
      "volume = 100000\n"    // 10
      "folder.tape = /x/y\n"
      "rewind = 601\n");  // 12
  Settings s;
  std::vector<std::string> problems;
  ASSERT_TRUE(readSettings(path, s, problems));
  const std::vector<int> lines = {3, 4, 6, 7, 9, 10, 12};
  ASSERT_EQ(problems.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_NE(problems[i].find(path + " line " + std::to_string(lines[i]) + ":"), std::string::npos) << problems[i];
  EXPECT_NE(problems[1].find("\"scale\" takes 1 to 8, not \"9\""), std::string::npos) << problems[1];
  // The good lines took effect, the bad ones left the defaults.
  EXPECT_EQ(s.model, CpcModel::cpc664);
  EXPECT_EQ(s.crtcType, 1);
  EXPECT_EQ(s.scale, 1);
  EXPECT_EQ(s.volume, 100);
  EXPECT_EQ(s.rewindSeconds, 60);
  EXPECT_TRUE(s.sound);
  EXPECT_TRUE(s.typingMode);
  EXPECT_EQ(s.lastFolders["tape"], "/x/y");
}

TEST(SettingsFile, AFileThatCannotBeReadIsReportedAndTheDefaultsKept) {
  TempDir dir;
  // A folder where the file should be, and (for a user other than root) a
  // file without read permission.
  ASSERT_EQ(::mkdir(dir.file("folder.ini").c_str(), 0755), 0);
  struct Case {
    std::string path;
    const char* cause;
  };
  std::vector<Case> cases = {{dir.file("folder.ini"), "not a regular file"}};
  if (::geteuid() != 0) {
    put(dir.file("locked.ini"), "volume = 3\n");
    ::chmod(dir.file("locked.ini").c_str(), 0);
    cases.push_back({dir.file("locked.ini"), "permission denied"});
  }
  for (const Case& c : cases) {
    Settings s;
    std::vector<std::string> problems;
    EXPECT_FALSE(readSettings(c.path, s, problems));
    EXPECT_EQ(s, Settings{});
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find(c.path), std::string::npos) << problems[0];
    EXPECT_NE(problems[0].find(c.cause), std::string::npos) << problems[0];
    EXPECT_NE(problems[0].find("the defaults are used"), std::string::npos) << problems[0];
  }
  // A settings file that cannot be written says why and where.
  std::string error;
  EXPECT_FALSE(writeSettings(dir.file("folder.ini"), Settings{}, error));
  EXPECT_NE(error.find("folder.ini"), std::string::npos) << error;
}

TEST(SettingsFile, ThePathFollowsXdgConfigHomeElseHome) {
  const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
  const char* savedHome = std::getenv("HOME");
  const std::string xdg = savedXdg ? savedXdg : "", home = savedHome ? savedHome : "";
  ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
  ::setenv("HOME", "/home/u", 1);
  EXPECT_EQ(settingsPath(), "/cfg/zuno/zuno.ini");
  ::setenv("XDG_CONFIG_HOME", "", 1);
  EXPECT_EQ(settingsPath(), "/home/u/.config/zuno/zuno.ini");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(settingsPath(), "/home/u/.config/zuno/zuno.ini");
  savedXdg ? (void)::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1) : (void)::unsetenv("XDG_CONFIG_HOME");
  savedHome ? (void)::setenv("HOME", home.c_str(), 1) : (void)::unsetenv("HOME");
}

}  // namespace
