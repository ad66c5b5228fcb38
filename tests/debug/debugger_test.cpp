// Breakpoints of each kind and stepping, on a small program in a machine
// without firmware (the program turns the ROMs off; the interrupt handler at
// &0038 is EI, RET in RAM).
#include <gtest/gtest.h>

#include "assemble.h"
#include "machine/cpc.h"
#include "debug/debugger.h"

namespace {

const char* const program = R"(
        org &4000
start:  ld bc,&7F8C
        out (c),c         ; both ROMs off
        ld sp,&BFF0
        im 1
        ei
loop:   ld hl,counter
        inc (hl)
        call routine
after:  ld a,(data)
        jr loop
routine: ld (store),a
        ret
counter: db 0
data:   db 0
store:  db 0
)";

class DebuggerTest : public ::testing::Test {
protected:
  void SetUp() override {
    code = assemble(dir, program);
    ASSERT_EQ(code.error, "");
    for (std::size_t i = 0; i < code.bytes.size(); ++i) cpc.memory.ram[0x4000 + i] = code.bytes[i];
    cpc.memory.ram[0x38] = 0xFB;  // ei
    cpc.memory.ram[0x39] = 0xC9;  // ret
    cpc.z80.PC = 0x4000;
    debugger.attach(cpc);
  }
  // Runs until a stop (a few frames at most).
  void runToStop() { ASSERT_TRUE(debugger.run(cpc, 50)) << "no stop"; }
  uint8_t counter() const { return cpc.memory.ram[code.at("counter")]; }
  Breakpoint& add(Breakpoint::Kind kind, uint16_t first, uint16_t last = 0) {
    Breakpoint b;
    b.kind = kind;
    b.first = first;
    b.last = last ? last : first;
    debugger.breakpoints.push_back(b);
    return debugger.breakpoints.back();
  }

  TempDir dir;
  Assembled code;
  Cpc cpc;
  Debugger debugger;
};

