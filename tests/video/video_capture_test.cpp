// Video recordings (zuno-batch --video, the window's Shift+F12), decoded by
// FFmpeg's own tools: the file holds one frame per emulated frame, each the
// picture a screenshot of that frame shows, and the sound the WAV recording
// of the same run holds; a file that cannot be written is refused with its
// cause.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "frontend/loop/frame_loop.h"
#include "support/image.h"
#include "support/test_support.h"

namespace {

// The path of a program on PATH, or "".
std::string onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = folder + "/" + name;
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

#define REQUIRE_FFMPEG()                                                                               \
  do {                                                                                                 \
    if (onPath("ffmpeg").empty() || onPath("ffprobe").empty())                                         \
      GTEST_SKIP() << "skipped: ffmpeg and ffprobe (Debian's ffmpeg package) are needed to decode the " \
                      "videos (scripts/install-deps.sh installs them)";                                \
  } while (0)

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string ffprobe(const std::string& video, const std::string& stream, const std::string& entries) {
  const CommandResult r = runProgram({onPath("ffprobe"), "-v", "error", "-count_frames", "-select_streams", stream,
                                      "-show_entries", "stream=" + entries, "-of", "default=noprint_wrappers=1",
                                      video});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// The video's sound decoded: 16-bit stereo samples, as a WAV file's data.
std::vector<uint8_t> decodedSound(const std::string& video) {
  const std::string sound = video + ".pcm";
  const CommandResult r = runProgram({onPath("ffmpeg"), "-v", "error", "-i", video, "-map", "0:a", "-f", "s16le",
                                      "-c:a", "pcm_s16le", sound});
  EXPECT_EQ(r.status, 0) << r.err;
  return readFile(sound);
}

// BASIC prints a line and plays a quarter-second tone, over and over; the
// recording starts while it runs.
const char* const program = "10 PRINT \"ZUNO VIDEO\":SOUND 1,142,25,15:GOTO 10\\nRUN\\n";

TEST(VideoCapture, TenSecondsDecodeToTheScreenshotsAndTheWav) {
  REQUIRE_FIRMWARE();
  REQUIRE_FFMPEG();
  TempDir dir;
  // Frames 1, 250 and 500 of the recording get a screenshot each.
  const CommandResult run =
      runProgram({batchProgram(), "--roms", firmwareDir(), "--until", "Ready", "--type", program, "--video",
                  dir.file("run.mkv"), "--wav", dir.file("run.wav"), "--frames", "1", "--screenshot",
                  dir.file("1.png"), "--frames", "249", "--screenshot", dir.file("250.png"), "--frames", "250",
                  "--screenshot", dir.file("500.png")});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string video = dir.file("run.mkv");

  EXPECT_EQ(ffprobe(video, "v", "codec_name,width,height,r_frame_rate,nb_read_frames"),
            "codec_name=ffv1\nwidth=800\nheight=600\nr_frame_rate=50/1\nnb_read_frames=500\n");
  EXPECT_EQ(ffprobe(video, "a", "codec_name,sample_rate,channels"),
            "codec_name=pcm_s16le\nsample_rate=44100\nchannels=2\n");

  // The three frames, decoded as RGB, and the screenshots of the same frames.
  const std::string frames = dir.file("frames.rgb");
  const CommandResult decode =
      runProgram({onPath("ffmpeg"), "-v", "error", "-i", video, "-vf", "select=eq(n\\,0)+eq(n\\,249)+eq(n\\,499)",
                  "-vsync", "0", "-f", "rawvideo", "-pix_fmt", "rgb24", frames});
  ASSERT_EQ(decode.status, 0) << decode.err;
  const std::vector<uint8_t> decoded = readFile(frames);
  constexpr std::size_t frameBytes = 800 * 600 * 3;
  ASSERT_EQ(decoded.size(), 3 * frameBytes);
  const char* shots[] = {"1.png", "250.png", "500.png"};
  std::vector<std::vector<uint8_t>> pictures;
  for (int i = 0; i < 3; ++i) {
    const Image shot = readPng(dir.file(shots[i]));
    ASSERT_EQ(shot.width, 800);
    ASSERT_EQ(shot.height, 600);
    const std::vector<uint8_t> frame(decoded.begin() + i * frameBytes, decoded.begin() + (i + 1) * frameBytes);
    EXPECT_TRUE(frame == shot.rgb) << "frame of " << shots[i] << " differs from its screenshot";
    pictures.push_back(frame);
  }
  // BASIC's printing moves the picture: the frames compared are not one.
  EXPECT_NE(pictures[0], pictures[2]);

  // The sound, decoded, is the WAV recording's samples.
  const std::vector<uint8_t> wav = readFile(dir.file("run.wav"));
  ASSERT_GT(wav.size(), 44u);
  const std::vector<uint8_t> samples(wav.begin() + 44, wav.end());
  // 500 frames of 19,968 us at 44,100 Hz, four bytes a sample frame.
  EXPECT_NEAR(static_cast<double>(samples.size()), 500 * 0.019968 * 44100 * 4, 4 * 4);
  EXPECT_TRUE(decodedSound(video) == samples) << "the video's sound differs from the WAV recording";
  bool heard = false;
  for (std::size_t i = 0; i + 1 < samples.size() && !heard; i += 2) heard = samples[i] != 0 || samples[i + 1] != 0;
  EXPECT_TRUE(heard) << "the tone was not recorded";
}

TEST(VideoCapture, EndedByItsStepWhileTheRunGoesOn) {
  REQUIRE_FIRMWARE();
  REQUIRE_FFMPEG();
  TempDir dir;
  const CommandResult run = runProgram({batchProgram(), "--roms", firmwareDir(), "--frames", "10", "--video",
                                        dir.file("short.mkv"), "--frames", "30", "--video-end", "--frames", "20"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ffprobe(dir.file("short.mkv"), "v", "nb_read_frames"), "nb_read_frames=30\n");
}

TEST(VideoCapture, AFileThatCannotBeWrittenIsRefusedWithItsCause) {
  REQUIRE_FIRMWARE();
  TempDir dir;
  ::mkdir(dir.file("folder.mkv").c_str(), 0755);
  const struct {
    std::string path;
    std::string cause;
  } cases[] = {
      {dir.file("missing/run.mkv"), "its folder " + dir.file("missing") + " cannot be opened (No such file or directory)"},
      {dir.file("folder.mkv"), dir.file("folder.mkv") + " is a folder, not a file"},
  };
  for (const auto& c : cases) {
    const CommandResult run =
        runProgram({batchProgram(), "--roms", firmwareDir(), "--video", c.path, "--frames", "5"});
    EXPECT_EQ(run.status, 2) << c.path;
    EXPECT_NE(run.err.find(c.cause), std::string::npos) << run.err;
  }
  // Nothing is left behind, no temporary file either: the folder holds what it held.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path)) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"folder.mkv"});

  const CommandResult end = runProgram({batchProgram(), "--roms", firmwareDir(), "--video-end"});
  EXPECT_EQ(end.status, 2);
  EXPECT_NE(end.err.find("no video is being recorded"), std::string::npos) << end.err;
}

// The window's frame loop on the headless host (which has no sound device),
// in a working directory of its own, Shift+F12 pressed between frames.
class WindowRecording : public ::testing::Test {
protected:
  void SetUp() override {
    if (firmwareDir().empty() || onPath("ffprobe").empty()) return;
    char* here = getcwd(nullptr, 0);
    previous = here;
    std::free(here);
    ASSERT_EQ(chdir(work.path.c_str()), 0);
    loop.startUp(firmwareDir().c_str());
    // Every frame waits for its tick (the headless host's idle gives one),
    // a disk's probe at start-up included.
    loop.runner().pacing().setFastDisk(false);
    loop.runner().pacing().setFastTape(false);
    loop.runner().start();
    started = true;
  }
  void TearDown() override {
    if (!started) return;
    loop.shutdown();
    EXPECT_EQ(chdir(previous.c_str()), 0);
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) loop.runner().step();
  }
  // Shift+F12, run until the recording started or stopped (the F12 waits
  // behind the Shift until the firmware has read it), or until the overlay
  // said something else; the Shift let go after.
  void shiftF12() {
    const bool was = loop.runner().video().recording();
    const std::size_t overlays = host.overlayChanges;
    host.press(PcKey::LeftShift);
    host.tap(PcKey::F12);
    for (int i = 0; i < 100 && loop.runner().video().recording() == was && host.overlayChanges == overlays; ++i)
      frames(1);
    host.press(PcKey::LeftShift, false);
    frames(5);
  }

  TempDir work;
  std::string previous;
  bool started = false;
  HeadlessHost host;
  FrameLoop loop{host};
};

TEST_F(WindowRecording, ShiftF12RecordsEveryFrameIntoANewFileInVideo) {
  REQUIRE_FIRMWARE();
  REQUIRE_FFMPEG();
  frames(50);
  shiftF12();
  ASSERT_TRUE(loop.runner().video().recording()) << host.overlay;
  EXPECT_EQ(host.overlay, "Recording video (Shift+F12 stops)");
  frames(60);
  shiftF12();
  ASSERT_FALSE(loop.runner().video().recording());
  const VideoWriter& writer = loop.runner().video().videoWriter();
  EXPECT_GE(writer.framesTaken, 60u);
  const std::string path = writer.path();
  EXPECT_EQ(path.rfind("VIDEO/zuno-", 0), 0u) << path;
  EXPECT_EQ(host.overlay, "Video saved as " + path);
  EXPECT_EQ(ffprobe(work.file(path), "v", "nb_read_frames"),
            "nb_read_frames=" + std::to_string(writer.framesTaken) + "\n");
  // No sound device: each frame's length of silence keeps the sound with the picture.
  const std::vector<uint8_t> sound = decodedSound(work.file(path));
  EXPECT_EQ(sound.size(), writer.framesTaken * 882 * 4);
  EXPECT_EQ(std::count(sound.begin(), sound.end(), 0), static_cast<std::ptrdiff_t>(sound.size()));

  // The next recording in the same second gets a name of its own.
  shiftF12();
  frames(5);
  shiftF12();
  const std::string second = loop.runner().video().videoWriter().path();
  EXPECT_NE(second, path);
  int videos = 0;
  for (const auto& entry : std::filesystem::directory_iterator(work.file("VIDEO")))
    videos += entry.path().extension() == ".mkv";
  EXPECT_EQ(videos, 2);
}

TEST_F(WindowRecording, AVideoThatCannotStartSaysWhy) {
  REQUIRE_FIRMWARE();
  REQUIRE_FFMPEG();
  work.write("VIDEO", {'n', 'o'});  // a file where the folder would go
  frames(5);
  shiftF12();
  EXPECT_FALSE(loop.runner().video().recording());
  EXPECT_EQ(host.overlay.rfind("Video not started: ", 0), 0u) << host.overlay;
  EXPECT_NE(host.overlay.find("VIDEO"), std::string::npos) << host.overlay;
}

}  // namespace
