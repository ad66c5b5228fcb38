// The window program writing disks back: a SAVE typed into the window reaches
// the file soon after the disk motor stops, with the program still running;
// a disk whose file cannot be written at quit goes to an unsaved copy and the
// program ends with status 3.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "support/test_support.h"
#include "support/xvfb.h"

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Polls until done() holds, for up to `seconds`.
bool waitFor(double seconds, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return true;
}

// SAVE"<name> typed as a user would: the CPC's " is Shift+2 (keys by position).
// The quote as a user types it: the PC's Shift-' makes the CPC's ".
void typeSave(const Xvfb& x, const std::string& name) { ASSERT_TRUE(x.type("save\"" + name + "\n")); }

TEST(DiskWindowTest, SaveReachesTheFileWhileRunningAndAnUnwritableFileEndsInACopy) {
  REQUIRE_FIRMWARE();
  if (sharedDisksDir().empty()) GTEST_SKIP() << "skipped: the shared DSK images were not found";
  Xvfb x;
  if (!x.ok()) GTEST_SKIP() << "skipped: " << x.error();
  const std::string original = slurp(sharedDisksDir() + "/boulderdash.dsk");
  ZunoUnderX zuno(x, {"--no-autorun", "game.dsk"},
                  [&](const std::string& dir) { std::ofstream(dir + "/game.dsk") << original; });
  const std::string disk = zuno.workDir() + "/game.dsk";
  const std::string w = zuno.waitForWindow(10);
  ASSERT_FALSE(w.empty()) << zuno.err();
  ASSERT_TRUE(x.waitForBasic(w)) << "BASIC's start-up screen never showed";
  ASSERT_TRUE(x.focus(w));
  ASSERT_TRUE(x.type("10 print 1\n"));
  typeSave(x, "one");
  // About a second of spin-up, the writes, then 2 s after the motor stops.
  EXPECT_TRUE(waitFor(40, [&] { return slurp(disk) != original; })) << zuno.log();
  EXPECT_TRUE(zuno.running());
  // The log says so just after the file took its new contents.
  EXPECT_TRUE(waitFor(10, [&] {
    return zuno.log().find("ZUNO: disk A written back to game.dsk") != std::string::npos;
  })) << zuno.log();

  // A folder takes the file's place: the next SAVE stays in memory.
  std::filesystem::remove(disk);
  std::filesystem::create_directory(disk);
  typeSave(x, "two");
  EXPECT_TRUE(waitFor(40, [&] { return zuno.log().find("ZUNO: disk A not written back") != std::string::npos; }))
      << zuno.log();
  ASSERT_TRUE(x.closeWindow(w));
  EXPECT_EQ(zuno.waitExit(30), 3);
  EXPECT_NE(zuno.err().find("zuno: disk A: cannot write game.dsk"), std::string::npos) << zuno.err();
  EXPECT_NE(zuno.err().find("its changes were saved as " + zuno.workDir() + "/game-unsaved-"), std::string::npos)
      << zuno.err();
  int copies = 0;
  for (const auto& e : std::filesystem::directory_iterator(zuno.workDir()))
    copies += e.path().filename().string().rfind("game-unsaved-", 0) == 0;
  EXPECT_EQ(copies, 1);
  EXPECT_TRUE(std::filesystem::is_directory(disk));
}

}  // namespace
