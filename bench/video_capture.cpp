// The window's video recording (Shift+F12) against the 50 Hz pace: the
// frame loop on the headless host with the real firmware, BASIC printing
// without pause (the picture scrolls, the coder gets no easy frames) and a
// tone playing, 60 s of emulated time recorded with the pacing off (each
// frame's tick comes at once), every frame drawn and coded.
//
// The coder's time of every frame is kept, and the 50 Hz window is modelled
// with it: a frame arrives every 20 ms, the coder takes them in order, and a
// frame that finds the queue (VideoWriter::frameSlots) full is one the
// window would have had to wait for, losing its pace (video_frames_dropped,
// which must be 0). Also the coder's mean time per frame, its slowest
// frame, and how often the unpaced run had to wait for it (the emulation
// is far faster than real time, so that says only that it outran the coder).
// Needs $ZUNO_ROMS; without it the benchmark says it is skipped.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "frontend/host/headless_host.h"
#include "frontend/loop/frame_loop.h"

int main() {
  const char* roms = std::getenv("ZUNO_ROMS");
  if (!roms || !*roms || !std::filesystem::exists(std::string(roms) + "/cpc6128.rom")) {
    std::printf("BENCH video_capture skipped: set ZUNO_ROMS to the folder holding the CPC firmware\n");
    return 0;
  }
  const std::filesystem::path work = std::filesystem::temp_directory_path() /
                                     ("zuno-bench-video-" + std::to_string(static_cast<long>(getpid())));
  std::filesystem::create_directories(work);
  std::filesystem::current_path(work);

  static HeadlessHost host;
  static FrameLoop loop{host};
  loop.startUp(roms);
  loop.runner().pacing().setFastDisk(false);
  loop.runner().start();
  Runner& runner = loop.runner();
  for (int f = 0; f < 150; ++f) runner.step(nullptr, true);  // to BASIC's Ready
  loop.commands().paste("10 SOUND 1,142,50,15\n20 PRINT \"ZUNO VIDEO \";:GOTO 10\nRUN\n");
  for (int f = 0; f < 1500 && loop.input().typist.busy(); ++f) runner.step(nullptr, true);

  VideoRecording& video = runner.video();
  video.videoWriter().keepFrameTimes = true;
  video.start(44100);
  if (!video.recording()) {
    std::printf("BENCH video_capture failed: %s\n", video.videoWriter().message().c_str());
    return 1;
  }
  constexpr int frames = 60 * 50;
  const auto start = std::chrono::steady_clock::now();
  for (int f = 0; f < frames; ++f) runner.step(nullptr, true);
  const double runSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const VideoWriter& writer = video.videoWriter();
  const uint64_t waited = writer.framesWaited;
  const double coding = writer.codingSeconds();
  const std::vector<float> times = writer.frameTimes();
  const std::string said = video.stop();

  // The 50 Hz window: a frame every 20 ms into a queue of frameSlots.
  std::deque<double> done;  // when each frame in the queue is coded
  int dropped = 0;
  double last = 0;
  for (std::size_t n = 0; n < times.size(); ++n) {
    const double arrives = 20.0 * static_cast<double>(n);
    while (!done.empty() && done.front() <= arrives) done.pop_front();
    if (done.size() >= VideoWriter::frameSlots) {
      ++dropped;
      continue;
    }
    last = std::max(arrives, last) + times[n];
    done.push_back(last);
  }
  const double slowest = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
  const uintmax_t bytes = std::filesystem::exists(writer.path()) ? std::filesystem::file_size(writer.path()) : 0;

  std::printf("BENCH video_frames_dropped %d frames\n", dropped);
  std::printf("BENCH video_encode_ms_per_frame %.2f ms\n", times.empty() ? 0.0 : coding * 1000 / times.size());
  std::printf("BENCH video_encode_slowest_frame %.2f ms\n", slowest);
  std::printf("BENCH video_unpaced_frames_waited %llu frames\n", static_cast<unsigned long long>(waited));
  std::printf("BENCH video_unpaced_ms_per_frame %.2f ms\n", runSeconds * 1000 / frames);
  std::printf("BENCH video_file_bytes_per_frame %.0f bytes\n", static_cast<double>(bytes) / frames);
  if (said.rfind("Video saved as ", 0) != 0) std::printf("BENCH video_capture failed: %s\n", said.c_str());
  loop.shutdown();
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  std::filesystem::remove_all(work);
  return 0;
}
