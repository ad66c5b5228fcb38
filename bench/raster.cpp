// The whole machine where the video works hardest, on the headless host with
// the real firmware, run as bench/machine.cpp runs the idle prompt (frames
// with their tick steps, one frame in 50 drawn in the scan-line look):
//   raster   a raster-bar program that sets pen 0 and the border on every
//            line, one change inside the picture and one in the border
//   dtc_load the machine while the disk operating system loads the DTC demo
//            from dtc.dsk: the first 3 s after RUN"-DTC, the drive timed
//   dtc      the DTC demo itself (rasters, start address and CRTC register
//            changes every line), from 4 s after it took over the screen
// Needs $ZUNO_ROMS (and the shared disks beside it for the demo); without
// them the benchmark says it skipped.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/media/disk_files.h"
#include "frontend/loop/frame_loop.h"
#include "frontend/host/headless_host.h"

namespace {

HeadlessHost headless;
FrameLoop loop(headless);

// Frames as the programs run them; the sound, when generated, is taken
// away after each as the front end would.
void frames(int n) {
  for (int i = 0; i < n; ++i) {
    loop.runner().step(nullptr, true);
    loop.cpc().psg.clearSamples();
  }
}

void measure(const char* name, int count) {
  const auto start = std::chrono::steady_clock::now();
  frames(count);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("BENCH machine_speed_%s %.0f x_realtime\n", name, count / 50.0 / wall);
}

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

// Raster bars (pasmo, org &4000):
//         di / ld l,&00 / ld h,&10 / ld e,&40
//   frame: ld b,&f5
//   vs:    in a,(c) / rra / jr nc,vs          ; wait for VSync
//         ld b,&7f / ld d,200
//   line:  out (c),l / out (c),e              ; pen 0 = e
//         out (c),h / out (c),e               ; border = e
//         inc e / ld a,e / and &1f / or &40 / ld e,a
//         ds 37,0                             ; 64 units a pass
//         dec d / jr nz,line / jr frame
const uint8_t rasterBars[] = {0xf3, 0x2e, 0x00, 0x26, 0x10, 0x1e, 0x40, 0x06, 0xf5, 0xed, 0x78, 0x1f, 0x30, 0xfb, 0x06,
                              0x7f, 0x16, 0xc8, 0xed, 0x69, 0xed, 0x59, 0xed, 0x61, 0xed, 0x59, 0x1c, 0x7b, 0xe6, 0x1f,
                              0xf6, 0x40, 0x5f, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x15, 0x20, 0xc9, 0x18, 0xbc};

}  // namespace

int main() {
  const char* roms = std::getenv("ZUNO_ROMS");
  if (!roms || !*roms || !std::filesystem::exists(std::string(roms) + "/cpc6128.rom")) {
    std::printf("BENCH raster skipped: set ZUNO_ROMS to the folder holding the CPC firmware\n");
    return 0;
  }
  loop.startUp(roms);
  loop.runner().pacing().setSyncDraw(false);  // one frame in 50 drawn
  loop.runner().start();
  frames(150);  // start-up, up to the Ready prompt

  // The raster bars take over from BASIC.
  Cpc& cpc = loop.cpc();
  for (std::size_t i = 0; i < sizeof rasterBars; ++i) cpc.memory.ram[0x4000 + i] = rasterBars[i];
  cpc.z80.IFF = 0;
  cpc.z80.PC = 0x4000;
  frames(10);
  measure("raster", 3000);

  const std::string disk = ((std::filesystem::path(roms) / "..").lexically_normal() / "disks" / "dtc.dsk").string();
  if (!std::filesystem::exists(disk)) {
    std::printf("BENCH machine_speed_dtc skipped: %s not found\n", disk.c_str());
  } else {
    loop.cpc().reset();
    frames(150);
    std::string error;
    if (!loadDiskFile(cpc.drives[0], disk, error)) std::printf("BENCH machine_speed_dtc: %s\n", error.c_str());
    // run"-dtc and Return.
    type({{PcKey::R, false},
          {PcKey::U, false},
          {PcKey::N, false},
          {PcKey::Num2, true},
          {PcKey::Minus, false},
          {PcKey::D, false},
          {PcKey::T, false},
          {PcKey::C, false},
          {PcKey::Enter, false}});
    measure("dtc_load", 150);
    // The demo shows 50 characters a line where BASIC shows 40.
    for (int i = 0; i < 3000 && cpc.crtc.HDisp() == 40; ++i) frames(1);
    frames(200);  // the demo's first part
    if (cpc.crtc.HDisp() == 40) std::printf("BENCH machine_speed_dtc skipped: the demo did not start\n");
    else {
      measure("dtc", 3000);
      cpc.psg.setSoundOutput(44100, false);
      measure("dtc_sound", 3000);
    }
  }
  loop.shutdown();
  return 0;
}
