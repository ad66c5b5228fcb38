// The command lines of zuno and zuno-batch: help, usage errors, and files
// that cannot be used - each refused at once with its cause, never waited
// on (a FIFO) and never mistaken for success.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"
#include "support/xvfb.h"

namespace {

// Runs the built zuno and zuno-batch executables as child processes and judges them from outside,
// by exit status, standard output, standard error, log and window title. A refused argument or
// file must end with status 2 and its cause on standard error, while help ends with 0. Disks that
// zuno cannot load are the exception: the window still opens, the drives stay empty and closing it
// gives status 0. That case needs firmware and a virtual X display, and is skipped without them.
TEST(ProgramCommandLineTest, HelpExitsZeroAndUnknownOptionsAreUsageErrors) {
  CommandResult help = runProgram({zunoProgram(), "--help"});
  EXPECT_EQ(help.status, 0) << help.err;
  // Searched in standard output alone, so help printed to standard error would fail here.
  for (const char* option : {"--roms DIR", "--scale N", "--fullscreen", "DISK-A"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option << "\n" << help.out;

  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--bogus"}, "zuno: unknown option --bogus\nusage: zuno"},
      {{"--scale", "0"}, "zuno: --scale takes a whole number from 1 to 8, not '0'"},
      {{"--scale"}, "zuno: --scale needs a value (N)"},
      {{"a.dsk", "b.dsk", "c.dsk"}, "zuno: a third disk (c.dsk)"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {zunoProgram()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    CommandResult r = runProgram(args);
    EXPECT_EQ(r.status, 2) << c.message;
    // rfind from position 0 matches only at the very start, so nothing may be printed before the
    // message. What follows it is left open.
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
  }
}

TEST(ProgramCommandLineTest, FirmwareProblemsEndAtOnceWithOneSentence) {
  // No window opens first: these need no display.
  TempDir work;
  std::filesystem::create_directory(work.file("ROM"));
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
  // The program has to check the file type before a blocking open, or this run would hang.
  ASSERT_EQ(mkfifo(work.file("ROM/cpc6128.rom").c_str(), 0600), 0);
  CommandResult fifo = runProgram({zunoProgram()}, work.path);
  EXPECT_EQ(fifo.status, 2);
  // The whole of standard error is compared, so a second line or a prefix would fail.
  EXPECT_EQ(fifo.err,
            "zuno: the firmware file cpc6128.rom in the folder ROM cannot be read: not a regular file (a FIFO); "
            "put the CPC 6128 firmware there or name its folder with --roms DIR.\n");

  // Found nowhere: the message says where it was looked for.
  std::filesystem::remove(work.file("ROM/cpc6128.rom"));
  // env drops ZUNO_ROMS and points XDG_DATA_HOME at a folder that is never created, so the
  // developer's own settings cannot change the list of places in the message.
  CommandResult nowhere = runProgram(
      {"/usr/bin/env", "-u", "ZUNO_ROMS", "XDG_DATA_HOME=" + work.file("data"), zunoProgram()}, work.path);
  EXPECT_EQ(nowhere.status, 2);
  EXPECT_NE(nowhere.err.find("cannot be read: no such file; put the CPC 6128 firmware there or name its folder with "
                             "--roms DIR (looked in ROM, " +
                             work.file("data") + "/zuno/roms, /usr/share/zuno/roms, /usr/local/share/zuno/roms)."),
            std::string::npos)
      << nowhere.err;

  // With the folder named by --roms, the sentence ends without the list of places searched.
  CommandResult missing = runProgram({zunoProgram(), "--roms", work.file("none")}, work.path);
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "zuno: the firmware file cpc6128.rom in the folder " + work.file("none") +
                             " cannot be read: no such file; put the CPC 6128 firmware there or name its folder "
                             "with --roms DIR.\n");
}

TEST(ProgramCommandLineTest, ADiskThatCannotBeLoadedIsReportedAndAFifoDoesNotBlock) {
  REQUIRE_FIRMWARE();
  Xvfb x;
  if (!x.ok()) GTEST_SKIP() << "skipped: " << x.error();
  // missing.dsk is never created. The callback makes fifo.dsk in the folder it is handed, because
  // the command line names both disks without a path.
  ZunoUnderX zuno(x, {"missing.dsk", "fifo.dsk"},
                  [](const std::string& dir) { mkfifo((dir + "/fifo.dsk").c_str(), 0600); });
  const std::string window = zuno.waitForWindow(15);
  ASSERT_FALSE(window.empty()) << "the program did not get as far as its window\n" << zuno.err();
  // The disks are tried once the machine is up, and the title then shows the drives.
  for (int i = 0; i < 300 && x.windowName(window).rfind("ZUNO - ", 0) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The wait above gives up silently after 300 rounds of 100 ms, about 30 seconds, so a machine
  // that never came up shows as failures from here on.
  EXPECT_NE(zuno.err().find("zuno: drive A stays empty: missing.dsk: no such file\n"), std::string::npos) << zuno.err();
  EXPECT_NE(zuno.err().find("zuno: drive B stays empty: fifo.dsk is not a regular file (a FIFO)\n"), std::string::npos)
      << zuno.err();
  EXPECT_NE(zuno.log().find("ZUNO: disk missing.dsk not inserted into drive A: no such file\n"), std::string::npos)
      << zuno.log();
  EXPECT_EQ(x.windowName(window), "ZUNO - CPC 6128  A: -  B: -  disk motor off");
  ASSERT_TRUE(x.closeWindow(window));
  EXPECT_EQ(zuno.waitExit(30), 0);
}

// Puts the real firmware folder ahead of the steps, so a refusal comes from the steps themselves.
// Callers check REQUIRE_FIRMWARE first.
CommandResult batch(const std::vector<std::string>& steps, const std::string& dir = ".") {
  std::vector<std::string> args = {batchProgram(), "--roms", firmwareDir()};
  args.insert(args.end(), steps.begin(), steps.end());
  return runProgram(args, dir);
}

TEST(BatchCommandLineTest, CountsAreCheckedAndFilesRefusedWithTheirCause) {
  REQUIRE_FIRMWARE();
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.file("folder"));
  dir.write("notes.txt", std::vector<uint8_t>(600, 'x'));
  struct Case {
    std::vector<std::string> steps;
    std::string message;
  };
  // The counts probe the edges: one below 0, one above 100000000, a number too big for 64 bits,
  // "1e3", which must not pass as 1, and an empty string. The insert cases put a valid --frames 1
  // first, so a failure in a later step must still give status 2.
  const Case cases[] = {
      {{"--frames", "-1"}, "--frames takes a count of 0 to 100000000 in digits, not '-1'"},
      {{"--frames", "100000001"}, "not '100000001'"},
      {{"--frames", "99999999999999999999999"}, "not '99999999999999999999999'"},
      {{"--frames", "1e3"}, "not '1e3'"},
      {{"--frames", ""}, "not ''"},
      {{"--log", dir.file("no/such/folder/x.log"), "--frames", "1"},
       "cannot write the log " + std::string(dir.file("no/such/folder/x.log")) + ": its folder does not exist"},
      {{"--disk-a", dir.file("missing.dsk"), "--frames", "1"},
       "drive A: " + dir.file("missing.dsk") + ": no such file"},
      {{"--disk-b", dir.file("fifo"), "--frames", "1"},
       "drive B: " + dir.file("fifo") + " is not a regular file (a FIFO)"},
      {{"--frames", "1", "--insert-a", dir.file("folder")},
       "drive A: " + dir.file("folder") + " is not a regular file (a folder)"},
      {{"--frames", "1", "--insert-b", dir.file("notes.txt")}, dir.file("notes.txt") + " is not a disk image"},
  };
  for (const Case& c : cases) {
    CommandResult r = batch(c.steps);
    EXPECT_EQ(r.status, 2) << c.message;
    // Found anywhere in standard error, since several messages here are only fragments, such as
    // "not '1e3'".
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // A firmware folder whose cpc6128.rom is a FIFO is refused at once too.
  std::filesystem::create_directory(dir.file("roms"));
  ASSERT_EQ(mkfifo(dir.file("roms/cpc6128.rom").c_str(), 0600), 0);
  // Calls runProgram directly because batch() would add the real firmware folder.
  CommandResult r = runProgram({batchProgram(), "--roms", dir.file("roms"), "--frames", "1"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(
      r.err.find("cpc6128.rom in the folder " + dir.file("roms") + " cannot be read: not a regular file (a FIFO)"),
      std::string::npos)
      << r.err;
  // --help is not an error.
  CommandResult help = runProgram({batchProgram(), "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--frames"), std::string::npos);
}

}  // namespace
