// The recording's file: made at the first motor stop after the CPC wrote,
// one file for everything recorded until the tape is ejected, never over a
// file that exists, and the recordings kept when the file cannot be made.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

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

}  // namespace
