// The WAV recorder: a valid file after every block, however the recording
// ends, and a clear message for every failure.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "frontend/sound/wav_writer.h"
#include "support/test_support.h"

namespace {

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t le32(const std::vector<uint8_t>& b, std::size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, std::size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// Checks the file is a complete 16-bit stereo PCM WAV whose sizes match the
// file and whose samples are `expected`.
void expectValidWav(const std::string& path, const std::vector<int16_t>& expected, int rate = 44100) {
  const std::vector<uint8_t> b = readFile(path);
  ASSERT_GE(b.size(), 44u) << path;
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(le32(b, 4), b.size() - 8);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(le32(b, 16), 16u);
  EXPECT_EQ(le16(b, 20), 1);  // PCM
  EXPECT_EQ(le16(b, 22), 2);  // stereo
  EXPECT_EQ(le32(b, 24), uint32_t(rate));
  EXPECT_EQ(le32(b, 28), uint32_t(rate) * 4);
  EXPECT_EQ(le16(b, 32), 4);
  EXPECT_EQ(le16(b, 34), 16);
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
  ASSERT_EQ(le32(b, 40), b.size() - 44);
  ASSERT_EQ(b.size() - 44, expected.size() * 2);
  for (std::size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(static_cast<int16_t>(le16(b, 44 + 2 * i)), expected[i]) << "sample " << i;
}

std::vector<int16_t> block(std::size_t frames, int seed) {
  std::vector<int16_t> s(frames * 2);
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<int16_t>((int(i) * 7919 + seed * 104729) % 65536 - 32768);
  return s;
}

TEST(WavWriter, ValidAfterEveryBlock) {
  TempDir dir;
  const std::string path = dir.file("rec.wav");
  WavWriter wav;
  ASSERT_TRUE(wav.open(path)) << wav.message();
  expectValidWav(path, {});
  std::vector<int16_t> all;
  int seed = 0;
  for (std::size_t frames : {882u, 0u, 1u, 4410u, 883u}) {
    const std::vector<int16_t> b = block(frames, ++seed);
    ASSERT_EQ(wav.write(b.data(), frames), WavWriter::Status::ok) << wav.message();
    all.insert(all.end(), b.begin(), b.end());
    expectValidWav(path, all);
  }
  EXPECT_EQ(wav.dataBytes(), all.size() * 2);
  EXPECT_TRUE(wav.close());
  EXPECT_FALSE(wav.isOpen());
  expectValidWav(path, all);
  EXPECT_EQ(wav.write(all.data(), 1), WavWriter::Status::closed);
}

TEST(WavWriter, ReopeningStartsAFreshRecording) {
  TempDir dir;
  const std::string path = dir.file("rec.wav");
  {
    WavWriter wav;
    ASSERT_TRUE(wav.open(path, 48000));
    const std::vector<int16_t> b = block(1000, 1);
    wav.write(b.data(), 1000);
  }  // the destructor ends the recording
  expectValidWav(path, block(1000, 1), 48000);
  WavWriter wav;
  ASSERT_TRUE(wav.open(path));
  expectValidWav(path, {});
}

TEST(WavWriter, OpenFailuresNameTheFileAndTheCause) {
  TempDir dir;
  struct Case {
    std::string path;
    const char* cause;
  };
  const Case cases[] = {
      {dir.file("no/such/folder/rec.wav"), "No such file or directory"},
      {dir.path, "Is a directory"},
      {"/dev/full", "No space left on device"},
  };
  for (const Case& c : cases) {
    WavWriter wav;
    EXPECT_FALSE(wav.open(c.path)) << c.path;
    EXPECT_FALSE(wav.isOpen());
    EXPECT_NE(wav.message().find("'" + c.path + "'"), std::string::npos) << wav.message();
    EXPECT_NE(wav.message().find(c.cause), std::string::npos) << wav.message();
    EXPECT_EQ(wav.write(block(1, 1).data(), 1), WavWriter::Status::closed);
  }
}

// At the size limit the fitting frames go in, recording stops with a
// message, and the file stays valid.
TEST(WavWriter, StopsAtTheSizeLimit) {
  TempDir dir;
  const std::string path = dir.file("rec.wav");
  WavWriter wav;
  ASSERT_TRUE(wav.open(path));
  wav.setDataLimit(1002);  // 250 frames and a half
  const std::vector<int16_t> b = block(200, 1);
  ASSERT_EQ(wav.write(b.data(), 200), WavWriter::Status::ok);
  ASSERT_EQ(wav.write(b.data(), 200), WavWriter::Status::full);
  EXPECT_FALSE(wav.isOpen());
  EXPECT_NE(wav.message().find("4 GB limit"), std::string::npos) << wav.message();
  EXPECT_NE(wav.message().find(path), std::string::npos) << wav.message();
  std::vector<int16_t> expected = b;
  expected.insert(expected.end(), b.begin(), b.begin() + 100);
  expectValidWav(path, expected);
  EXPECT_EQ(wav.write(b.data(), 1), WavWriter::Status::closed);
  // The real limit keeps both 32-bit sizes in range.
  EXPECT_LE(WavWriter::maxDataBytes + 36, 0xFFFFFFFFull);
  EXPECT_EQ(WavWriter::maxDataBytes % 4, 0u);
}

// Runs `body` in a child process and returns its exit status (or -signal).
template <typename Body>
int inChild(Body body) {
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// A write that fails half way (here the file size limit of the process) is
// reported as a failure, never as success, and the file keeps its blocks.
TEST(WavWriter, FailedWriteIsReported) {
  TempDir dir;
  const std::string path = dir.file("rec.wav");
  const int status = inChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{6000, 6000};
    setrlimit(RLIMIT_FSIZE, &limit);
    WavWriter wav;
    if (!wav.open(path)) _exit(10);
    const std::vector<int16_t> b = block(1000, 1);
    if (wav.write(b.data(), 1000) != WavWriter::Status::ok) _exit(11);
    if (wav.write(b.data(), 1000) != WavWriter::Status::failed) _exit(12);
    if (wav.message().find("File too large") == std::string::npos) _exit(13);
    if (wav.message().find(path) == std::string::npos) _exit(14);
    if (wav.isOpen()) _exit(15);
  });
  EXPECT_EQ(status, 0);
  // The first block is there; the bytes of the failed one that reached the
  // file lie beyond the data size, where readers do not look.
  const std::vector<uint8_t> b = readFile(path);
  ASSERT_GE(b.size(), 4044u);
  EXPECT_EQ(le32(b, 40), 4000u);
  EXPECT_EQ(le32(b, 4), 4036u);
}

// Killed without a chance to close, the recording is still a valid file.
TEST(WavWriter, ValidWhenTheProcessIsKilled) {
  TempDir dir;
  const std::string path = dir.file("rec.wav");
  const int status = inChild([&] {
    WavWriter wav;
    if (!wav.open(path)) _exit(10);
    for (int i = 0; i < 3; ++i) wav.write(block(882, i).data(), 882);
    raise(SIGKILL);
  });
  EXPECT_EQ(status, -SIGKILL);
  std::vector<int16_t> expected;
  for (int i = 0; i < 3; ++i) {
    const std::vector<int16_t> b = block(882, i);
    expected.insert(expected.end(), b.begin(), b.end());
  }
  expectValidWav(path, expected);
}

}  // namespace
