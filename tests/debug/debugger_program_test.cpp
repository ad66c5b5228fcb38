// The debugger in the window program on a real X display: a breakpoint
// named on the command line opens it over the picture, keys typed into the
// window step the machine, and the registers it shows are those zuno-batch
// prints for the same steps from the same snapshot; Esc resumes.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "assemble.h"
#include "support/test_support.h"
#include "support/xvfb.h"

namespace {

// The lines of text that start with prefix, the prefix taken off.
std::vector<std::string> linesStarting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    if (line.starts_with(prefix)) lines.push_back(line.substr(prefix.size()));
    at = end + 1;
  }
  return lines;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(DebuggerProgramTest, ABreakpointOpensTheDebuggerAndItsStepsMatchZunoBatch) {
  REQUIRE_FIRMWARE();
  Xvfb x;
  if (!x.ok()) GTEST_SKIP() << "skipped: " << x.error();
  TempDir dir;
  const Assembled code = assemble(dir, R"(
        org &4000
start:  di
        ld sp,&4800
        ld hl,0
loop:   inc hl
        ld a,l
        call mix
        jr loop
mix:    xor h
        rlca
        ld e,a
        ret
)");
  ASSERT_EQ(code.error, "");
  {
    std::ofstream sym(dir.file("prog.sym"));
    sym << code.symbolsText;
  }
  // The program running, in a snapshot both programs start from.
  const CommandResult made = runProgram({batchProgram(), "--roms", firmwareDir(), "--until", "Ready", "--load",
                                         "&4000," + dir.file("prog.bin"), "--type", "call &4000\\n", "--frames", "20",
                                         "--save-sna", dir.file("prog.sna")});
  ASSERT_EQ(made.status, 0) << made.err;
  const CommandResult batch =
      runProgram({batchProgram(), "--roms", firmwareDir(), "--symbols", dir.file("prog.sym"), "--load-sna",
                  dir.file("prog.sna"), "--break", "mix", "--frames", "5", "--step", "3", "--regs"});
  ASSERT_EQ(batch.status, 0) << batch.err;
  const std::vector<std::string> batchRegisters = linesStarting(batch.out, "PC=");  // without "PC="
  ASSERT_EQ(batchRegisters.size(), 2u) << batch.out;                                // at the stop, and after the steps

  ZunoUnderX zuno(x, {"--no-sound", "--symbols", dir.file("prog.sym"), "--break", "mix", dir.file("prog.sna")});
  const std::string w = zuno.waitForWindow(15);
  ASSERT_FALSE(w.empty()) << zuno.err();
  auto waitForLog = [&](const std::string& what, std::size_t times) {
    for (int i = 0; i < 300; ++i) {  // up to 30 s
      if (count(zuno.log(), what) >= times) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  };
  ASSERT_TRUE(waitForLog("DEBUG: breakpoint 1: PC reached &" + batchRegisters[0].substr(0, 4), 1)) << zuno.log();
  EXPECT_EQ(linesStarting(zuno.log(), "DEBUG: PC=").back(), batchRegisters[0]);

  // Over the picture: the panel's dark ground where BASIC's screen was (the
  // stop is logged just before the panel is drawn: looked for until it is there).
  std::size_t ground = 0, looked = 0;
  for (int tries = 0; tries < 100 && ground * 2 <= looked; ++tries) {  // up to 10 s
    if (tries > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Image shot = x.screenshot(w);
    ASSERT_FALSE(shot.empty());
    ground = looked = 0;
    for (int y = 0; y < shot.height; y += 8)
      for (int x0 = 0; x0 < shot.width; x0 += 8, ++looked) ground += shot.pixel(x0, y) == 0x000028;
  }
  EXPECT_GT(ground * 2, looked) << "no panel over the picture";

  ASSERT_TRUE(x.focus(w));
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(x.key("s"));
    ASSERT_TRUE(waitForLog("DEBUG: step done", static_cast<std::size_t>(i))) << zuno.log();
  }
  const std::vector<std::string> pcLines = linesStarting(zuno.log(), "DEBUG: PC=");
  const std::vector<std::string> altLines = linesStarting(zuno.log(), "DEBUG: AF'=");
  EXPECT_EQ(pcLines.back(), batchRegisters[1]) << zuno.log() << batch.out;
  EXPECT_NE(batch.out.find("AF'=" + altLines.back()), std::string::npos) << zuno.log() << batch.out;

  // Esc resumes; the breakpoint stays and stops the loop's next pass.
  ASSERT_TRUE(x.key("Escape"));
  EXPECT_TRUE(waitForLog("DEBUG: running", 1)) << zuno.log();
  EXPECT_TRUE(waitForLog("DEBUG: breakpoint 1", 2)) << zuno.log();
  ASSERT_TRUE(x.key("F10"));
  EXPECT_EQ(zuno.waitExit(10), 0) << zuno.err();
}

}  // namespace
