// Disks written by the real firmware and kept in their files, end to end in
// zuno-batch: SAVE and LOAD in one run and the next, a write-protected file,
// blank disks (--blank-a), and a write-back that fails at the end of a run.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "support/test_support.h"

namespace {

#define REQUIRE_DISKS()                                                                  \
  do {                                                                                   \
    REQUIRE_FIRMWARE();                                                                  \
    if (sharedDisksDir().empty())                                                        \
      GTEST_SKIP() << "skipped: the shared DSK images (boulderdash.dsk) were not found " \
                      "in the disks folder beside the firmware folder";                  \
  } while (0)

std::vector<uint8_t> slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

std::vector<std::string> batchArgs(const std::vector<std::string>& arguments) {
  std::vector<std::string> args = {batchProgram(), "--roms", firmwareDir()};
  args.insert(args.end(), arguments.begin(), arguments.end());
  return args;
}

CommandResult batch(const std::vector<std::string>& arguments, const std::string& workDir = ".") {
  return runProgram(batchArgs(arguments), workDir);
}

// A writable copy of the shared Boulder Dash disk in dir.
std::string copyOfBoulderDash(const TempDir& dir, const std::string& name) {
  dir.write(name, slurp(sharedDisksDir() + "/boulderdash.dsk"));
  return dir.file(name);
}

// SAVE and LOAD take about two seconds of CPC time (the disk operating
// system lets the motor spin up first): --frames 250 after them.

// A new run's CAT of the disk, expecting an entry ("TEST    .BAS").
CommandResult catalogueShows(const std::string& disk, const std::string& entry) {
  return batch({"--disk-a", disk, "--until", "Ready", "--type", "CAT\\n", "--until", "K free", "--expect", entry});
}

// A line of the screen text that is exactly `line`.
bool showsLine(const std::string& screen, const std::string& line) {
  return contains("\n" + screen, "\n" + line + "\n");
}

TEST(DiskWriteTest, SavedProgramLoadsInTheSameRunAndTheNext) {
  REQUIRE_DISKS();
  TempDir dir;
  const std::string disk = copyOfBoulderDash(dir, "game.dsk");
  CommandResult r = batch(
      {"--disk-a", disk,     "--until",  "Ready",  "--type", "10 PRINT \\\"HI\\\"\\n", "--type",   "SAVE\\\"TEST\\n",
       "--frames", "250",    "--type",   "NEW\\n", "--type", "LOAD\\\"TEST\\n",        "--frames", "250",
       "--type",   "RUN\\n", "--frames", "20",     "--text"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(showsLine(r.out, "HI")) << r.out;
  // The end of the run wrote the disk back: a new machine finds the program.
  r = batch({"--disk-a", disk, "--until", "Ready", "--type", "LOAD\\\"TEST\\n", "--frames", "250", "--type", "RUN\\n",
             "--frames", "20", "--text"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(showsLine(r.out, "HI")) << r.out;
}

TEST(DiskWriteTest, ReadOnlyFileIsAWriteProtectedDisk) {
  REQUIRE_DISKS();
  TempDir dir;
  const std::string disk = copyOfBoulderDash(dir, "game.dsk");
  ASSERT_EQ(chmod(disk.c_str(), 0444), 0);
  const std::vector<uint8_t> before = slurp(disk);
  CommandResult r =
      batch({"--disk-a", disk, "--until", "Ready", "--type", "10 PRINT 1\\n", "--type", "SAVE\\\"TEST\\n", "--until",
             "Retry, Ignore or Cancel?", "--expect", "write protected", "--type", "c", "--frames", "20", "--text"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_TRUE(contains(r.out, "Retry, Ignore or Cancel? C\nReady\n")) << r.out;  // cancelled
  EXPECT_EQ(slurp(disk), before);
}

TEST(DiskWriteTest, BlankDiskHasAllItsRoomFreeAndNeverReplacesAFile) {
  REQUIRE_FIRMWARE();
  TempDir dir;
  const std::string blank = dir.file("blank.dsk");
  CommandResult r =
      batch({"--blank-a", blank, "--until", "Ready", "--type", "CAT\\n", "--until", "K free", "--expect", "178K free"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  // Drive B, and a file that exists: refused, the file as it was.
  const std::vector<uint8_t> made = slurp(blank);
  for (const char* step : {"--blank-a", "--blank-b"}) {
    r = batch({"--frames", "2", step, blank, "--frames", "2"});
    EXPECT_EQ(r.status, 2) << step;
    EXPECT_TRUE(contains(r.err, "cannot create " + blank + ": something of that name exists already")) << r.err;
    EXPECT_EQ(slurp(blank), made);
  }
  r = batch({"--blank-b", dir.file("b.dsk"), "--until", "Ready", "--type", "|B\\n", "--frames", "20", "--type",
             "CAT\\n", "--until", "K free", "--expect", "Drive B: user  0"});
  EXPECT_EQ(r.status, 0) << r.err << r.out;
}

// zuno-batch with the device trace on and its log going into a pipe read
// here: once the log says the machine runs, `meanwhile` is called while the
// run waits on its full log, so that it happens before the run can end.
CommandResult batchHeldAtTheStart(const TempDir& dir, const std::vector<std::string>& arguments,
                                  const std::function<void()>& meanwhile, std::string& logLines) {
  const std::string fifo = dir.file("log.fifo");
  EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // A writer of our own keeps the pipe from reading as ended before the run opens it.
  const int holder = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  EXPECT_TRUE(reader >= 0 && holder >= 0);
  std::vector<std::string> args = {"--log", fifo};
  args.insert(args.end(), arguments.begin(), arguments.end());
  setenv("ZUNO_TRACE", "0", 1);
  CommandResult result;
  std::atomic<bool> done{false};
  std::thread run([&] {
    result = batch(args, dir.path);
    done = true;
  });
  std::string log;
  bool running = false, holding = true;
  char buffer[65536];
  for (;;) {
    pollfd p = {reader, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) {
      if (done && holding) break;  // ended before its log said it runs
      continue;
    }
    const ssize_t n = read(reader, buffer, sizeof buffer);
    if (n == 0 && !holding) break;  // the run closed its log
    if (n <= 0) continue;
    // Only the front end's lines are kept; the trace is what holds the run.
    log.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end; (end = log.find('\n')) != std::string::npos; log.erase(0, end + 1)) {
      const std::string line = log.substr(0, end);
      if (line.rfind("ZUNO: ", 0) == 0 || line.rfind("CPC: ", 0) == 0) logLines += line + "\n";
      if (!running && line == "CPC: running...") {
        running = true;
        unsetenv("ZUNO_TRACE");
        meanwhile();
        close(holder);
        holding = false;
      }
    }
  }
  run.join();
  if (holding) close(holder);
  close(reader);
  unsetenv("ZUNO_TRACE");
  EXPECT_TRUE(running) << "the run never said it runs:\n" << result.err;
  return result;
}

TEST(DiskWriteTest, WriteBackThatFailsAtTheEndLeavesAnUnsavedCopyAndAnError) {
  REQUIRE_DISKS();
  TempDir dir;
  const std::string disk = copyOfBoulderDash(dir, "game.dsk");
  std::string log;
  // After the disk went in, a folder takes the file's place: the changed disk
  // cannot go back there (not even for the superuser).
  CommandResult r = batchHeldAtTheStart(
      dir,
      {"--disk-a", disk, "--until", "Ready", "--type", "10 PRINT 1\\n", "--type", "SAVE\\\"TEST\\n", "--frames", "250",
       "--expect", "Ready", "--expect", "a step that fails"},
      [&] {
        std::filesystem::remove(disk);
        std::filesystem::create_directory(disk);
        std::ofstream(disk + "/inside") << "kept";
      },
      log);
  EXPECT_EQ(r.status, 3) << r.err;  // also after a step that failed
  EXPECT_TRUE(contains(r.err, "zuno-batch: disk A: cannot write " + disk)) << r.err;
  EXPECT_TRUE(contains(r.err, "its changes were saved as " + dir.path + "/game-unsaved-")) << r.err;
  EXPECT_TRUE(contains(log, "ZUNO: disk A: cannot write " + disk)) << log;
  std::ifstream inside(disk + "/inside");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(inside), {}), "kept");
  // The copy holds the saved program.
  std::string copy;
  for (const auto& e : std::filesystem::directory_iterator(dir.path))
    if (e.path().filename().string().rfind("game-unsaved-", 0) == 0) copy = e.path().string();
  ASSERT_FALSE(copy.empty());
  CommandResult cat = catalogueShows(copy, "TEST    .BAS");
  EXPECT_EQ(cat.status, 0) << cat.err << cat.out;
}

// Ctrl+C or a CI job's timeout in the middle of a run: the SAVE made before
// it is in the file afterwards, and the run ends with the signal's status.
TEST(DiskWriteTest, ASignalEndsTheRunWithTheDiskWrittenBack) {
  REQUIRE_DISKS();
  const struct {
    int signal;
    const char* name;
  } cases[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string disk = copyOfBoulderDash(dir, "game.dsk");
    const std::string out = dir.file("out"), err = dir.file("err");
    // The SAVE (the disk busy within 250 frames, then at rest), then a run
    // that would go on for days of CPC time.
    const std::vector<std::string> args =
        batchArgs({"--disk-a", disk, "--until", "Ready", "--type", "10 PRINT 2\\n", "--type", "SAVE\\\"TWO\\n",
                   "--frames", "250", "--until-disk-idle", "--frames", "100000000"});
    const pid_t pid = startProgram(args, out, err);
    ASSERT_GT(pid, 0);
    // Once the disk has rested (the SAVE done), the signal.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    bool saved = false;
    while (!saved && std::chrono::steady_clock::now() < limit && waitpid(pid, nullptr, WNOHANG) == 0) {
      std::ifstream in(out);
      saved = contains(std::string(std::istreambuf_iterator<char>(in), {}), "disk_last_used_s=");
      if (!saved) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(saved) << "the run never finished its SAVE";
    kill(pid, c.signal);
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    std::ifstream errIn(err);
    const std::string errors(std::istreambuf_iterator<char>(errIn), {});
    ASSERT_TRUE(WIFEXITED(wstatus)) << errors;
    EXPECT_EQ(WEXITSTATUS(wstatus), 128 + c.signal) << errors;
    EXPECT_TRUE(contains(errors, std::string("zuno-batch: stopped by ") + c.name)) << errors;
    EXPECT_TRUE(contains(errors, "the changes to the disk in drive A were written back to " + disk)) << errors;
    CommandResult cat = catalogueShows(disk, "TWO     .BAS");
    EXPECT_EQ(cat.status, 0) << cat.err << cat.out;
  }
}

// A disk file deleted while the run goes on is written again at its end:
// said on standard error, as the other write-back outcomes are.
TEST(DiskWriteTest, ADiskDeletedDuringTheRunIsWrittenAgainAndThatIsSaid) {
  REQUIRE_DISKS();
  TempDir dir;
  const std::string disk = copyOfBoulderDash(dir, "game.dsk");
  std::string log;
  CommandResult r = batchHeldAtTheStart(
      dir,
      {"--disk-a", disk, "--until", "Ready", "--type", "10 PRINT 1\\n", "--type", "SAVE\\\"TEST\\n", "--frames", "250"},
      [&] { std::filesystem::remove(disk); }, log);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string said = "disk A: " + disk +
                           " was missing (deleted or moved away since it was inserted), so it was "
                           "written again";
  EXPECT_TRUE(contains(r.err, "zuno-batch: " + said + "\n")) << r.err;
  EXPECT_TRUE(contains(log, "ZUNO: " + said)) << log;
  CommandResult cat = catalogueShows(disk, "TEST    .BAS");
  EXPECT_EQ(cat.status, 0) << cat.err << cat.out;
}

}  // namespace
