// The recording's file: made at the first motor stop after the CPC wrote,
// one file for everything recorded until the tape is ejected, never over a
// file that exists, the recordings kept when the file cannot be made, a
// file changed, replaced or deleted by another program meanwhile, and what
// a kill during the first write leaves.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "frontend/files/file_io.h"
#include "frontend/media/tape_files.h"
#include "support/test_support.h"
#include "tape/tape_builder.h"

namespace {

namespace fs = std::filesystem;

// A motor run from `start` with the write line changing `edges` times, 1 ms
// apart; the deck is brought past the relay's release.
uint64_t record(TapeDeck& deck, uint64_t start, int edges) {
  deck.portC(0x10, start);
  bool write = false;
  uint64_t t = start;
  for (int i = 0; i < edges; ++i) deck.portC((write = !write) ? 0x30 : 0x10, t += 1000);
  deck.portC(0x00, t += 1000);
  return t + TapeDeck::relayRelease;
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<fs::path> filesIn(const std::string& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  return files;
}

TEST(TapeFilesTest, OneFileHoldsEveryRecordingUntilTheTapeComesOut) {
  TempDir dir;
  TapeRecorder recorder(dir.file("TAPE"));
  TapeDeck deck;
  std::string message;

  uint64_t t = record(deck, 1000, 4);
  EXPECT_FALSE(recorder.collect(deck, t - 1, message)) << "the motor has not stopped yet";
  EXPECT_TRUE(recorder.collect(deck, t, message));
  const std::string file = recorder.path();
  EXPECT_EQ(message, "Recording the tape into " + file);
  EXPECT_EQ(fs::path(file).parent_path(), fs::path(dir.file("TAPE")));
  const std::size_t first = readFile(file).size();

  t = record(deck, t + 50000, 6);
  EXPECT_TRUE(recorder.collect(deck, t, message));
  EXPECT_EQ(message, "") << "the same file, written anew";
  EXPECT_EQ(recorder.path(), file);
  EXPECT_GT(readFile(file).size(), first);
  std::string error;
  std::unique_ptr<Tape> tape = openTape(readFile(file), file, error);
  ASSERT_TRUE(tape) << error;
  EXPECT_EQ(signal(*tape).size(), (4u + 1) + (6 + 1) - 1) << "two recordings, the low level between them joined";

  EXPECT_TRUE(recorder.close(deck, t, message));
  const std::vector<uint8_t> closed = readFile(file);
  EXPECT_NE(message.find("The recorded tape " + file + " is complete: 2 recordings"), std::string::npos) << message;
  // After the close, a new file: never the one closed, never one that exists.
  t = record(deck, t + 50000, 2);
  EXPECT_TRUE(recorder.collect(deck, t, message));
  EXPECT_NE(recorder.path(), file);
  EXPECT_EQ(filesIn(dir.file("TAPE")).size(), 2u);
  EXPECT_EQ(readFile(file), closed);
  EXPECT_TRUE(recorder.close(deck, t, message));
  EXPECT_TRUE(recorder.close(deck, t, message));
  EXPECT_EQ(message, "") << "nothing recorded since";
}

TEST(TapeFilesTest, ARecordingThatCannotBeWrittenIsKeptAndWrittenLater) {
  TempDir dir;
  dir.write("TAPE", {1});  // a file where the folder should be
  TapeRecorder recorder(dir.file("TAPE"));
  TapeDeck deck;
  std::string message;
  const uint64_t t = record(deck, 1000, 4);
  EXPECT_FALSE(recorder.collect(deck, t, message));
  EXPECT_NE(message.find("The tape's recording cannot be written"), std::string::npos) << message;
  EXPECT_NE(message.find("it is kept"), std::string::npos) << message;
  EXPECT_TRUE(recorder.unsaved());
  EXPECT_FALSE(recorder.close(deck, t, message)) << "still no folder";
  // At the end of the program no later try comes: the recording is lost, and
  // the message says which file could not be made and why.
  EXPECT_FALSE(recorder.close(deck, t, message, true));
  EXPECT_EQ(message.rfind("The tape's recording (1 recording, ", 0), 0u) << message;
  EXPECT_NE(message.find(" is lost: the folder " + dir.file("TAPE") + " cannot be used (Not a directory)"),
            std::string::npos)
      << message;
  EXPECT_EQ(message.find("motor stop"), std::string::npos) << message;

  fs::remove(dir.file("TAPE"));
  EXPECT_TRUE(recorder.close(deck, t, message));
  EXPECT_FALSE(recorder.unsaved());
  const std::vector<fs::path> files = filesIn(dir.file("TAPE"));
  ASSERT_EQ(files.size(), 1u);
  std::string error;
  std::unique_ptr<Tape> tape = openTape(readFile(files[0].string()), files[0].string(), error);
  ASSERT_TRUE(tape) << error;
  EXPECT_EQ(signal(*tape).size(), 5u);
}

// Another program's work on the recording's file between two recordings.
// Waits until the file system's clock has moved past the file's change time
// (it moves in ticks), so that a change made now shows in it.
void waitForTheClock(const std::string& path) {
  struct stat file {};
  ASSERT_EQ(stat(path.c_str(), &file), 0);
  const std::string probe = path + ".clock";
  for (int i = 0; i < 1000000; ++i) {
    std::ofstream(probe) << i;
    struct stat now {};
    ASSERT_EQ(stat(probe.c_str(), &now), 0);
    if (now.st_ctim.tv_sec != file.st_ctim.tv_sec || now.st_ctim.tv_nsec != file.st_ctim.tv_nsec) break;
  }
  fs::remove(probe);
}
void editInPlace(const std::string& file, const std::string&) { std::ofstream(file, std::ios::app) << "edited"; }
void rewriteKeepingSizeAndTime(const std::string& file, const std::string&) {  // then touch -r: cp -p, rsync -t
  struct stat before {};
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  waitForTheClock(file);
  std::vector<uint8_t> bytes = readFile(file);
  for (uint8_t& b : bytes) b ^= 0x55;
  std::ofstream(file, std::ios::binary | std::ios::in | std::ios::out)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}
void replaceWithALink(const std::string& file, const std::string& outside) {  // rm f; ln -s outside f
  fs::remove(file);
  fs::create_symlink(outside, file);
}
void deleteIt(const std::string& file, const std::string&) { fs::remove(file); }

struct OutsideChange {
  const char* what;
  void (*change)(const std::string& file, const std::string& outside);
  const char* message;  // after the file's name
  bool leftAlone;       // else written again where it was
};

TEST(TapeFilesTest, ARecordingChangedOrReplacedMeanwhileIsLeftAloneAndGoesOnInANewFile) {
  const OutsideChange cases[] = {
      {"edited in place", editInPlace, " was changed by another program since it was made by ZUNO", true},
      {"rewritten, its size and time kept", rewriteKeepingSizeAndTime,
       " was changed by another program since it was made by ZUNO (its size and modification time are as they "
       "were, but the system's change time is not)",
       true},
      {"replaced by a symbolic link", replaceWithALink, " now leads to another file (", true},
      {"deleted", deleteIt, " was missing (deleted or moved away since it was made by ZUNO), so it was written again",
       false},
  };
  for (const OutsideChange& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::vector<uint8_t> outsideBytes = {'k', 'e', 'e', 'p'};
    dir.write("outside.txt", outsideBytes);  // another program's file, outside TAPE/
    TapeRecorder recorder(dir.file("TAPE"));
    TapeDeck deck;
    std::string message;
    uint64_t t = record(deck, 1000, 4);
    ASSERT_TRUE(recorder.collect(deck, t, message)) << message;
    const std::string first = recorder.path();
    c.change(first, dir.file("outside.txt"));
    const bool linked = fs::is_symlink(first);
    const std::vector<uint8_t> left = readFile(first);

    t = record(deck, t + 50000, 6);
    ASSERT_TRUE(recorder.collect(deck, t, message)) << message;
    EXPECT_EQ(readFile(dir.file("outside.txt")), outsideBytes);
    const std::string now = recorder.path();
    if (!c.leftAlone) {
      EXPECT_EQ(message, "The tape's recording " + first + c.message);
      EXPECT_EQ(now, first);
    } else {
      EXPECT_EQ(message.rfind(first + c.message, 0), 0u) << message;
      const std::string goesOn =
          "; it was left as it is, and the tape's recording goes on in " + now + " (which holds all 2 recordings made on it)";
      EXPECT_EQ(message.substr(message.size() - std::min(message.size(), goesOn.size())), goesOn) << message;
      EXPECT_NE(now, first);
      EXPECT_EQ(fs::is_symlink(first), linked);
      EXPECT_EQ(readFile(first), left);
      EXPECT_EQ(fs::path(now).parent_path(), fs::path(dir.file("TAPE")));
    }
    std::string error;
    std::unique_ptr<Tape> tape = openTape(readFile(now), now, error);
    ASSERT_TRUE(tape) << error;
    EXPECT_EQ(signal(*tape).size(), (4u + 1) + (6 + 1) - 1) << "both recordings";
    // The new file is the recording's from now on.
    t = record(deck, t + 50000, 2);
    ASSERT_TRUE(recorder.collect(deck, t, message)) << message;
    EXPECT_EQ(message, "");
    EXPECT_EQ(recorder.path(), now);
  }
}

// A kill while the first recording is written: its name is not taken (no
// empty or cut file in TAPE/), and what the killed writer left is removed
// when ZUNO starts next, with nothing else.
TEST(TapeFilesTest, AKillDuringTheFirstWriteLeavesNoFileAndItsLeftoverGoesAtTheNextStart) {
  TempDir dir;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The recorder's write is cut by a kill once half of the bytes are out.
    FileIo::seams.write = [](int fd, const void* data, std::size_t count) -> ssize_t {
      const ssize_t written = ::write(fd, data, count / 2);
      ::kill(::getpid(), SIGKILL);
      return written;
    };
    TapeRecorder recorder(dir.file("TAPE"));
    TapeDeck deck;
    std::string message;
    recorder.collect(deck, record(deck, 1000, 4), message);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  std::vector<std::string> names;
  for (const fs::path& file : filesIn(dir.file("TAPE"))) names.push_back(file.filename());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].rfind(".zuno-", 0), 0u) << names[0];
  EXPECT_NE(names[0].find(".cdt.zuno-" + std::to_string(child) + "-"), std::string::npos) << names[0];

  // Beside it: a file of this process's own (its writer lives) and others' files.
  const std::string live = ".x.dsk.zuno-" + std::to_string(getpid()) + "-0-abcdef";
  for (const std::string& keep : {live, std::string(".notes.zuno-x"), std::string("zuno-1.cdt")})
    dir.write("TAPE/" + keep, {1});
  TempDir roms;
  roms.writeBlankFirmware();
  const CommandResult r = runProgram({batchProgram(), "--roms", roms.path, "--frames", "1"}, dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  names.clear();
  for (const fs::path& file : filesIn(dir.file("TAPE"))) names.push_back(file.filename());
  std::sort(names.begin(), names.end());
  std::vector<std::string> kept = {live, ".notes.zuno-x", "zuno-1.cdt"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(names, kept);
}

}  // namespace
