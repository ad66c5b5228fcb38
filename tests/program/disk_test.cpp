// The program with a disk: started with a DSK file on its command line, the
// CPC lists the disk when CAT is typed into its window.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/test_support.h"
#include "support/xvfb.h"

namespace {

void sleepSeconds(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

// Character rows 9 to 17 of the CPC screen: the typed CAT, the drive line,
// the files and the free space.
std::vector<uint8_t> listingRows(const Image& picture) { return picture.crop(0, 250, 800, 9 * 16).rgb; }

TEST(ProgramDiskTest, CatTypedInTheWindowListsTheDiskFromTheCommandLine) {
  REQUIRE_FIRMWARE();
  if (sharedDisksDir().empty()) GTEST_SKIP() << "skipped: the shared DSK images were not found";
  Xvfb x;
  if (!x.ok()) GTEST_SKIP() << "skipped: " << x.error();
  const std::string disk = sharedDisksDir() + "/boulderdash.dsk";

  // What the listing looks like, drawn by the batch runner.
  TempDir dir;
  CommandResult r =
      runProgram({batchProgram(), "--roms", firmwareDir(), "--disk-a", disk, "--until", "Ready", "--type", "cat\\n",
                  "--until", "K free", "--expect", "BOULDER", "--frames", "20", "--screenshot", dir.file("cat.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  Image expected = readPng(dir.file("cat.png"));
  ASSERT_FALSE(expected.empty());

  ZunoUnderX zuno(x, {"--no-autorun", disk});
  std::string w = zuno.waitForWindow(10);
  ASSERT_FALSE(w.empty()) << zuno.err();
  ASSERT_TRUE(x.waitForBasic(w)) << "BASIC's start-up screen never showed";
  ASSERT_TRUE(x.focus(w));
  ASSERT_TRUE(x.type("cat\n"));
  // The disk operating system spins the motor up for a second before it reads.
  std::vector<uint8_t> shown;
  for (int i = 0; i < 20; ++i) {
    sleepSeconds(0.5);
    shown = listingRows(x.screenshot(w));
    if (shown == listingRows(expected)) break;
  }
  EXPECT_EQ(shown, listingRows(expected)) << "the window does not show the disk's listing";

  ASSERT_TRUE(x.key("F10"));
  EXPECT_EQ(zuno.waitExit(10), 0);
}

}  // namespace
