// zuno-batch's debugging steps on a program pasmo assembles, run from BASIC
// with the real firmware: it prints a message through the firmware's
// TXT OUTPUT.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "assemble.h"

namespace {

const char* const hello = R"(
        org &4000
txt_output equ &BB5A
start:  ld hl,message
next:   ld a,(hl)
        or a
        ret z
        call txt_output
        inc hl
        jr next
message: db "HELLO",0
)";

class DebugBatchTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (firmwareDir().empty()) GTEST_SKIP() << "skipped: the CPC firmware was not found (set ZUNO_ROMS)";
    const Assembled code = assemble(dir, hello, "hello");
    ASSERT_EQ(code.error, "");
  }
  // The program loaded at BASIC's prompt, the steps, then CALL &4000.
  CommandResult run(const std::vector<std::string>& steps, const std::vector<std::string>& after = {}) {
    std::vector<std::string> args = {batchProgram(),
                                     "--roms",
                                     firmwareDir(),
                                     "--symbols",
                                     dir.file("hello.sym"),
                                     "--until",
                                     "Ready",
                                     "--load",
                                     "&4000," + dir.file("hello.bin")};
    args.insert(args.end(), steps.begin(), steps.end());
    args.insert(args.end(), {"--type", "CALL &4000\\n", "--frames", "20"});
    args.insert(args.end(), after.begin(), after.end());
    return runProgram(args, dir.path);
  }
  TempDir dir;
};

TEST_F(DebugBatchTest, ABreakpointStopsTheRunningStepAndTheNextStepsGoOnFromThere) {
  const CommandResult r = run({"--break", "next,3"}, {"--step", "2", "--regs", "--dump", "message,6"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  // The stop, with registers, the code around PC (labels, the breakpoint
  // marked) and the stack: the return into BASIC on top.
  EXPECT_NE(r.out.find("zuno-batch: breakpoint 1: PC reached &4003 (pass 3)\nPC=4003 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("HL=400E"), std::string::npos) << r.out;  // at the third character
  EXPECT_NE(r.out.find("next:\n>*4003  7E             LD A,(HL)\n  4004  B7             OR A"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  4006  CD 5A BB       CALL txt_output"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("stack:\n  BFF8: "), std::string::npos) << r.out;
  // Two steps on from the later passes' stop: at RET Z.
  EXPECT_NE(r.out.find("PC=4005 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("> 4005  C8             RET Z"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("400C: 48 45 4C 4C 4F 00"), std::string::npos) << r.out;
}

TEST_F(DebugBatchTest, FailAtEndsTheRunWithStatus1AndPokesChangeTheProgram) {
  // (The firmware's own TXT OUTPUT runs while BASIC echoes the typing: the
  // program's code is what only the program reaches.)
  const CommandResult failed = run({"--fail-at", "&4009"});
  EXPECT_EQ(failed.status, 1) << failed.err << failed.out;
  EXPECT_NE(failed.err.find("--fail-at: breakpoint 1: PC reached &4009"), std::string::npos) << failed.err;
  EXPECT_NE(failed.out.find(">*4009  23             INC HL"), std::string::npos) << failed.out;

  // Written as the Z80 writes; the program then prints what was poked.
  const CommandResult poked = run({"--poke", "message,4A,41"}, {"--expect", "JALLO"});
  EXPECT_EQ(poked.status, 0) << poked.err << poked.out;
  EXPECT_EQ(poked.out.find("breakpoint"), std::string::npos) << poked.out;
}

TEST_F(DebugBatchTest, MemoryBreakpointsAndTheTraceSeeTheProgramsWork) {
  const CommandResult r = run({"--break", "read:message-&4010"}, {"--trace-z80", "trace.txt,6"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  // Each pass over the message stops: the first ends --type, the second --frames.
  EXPECT_NE(r.out.find("breakpoint 1: the instruction at &4003 read &400C\nPC=4004 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("breakpoint 1: the instruction at &4003 read &400D\nPC=4004 "), std::string::npos) << r.out;
  std::ifstream in(dir.file("trace.txt"));
  const std::string trace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(trace.substr(0, 47), "4004  B7             OR A                 AF=45") << trace;
  EXPECT_NE(trace.find("\n4006  CD 5A BB       CALL txt_output      AF="), std::string::npos) << trace;
  EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 6) << trace;
}

TEST_F(DebugBatchTest, BadAddressesAndSymbolsFilesAreUsageErrors) {
  const struct {
    std::vector<std::string> steps;
    const char* message;
  } cases[] = {
      {{"--break", "nowhere"}, "--break: no label 'nowhere' in the symbols"},
      {{"--break", "&4000,0"}, "the count after the address is 1 to"},
      {{"--break", "write:&5000-&4000"}, "ends before it begins"},
      {{"--poke", "&4000,3E,1FF"}, "'1FF' is no byte"},
      {{"--dump", "&4000"}, "--dump takes ADDR,LEN"},
      {{"--trace-z80", "t.txt,0"}, "--trace-z80 takes FILE,N"},
      {{"--load", "&4000,missing.bin"}, "missing.bin cannot be read"},
  };
  for (const auto& c : cases) {
    const CommandResult r = run(c.steps);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  {
    std::ofstream bad(dir.file("bad.sym"));
    bad << "start = &4000\nthis is no label line\n";
  }
  const CommandResult r =
      runProgram({batchProgram(), "--roms", firmwareDir(), "--symbols", dir.file("bad.sym"), "--frames", "1"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("bad.sym cannot be used: line 2"), std::string::npos) << r.err;
}

}  // namespace
