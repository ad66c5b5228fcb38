// The machine with its past kept for going back in time (a state every 4
// frames, frontend/loop/rewind.h), on the headless host with the real
// firmware, run as bench/machine.cpp runs the idle prompt:
//   machine_speed_rewind     the idle prompt with 60 s kept, and its share
//                            of the speed without (the best of three runs
//                            of each, taken in turns)
//   rewind_memory_60s_prompt the bytes held after 60 s at the prompt
//   rewind_memory_60s_dtc    the bytes held after 60 s of the DTC demo
//                            (dtc.dsk from the shared disks), rasters and
//                            a picture that changes every frame
// Needs $ZUNO_ROMS (and the shared disks beside it for the demo); without
// them the benchmark says it skipped.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/host/headless_host.h"
#include "frontend/loop/frame_loop.h"
#include "frontend/media/disk_files.h"

namespace {

HeadlessHost headless;
FrameLoop loop(headless);

void frames(int n) {
  for (int i = 0; i < n; ++i) {
    loop.runner().step(nullptr, true);
    loop.cpc().psg.clearSamples();
  }
}

// Times realtime over `count` frames.
double speed(int count) {
  const auto start = std::chrono::steady_clock::now();
  frames(count);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return count / 50.0 / wall;
}

double megabytes() { return static_cast<double>(loop.session().rewind().states().bytesHeld()) / (1 << 20); }

// Keys held for two ticks and released for two, Shift where asked.
void type(const std::vector<std::pair<PcKey, bool>>& keys) {
  for (const auto& [key, shift] : keys) {
    headless.press(PcKey::LeftShift, shift);
    headless.press(key);
    frames(2);
    headless.releaseAll();
    frames(2);
  }
}

}  // namespace

int main() {
  const char* roms = std::getenv("ZUNO_ROMS");
  if (!roms || !*roms || !std::filesystem::exists(std::string(roms) + "/cpc6128.rom")) {
    std::printf("BENCH rewind skipped: set ZUNO_ROMS to the folder holding the CPC firmware\n");
    return 0;
  }
  loop.startUp(roms);
  loop.runner().pacing().setSyncDraw(false);  // one frame in 50 drawn
  loop.runner().start();
  Rewind& rewind = loop.session().rewind();
  frames(150);  // start-up, up to the Ready prompt

  double without = 0, with = 0;
  for (int run = 0; run < 3; ++run) {
    rewind.setSeconds(0);
    without = std::max(without, speed(1500));
    rewind.setSeconds(60);
    with = std::max(with, speed(1500));
  }
  std::printf("BENCH machine_speed_rewind %.0f x_realtime (%.1f %% of %.0f without)\n", with, 100 * with / without,
              without);
  rewind.setSeconds(60);
  frames(3000);
  std::printf("BENCH rewind_memory_60s_prompt %.1f MB (%zu states)\n", megabytes(), rewind.states().states());

  const std::string disk = ((std::filesystem::path(roms) / "..").lexically_normal() / "disks" / "dtc.dsk").string();
  if (!std::filesystem::exists(disk)) {
    std::printf("BENCH rewind_memory_60s_dtc skipped: %s not found\n", disk.c_str());
  } else {
    Cpc& cpc = loop.cpc();
    std::string error;
    if (!loadDiskFile(cpc.drives[0], disk, error)) std::printf("BENCH rewind_memory_60s_dtc: %s\n", error.c_str());
    type({{PcKey::R, false},
          {PcKey::U, false},
          {PcKey::N, false},
          {PcKey::Num2, true},
          {PcKey::Minus, false},
          {PcKey::D, false},
          {PcKey::T, false},
          {PcKey::C, false},
          {PcKey::Enter, false}});
    for (int i = 0; i < 3000 && cpc.crtc.HDisp() == 40; ++i) frames(1);
    if (cpc.crtc.HDisp() == 40) {
      std::printf("BENCH rewind_memory_60s_dtc skipped: the demo did not start\n");
    } else {
      rewind.setSeconds(60);
      frames(3000);
      std::printf("BENCH rewind_memory_60s_dtc %.1f MB (%zu states)\n", megabytes(), rewind.states().states());
    }
  }
  loop.shutdown();
  return 0;
}
