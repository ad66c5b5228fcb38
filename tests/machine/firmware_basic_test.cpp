// The real firmware on this processor: Locomotive BASIC's integer, floating
// point and string routines exercise most of the instruction set and its
// flags. Each answer is checked as the CPC prints it.
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// Each test types BASIC lines at the prompt of an emulator run as a separate program, then looks
// for whole lines in the text it prints. The steps go between the wait for Ready and --text, so
// nothing is typed before BASIC has started and the text is taken after the last step.
CommandResult basic(const std::vector<std::string>& steps) {
  std::vector<std::string> args = {batchProgram(), "--roms", firmwareDir(), "--until", "Ready"};
  args.insert(args.end(), steps.begin(), steps.end());
  args.push_back("--text");
  return runProgram(args);
}

// A line must match from newline to newline, so " 3" cannot be found inside " 3.14159". A failed
// status leaves only this helper, with the program's output as the message.
void expectLines(const CommandResult& r, const std::vector<std::string>& lines) {
  ASSERT_EQ(0, r.status) << r.err << r.out;
  for (const std::string& line : lines)
    EXPECT_NE(std::string::npos, r.out.find("\n" + line + "\n")) << line << "\n" << r.out;
}

TEST(Z80Firmware, BasicArithmetic) {
  REQUIRE_FIRMWARE();
  // PRINT's commas move to zones 13 columns wide, so a row of 40 holds three at most and the
  // remaining values go on the next row. Positive numbers carry a leading space for the sign,
  // while the strings of HEX$ and BIN$ do not. -32768-1 leaves the 16-bit integers and must become
  // a real, -32769.
  const CommandResult r = basic({
      "--type",
      "PRINT 6*7, SIN(1), SQR(2), 2^0.5, EXP(1)\n",
      "--frames",
      "40",
      "--type",
      "PRINT HEX$(12345), BIN$(170), 1/3, 100000*100000, INT(-2.5)\n",
      "--frames",
      "40",
      "--type",
      "PRINT 12345679*81, -32768-1, 7 MOD 3, 2.5*4\n",
      "--frames",
      "40",
      "--type",
      "PRINT ROUND(PI,5), ATN(1)*4, LOG(10), LOG10(1000)\n",
      "--frames",
      "40",
  });
  expectLines(r, {
                     " 42           0.841470985",
                     " 1.41421356   1.41421356   2.71828183",
                     "3039         10101010      0.333333333",
                     " 1E+10       -3",
                     " 999999999   -32769        1",
                     " 10",
                     " 3.14159      3.14159265   2.30258509",
                     " 3",
                 });
}

TEST(Z80Firmware, BasicStringsAndAProgram) {
  REQUIRE_FIRMWARE();
  // P stays 1 until some D divides N: for 9, D=3 gives SGN(0)=0 and P remains 0. For 2 the inner
  // loop runs no pass, so 2 is printed. The numbers up to 31 take 4*3+7*4=40 columns, which puts
  // 37 on the next row.
  const CommandResult r = basic({
      "--type",
      "A$=\"Hello\":PRINT UPPER$(A$)+LOWER$(A$), LEN(A$), ASC(\"Z\"), MID$(A$,2,3)\n",
      "--frames",
      "40",
      "--type",
      "10 FOR N=2 TO 40:P=1:FOR D=2 TO N-1:P=P*SGN(N MOD D):NEXT\n20 IF P THEN PRINT N;\n30 NEXT\nRUN\n",
      "--frames",
      "400",
  });
  expectLines(r, {
                     "HELLOhello    5            90",
                     "ell",
                     " 2  3  5  7  11  13  17  19  23  29  31",
                     " 37",
                 });
}

}  // namespace