TEST_F(DebuggerTest, EachKindOfBreakpointStopsAtTheRightInstruction) {
  struct Case {
    const char* what;
    Breakpoint::Kind kind;
    const char* label;      // the breakpoint's address or range
    const char* stopLabel;  // where PC is at the stop
    int stopOffset;
  };
  const Case cases[] = {
      // before the instruction at the address
      {"address", Breakpoint::Kind::address, "routine", "routine", 0},
      // after the instruction that made the access
      {"write", Breakpoint::Kind::write, "store", "routine", 3},
      {"read", Breakpoint::Kind::read, "data", "after", 3},
      {"read-modify-write", Breakpoint::Kind::write, "counter", "loop", 4},
      // the CALL's push of the return address
      {"stack write", Breakpoint::Kind::write, nullptr, "routine", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    debugger.detach(cpc);
    debugger = Debugger();
    cpc.reset();
    cpc.z80.SP = 0;
    SetUp();
    debugger.breakpoints.clear();
    if (c.label) add(c.kind, code.at(c.label));
    else add(c.kind, 0xBFEE, 0xBFEF);
    runToStop();
    EXPECT_EQ(debugger.stopped, Debugger::Stop::breakpoint);
    EXPECT_EQ(debugger.hit, 0);
    EXPECT_EQ(cpc.z80.PC, code.at(c.stopLabel) + c.stopOffset) << debugger.stopText;
  }
}

TEST_F(DebuggerTest, APortBreakpointStopsAfterTheOutAndTheInterruptOneAtTheHandler) {
  Breakpoint& port = add(Breakpoint::Kind::port, 0);
  port.mask = 0xFF00;
  port.value = 0x7F00;
  runToStop();
  EXPECT_EQ(cpc.z80.PC, 0x4005) << debugger.stopText;  // after OUT (C),C
  EXPECT_NE(debugger.stopText.find("port &7F8C"), std::string::npos) << debugger.stopText;

  debugger.breakpoints.clear();
  add(Breakpoint::Kind::interrupt, 0);
  runToStop();
  EXPECT_EQ(cpc.z80.PC, 0x0038);
  EXPECT_EQ(cpc.z80.IFF, 0);
}

TEST_F(DebuggerTest, AnAddressBreakpointWithACountLetsTheFirstPassesGo) {
  add(Breakpoint::Kind::address, code.at("routine")).count = 3;
  runToStop();
  EXPECT_EQ(counter(), 3);
  runToStop();  // every pass after the count stops
  EXPECT_EQ(counter(), 4);
  EXPECT_EQ(cpc.z80.PC, code.at("routine"));
}

TEST_F(DebuggerTest, StepsAndStepsOverACall) {
  debugger.runTo(code.at("loop") + 4);  // the CALL
  runToStop();
  ASSERT_EQ(debugger.stopped, Debugger::Stop::runTo);
  const uint16_t sp = cpc.z80.SP;
  debugger.stepOver(cpc);
  runToStop();
  EXPECT_EQ(cpc.z80.PC, code.at("after"));
  EXPECT_EQ(cpc.z80.SP, sp);
  EXPECT_EQ(cpc.memory.ram[code.at("store")], cpc.z80.A);  // the routine ran

  debugger.runTo(code.at("loop") + 4);
  runToStop();
  debugger.stepInstructions(1);
  runToStop();
  EXPECT_EQ(cpc.z80.PC, code.at("routine"));  // stepped into it
  debugger.stepInstructions(2);
  runToStop();
  EXPECT_EQ(cpc.z80.PC, code.at("after"));

  // Stepping over anything else is one step; a breakpoint inside the routine
  // still stops a step over.
  debugger.stepOver(cpc);
  runToStop();
  EXPECT_EQ(cpc.z80.PC, code.at("after") + 3);
  add(Breakpoint::Kind::address, code.at("routine") + 3);
  debugger.runTo(code.at("loop") + 4);
  runToStop();
  debugger.stepOver(cpc);
  runToStop();
  EXPECT_EQ(debugger.stopped, Debugger::Stop::breakpoint);
  EXPECT_EQ(cpc.z80.PC, code.at("routine") + 3);
}

TEST_F(DebuggerTest, RunsToTheEndOfTheLineAndOfTheFrame) {
  add(Breakpoint::Kind::address, code.at("routine"));
  runToStop();
  ASSERT_TRUE(cpc.midLine());
  const uint64_t lineStart = cpc.lineStart;
  debugger.runToLineEnd();
  runToStop();
  EXPECT_EQ(debugger.stopped, Debugger::Stop::lineEnd);
  EXPECT_FALSE(cpc.midLine());
  EXPECT_EQ(cpc.lineStart, lineStart + static_cast<uint64_t>(cpc.lineUnits));

  debugger.breakpoints.clear();
  debugger.runToFrameEnd();
  runToStop();
  EXPECT_EQ(debugger.stopped, Debugger::Stop::frameEnd);
  EXPECT_FALSE(cpc.midLine());
  EXPECT_EQ(cpc.crtc.vduLine(), 0);
}

// Stops in the middle of lines cost no emulated time: a machine stopped at
// every pass through a loop ends its frames where one never stopped does.
TEST_F(DebuggerTest, StopsLeaveTheMachinesTimeAsWithoutThem) {
  Cpc plain;
  for (std::size_t i = 0; i < code.bytes.size(); ++i) plain.memory.ram[0x4000 + i] = code.bytes[i];
  plain.memory.ram[0x38] = 0xFB;
  plain.memory.ram[0x39] = 0xC9;
  plain.z80.PC = 0x4000;
  for (int f = 0; f < 20; ++f) plain.emulateFrame();

  add(Breakpoint::Kind::address, code.at("routine"));
  add(Breakpoint::Kind::write, code.at("counter"));
  int frames = 0, stops = 0;
  while (frames < 20) {
    cpc.emulateFrame();
    frames += debugger.frameEnded;
    stops += debugger.stopped != Debugger::Stop::none;
  }
  EXPECT_GT(stops, 100);
  EXPECT_EQ(cpc.lineStart, plain.lineStart);
  EXPECT_EQ(cpc.cycleCarry, plain.cycleCarry);
  EXPECT_EQ(cpc.z80.PC, plain.z80.PC);
  EXPECT_EQ(cpc.z80.R, plain.z80.R);
  EXPECT_EQ(counter(), plain.memory.ram[code.at("counter")]);

  // Detached in the middle of a line, the machine goes on with that line.
  runToStop();
  ASSERT_TRUE(cpc.midLine());
  debugger.detach(cpc);
  EXPECT_EQ(cpc.observer(), nullptr);
  EXPECT_FALSE(cpc.midLine());
}

}  // namespace

namespace {

// A routine that drops its return address (as the firmware's RST 1 does
// with the address after the RST) returns to its caller's caller: stepping
// over the call ends there.
TEST(DebuggerStepOverTest, EndsWhereARoutineReturnsPastTheCall) {
  TempDir dir;
  const Assembled code = assemble(dir, R"(
        org &4000
start:  ld sp,&BFF0
        call outer
done:   jr done
outer:  call drop
        nop
        ret
drop:   pop hl
        ret
)");
  ASSERT_EQ(code.error, "");
  Cpc cpc;
  for (std::size_t i = 0; i < code.bytes.size(); ++i) cpc.memory.ram[0x4000 + i] = code.bytes[i];
  cpc.z80.PC = 0x4000;
  Debugger debugger;
  debugger.attach(cpc);
  debugger.runTo(code.at("outer"));
  ASSERT_TRUE(debugger.run(cpc, 5));
  debugger.stepOver(cpc);
  ASSERT_TRUE(debugger.run(cpc, 5));
  EXPECT_EQ(debugger.stopped, Debugger::Stop::runTo);
  EXPECT_EQ(cpc.z80.PC, code.at("done"));
  EXPECT_EQ(cpc.z80.SP, 0xBFF0);
}

}  // namespace
