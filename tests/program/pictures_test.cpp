// The pictures of real programs at fixed frames, as zuno-batch draws them:
// the start-up screen, the Boulder Dash title and two moments of the DTC
// demo. Each is pinned by a hash of its pixels, so any change to what the
// machine does (processor, timing, video, disk) that alters a picture shows
// here. A deliberate change of the picture updates the hash.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/xvfb.h"

namespace {

uint64_t pixelHash(const Image& picture) {
  uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a over the RGB bytes
  for (uint8_t b : picture.rgb) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

struct Shot {
  const char* file;
  uint64_t hash;
};

void expectPictures(const std::vector<std::string>& steps, const std::vector<Shot>& shots) {
  TempDir dir;
  std::vector<std::string> args = {batchProgram(), "--roms", firmwareDir()};
  args.insert(args.end(), steps.begin(), steps.end());
  const CommandResult r = runProgram(args, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const Shot& shot : shots) {
    const Image picture = readPng(dir.file(shot.file));
    ASSERT_EQ(picture.width, 800) << shot.file;
    char actual[32];
    std::snprintf(actual, sizeof actual, "0x%016" PRIx64, pixelHash(picture));
    EXPECT_EQ(pixelHash(picture), shot.hash) << shot.file << " hashes to " << actual;
  }
}

TEST(PicturesTest, StartUpScreenAtFrame150) {
  REQUIRE_FIRMWARE();
  expectPictures({"--frames", "150", "--screenshot", "boot.png"}, {{"boot.png", 0xf3ef066952bf4575ull}});
}

// The programs load from the timed drive: the pictures are taken once the
// disk has rested (3 s after the load), and later.
TEST(PicturesTest, BoulderDashTitleOnceLoaded) {
  REQUIRE_FIRMWARE();
  if (sharedDisksDir().empty()) GTEST_SKIP() << "skipped: the shared DSK images were not found";
  expectPictures({"--disk-a", sharedDisksDir() + "/boulderdash.dsk", "--until", "Ready", "--type", "RUN\"BOULDER\\n",
                  "--until-disk-idle", "--screenshot", "boulder.png"},
                 {{"boulder.png", 0x12bac78adab4aab1ull}});
}

TEST(PicturesTest, DtcDemoOnceLoadedAnd1000FramesLater) {
  REQUIRE_FIRMWARE();
  if (sharedDisksDir().empty()) GTEST_SKIP() << "skipped: the shared DSK images were not found";
  expectPictures(
      {"--disk-a", sharedDisksDir() + "/dtc.dsk", "--until", "Ready", "--type", "RUN\"-DTC\\n", "--until-disk-idle",
       "--screenshot", "dtc-loaded.png", "--frames", "1000", "--screenshot", "dtc-later.png"},
      {{"dtc-loaded.png", 0xef886d6068e13459ull}, {"dtc-later.png", 0x52d1b31ca7cd9177ull}});
}

}  // namespace
