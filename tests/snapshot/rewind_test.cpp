// zuno-batch's --rewind: the machine goes back to the state it was in that
// many seconds before (its picture, its registers, its whole snapshot) on
// every kind of model, goes on from there as it did the first time, and
// says so when less was kept than asked.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/image.h"
#include "support/test_support.h"

namespace {

std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The same picture, pixel for pixel (and not an empty one).
bool samePicture(const std::string& a, const std::string& b) {
  const Image x = readPng(a), y = readPng(b);
  return !x.empty() && x.width == y.width && x.height == y.height && x.rgb == y.rgb;
}

CommandResult batch(const TempDir& dir, std::vector<std::string> steps) {
  steps.insert(steps.begin(), {batchProgram(), "--roms", firmwareDir()});
  return runProgram(steps, dir.path);
}

// BASIC counting on the screen: every second of it looks different. (The
// Return first ends what the Plus menu's key left on the line.)
const char* const counting = "\nFOR i=1 TO 9000:PRINT i;:NEXT\n";

TEST(Rewind, TenSecondsBackIsTheMachineOfTenSecondsBefore) {
  REQUIRE_FIRMWARE();
  // To BASIC's prompt: a Plus starts in its cartridge's menu (f1 BASIC).
  const struct {
    const char* model;
    std::vector<std::string> toBasic;
  } models[] = {
      {"6128", {"--until", "Ready"}},
      {"464", {"--until", "Ready"}},
      {"6128plus", {"--until", "f2 Burnin' Rubber", "--key", "Pad1", "--until", "Ready"}},
  };
  for (const auto& [model, toBasic] : models) {
    TempDir dir;
    std::vector<std::string> steps = {"--model", model};
    steps.insert(steps.end(), toBasic.begin(), toBasic.end());
    steps.insert(steps.end(), {"--type", counting, "--frames", "57", "--save-sna", "then.sna", "--screenshot",
                               "then.png", "--regs", "--frames", "500", "--screenshot", "later.png", "--rewind", "10",
                               "--save-sna", "back.sna", "--screenshot", "back.png", "--regs"});
    const CommandResult r = batch(dir, steps);
    ASSERT_EQ(r.status, 0) << model << ": " << r.err;
    // --regs printed twice: then, and after going back.
    const std::size_t second = r.out.find("PC=", 1);
    ASSERT_NE(second, std::string::npos) << model << ": " << r.out;
    EXPECT_EQ(r.out.substr(0, second), r.out.substr(second)) << model;
    EXPECT_TRUE(samePicture(dir.file("back.png"), dir.file("then.png"))) << model;
    EXPECT_FALSE(samePicture(dir.file("later.png"), dir.file("then.png"))) << model << ": the count did not run";
    EXPECT_EQ(readBytes(dir.file("back.sna")), readBytes(dir.file("then.sna"))) << model;
  }
}

TEST(Rewind, TheMachineGoesOnFromThereAsItDidTheFirstTime) {
  REQUIRE_FIRMWARE();
  TempDir dir;
  // 3.3 s back lands between two states: the machine is taken from the one
  // before to the frame asked for.
  const CommandResult a = batch(dir, {"--frames", "150", "--type", counting, "--frames", "300", "--rewind", "3.3",
                                      "--frames", "100", "--save-sna", "a.sna", "--screenshot", "a.png"});
  ASSERT_EQ(a.status, 0) << a.err;
  const CommandResult b = batch(
      dir, {"--frames", "150", "--type", counting, "--frames", "235", "--save-sna", "b.sna", "--screenshot", "b.png"});
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(readBytes(dir.file("a.sna")), readBytes(dir.file("b.sna")));
  EXPECT_TRUE(samePicture(dir.file("a.png"), dir.file("b.png")));
}

TEST(Rewind, FurtherBackThanKeptGoesToTheOldestStateAndSaysSo) {
  REQUIRE_FIRMWARE();
  TempDir dir;
  const CommandResult r = batch(dir, {"--rewind-keep", "2", "--frames", "150", "--type", counting, "--frames", "300",
                                      "--rewind", "10"});
  ASSERT_EQ(r.status, 0) << r.err;
  // About 2 s: the oldest of the states, taken every 4 frames.
  EXPECT_NE(r.err.find("--rewind 10: went back 2.0"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("the oldest state kept (10.00 s were asked)"), std::string::npos) << r.err;
}

TEST(Rewind, BadSecondsAndNoHistoryAreRefused) {
  REQUIRE_FIRMWARE();
  TempDir dir;
  const struct {
    std::vector<std::string> steps;
    int status;
    const char* says;
  } cases[] = {
      {{"--frames", "10", "--rewind", "ten"}, 2, "--rewind takes the seconds to go back"},
      {{"--frames", "10", "--rewind", "-1"}, 2, "--rewind takes the seconds to go back"},
      {{"--rewind-keep", "x", "--frames", "10", "--rewind", "1"}, 2, "--rewind-keep takes the seconds kept"},
      {{"--rewind-keep", "0", "--frames", "10", "--rewind", "1"}, 1, "the rewind setting is 0"},
  };
  for (const auto& c : cases) {
    const CommandResult r = batch(dir, c.steps);
    EXPECT_EQ(r.status, c.status) << c.says << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

}  // namespace
