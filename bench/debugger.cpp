// The debugger's checked path: the machine's frames while a debugger is
// attached with one address breakpoint that is never reached, against the
// same frames on the plain path (the path every run takes while no
// breakpoint is set). Measured on a Z80 loop in RAM without firmware (block
// moves, calls, (IX+d)/(IY+d) and FD CB forms, the interrupt at every 52
// lines), and at BASIC's idle prompt with the real firmware (needs
// $ZUNO_ROMS, else that part says it skipped).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "frontend/host/headless_host.h"
#include "frontend/loop/frame_loop.h"
#include "machine/cpc.h"
#include "debug/debugger.h"

namespace {

// At &4000 (pasmo): ROMs off, then a loop of LDIR, CALLs and indexed forms.
const uint8_t program[] = {
    0x01, 0x8c, 0x7f, 0xed, 0x49, 0x31, 0x00, 0xc0, 0xdd, 0x21, 0x00, 0x50, 0xfd, 0x21, 0x00, 0x70, 0xed, 0x56,
    0xfb, 0x21, 0x00, 0x50, 0x11, 0x00, 0x60, 0x01, 0x00, 0x01, 0xed, 0xb0, 0x06, 0x64, 0xc5, 0xcd, 0x29, 0x40,
    0xc1, 0x10, 0xf9, 0x18, 0xea, 0xdd, 0x7e, 0x01, 0x80, 0xfd, 0x77, 0x02, 0xfd, 0xcb, 0x03, 0x06, 0xc9,
};
constexpr uint16_t neverReached = 0x9000;

double seconds(auto&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Best of three passes of `frames` frames, in multiples of real time.
double loopSpeed(bool checked, int frames) {
  double best = 1e30;
  for (int pass = 0; pass < 3; ++pass) {
    auto cpc = std::make_unique<Cpc>();
    std::copy(std::begin(program), std::end(program), cpc->memory.ram + 0x4000);
    cpc->memory.ram[0x38] = 0xFB;  // ei
    cpc->memory.ram[0x39] = 0xC9;  // ret
    cpc->z80.PC = 0x4000;
    Debugger debugger;
    if (checked) {
      debugger.toggleAddress(neverReached);
      debugger.attach(*cpc);
    }
    best = std::min(best, seconds([&] {
                      for (int f = 0; f < frames; ++f) cpc->emulateFrame();
                    }));
    if (checked && debugger.stopped != Debugger::Stop::none) std::fprintf(stderr, "zuno-bench-debugger: stopped\n");
  }
  return frames / 50.0 / best;
}

}  // namespace

int main() {
  constexpr int loopFrames = 3000;
  std::printf("BENCH z80_loop_speed %.0f x_realtime\n", loopSpeed(false, loopFrames));
  std::printf("BENCH z80_loop_speed_break %.0f x_realtime\n", loopSpeed(true, loopFrames));

  const char* roms = std::getenv("ZUNO_ROMS");
  if (!roms || !*roms || !std::filesystem::exists(std::string(roms) + "/cpc6128.rom")) {
    std::printf("BENCH machine_speed_break skipped: set ZUNO_ROMS to the folder holding the CPC firmware\n");
    return 0;
  }
  static HeadlessHost headless;
  static FrameLoop loop(headless);
  loop.startUp(roms);
  loop.runner().pacing().setSyncDraw(false);  // one frame in 50 drawn, as machine_speed
  loop.runner().start();
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) loop.runner().step(nullptr, true);
  };
  frames(150);  // up to the Ready prompt
  constexpr int measured = 5000;
  Debugger debugger;
  debugger.toggleAddress(neverReached);
  debugger.attach(loop.cpc());
  const double wall = seconds([&] { frames(measured); });
  debugger.detach(loop.cpc());
  std::printf("BENCH machine_speed_break %.0f x_realtime\n", measured / 50.0 / wall);
  loop.shutdown();
  return 0;
}
