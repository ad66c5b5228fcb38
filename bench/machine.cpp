// The whole machine on the headless host with the real firmware: start-up,
// then frames at BASIC's idle prompt, each followed by its tick step (as with
// the speed limiter on, without waiting), one frame in 50 drawn in the
// scan-line look. Needs $ZUNO_ROMS; without it the benchmark says it skipped.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "frontend/frame_loop.h"
#include "frontend/headless_host.h"

int main() {
  const char* roms = std::getenv("ZUNO_ROMS");
  if (!roms || !*roms || !std::filesystem::exists(std::string(roms) + "/cpc6128.rom")) {
    std::printf("BENCH machine skipped: set ZUNO_ROMS to the folder holding the CPC firmware\n");
    return 0;
  }
  static HeadlessHost headless;
  setHost(&headless);
  static FrameLoop loop;
  loop.startUp(roms);
  loop.syncDraw = 0;  // one frame in 50 drawn
  loop.start();

  auto frames = [](int n) {
    for (int i = 0; i < n; ++i) loop.step(nullptr, true);
  };
  frames(150);  // start-up, up to the Ready prompt

  constexpr int measured = 5000;
  const auto start = std::chrono::steady_clock::now();
  frames(measured);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::printf("BENCH machine_fps %.0f frames/s\n", measured / wall);
  std::printf("BENCH machine_speed %.0f x_realtime\n", measured / 50.0 / wall);
  loop.shutdown();
  return 0;
}
