// The CPC Plus on the headless host with its system cartridge, as the
// programs run it (frames each followed by their tick step, one frame in 50
// drawn): at BASIC 1.1's idle prompt (f1 at the cartridge's menu) and in the
// cartridge's game (f2), whose title and demo use the ASIC. Beside them the
// classic 6128 at its prompt, measured the same way in the same process, so
// that the two figures compare on one machine at one moment. Needs
// $ZUNO_ROMS with cpcplus.cpr and cpc6128.rom; without them the benchmark
// says it skipped.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "frontend/host/headless_host.h"
#include "frontend/loop/frame_loop.h"
#include "frontend/media/firmware.h"

namespace {

void frames(FrameLoop& loop, int n) {
  for (int i = 0; i < n; ++i) {
    loop.runner().step(nullptr, true);
    loop.cpc().psg.clearSamples();
  }
}

double speed(FrameLoop& loop, int n) {
  const auto start = std::chrono::steady_clock::now();
  frames(loop, n);
  return n / 50.0 / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A machine of the model at its start, after `settle` frames, with the CPC
// key (row, bit) held for a few frames, if any, then `after` more.
std::unique_ptr<FrameLoop> started(HeadlessHost& host, const char* roms, CpcModel model, int row, int bit) {
  auto loop = std::make_unique<FrameLoop>(host);
  CpcConfig config;
  std::string error;
  config.model = model;
  if (!readFirmware(roms, config, error)) {
    std::printf("BENCH plus skipped: %s\n", error.c_str());
    return nullptr;
  }
  loop->startUp(config, roms);
  loop->runner().pacing().setSyncDraw(false);  // one frame in 50 drawn
  loop->runner().start();
  frames(*loop, 150);
  if (row >= 0) {
    loop->cpc().keyboard.press(row, bit);
    frames(*loop, 4);
    loop->cpc().keyboard.release(row, bit);
    frames(*loop, 300);
  }
  return loop;
}

}  // namespace

int main() {
  const char* roms = std::getenv("ZUNO_ROMS");
  if (!roms || !*roms || !std::filesystem::exists(std::string(roms) + "/cpcplus.cpr")) {
    std::printf("BENCH plus skipped: set ZUNO_ROMS to the folder holding the CPC firmware and cpcplus.cpr\n");
    return 0;
  }
  constexpr int measured = 3000;
  double classic = 0, prompt = 0, game = 0;
  {
    HeadlessHost host;
    auto loop = started(host, roms, CpcModel::cpc6128, -1, 0);
    if (!loop) return 0;
    classic = speed(*loop, measured);
    loop->shutdown();
  }
  {
    HeadlessHost host;
    auto loop = started(host, roms, CpcModel::cpc6128plus, 1, 5);  // f1: BASIC
    if (!loop) return 0;
    prompt = speed(*loop, measured);
    loop->shutdown();
  }
  {
    HeadlessHost host;
    auto loop = started(host, roms, CpcModel::cpc6128plus, 1, 6);  // f2: the game
    if (!loop) return 0;
    game = speed(*loop, measured);
    loop->shutdown();
  }
  std::printf("BENCH machine_speed_6128_same_run %.0f x_realtime\n", classic);
  std::printf("BENCH machine_speed_plus %.0f x_realtime\n", prompt);
  std::printf("BENCH machine_speed_plus_game %.0f x_realtime\n", game);
  std::printf("BENCH machine_speed_plus_of_6128 %.0f percent\n", 100.0 * prompt / classic);
  std::printf("BENCH machine_speed_plus_game_of_6128 %.0f percent\n", 100.0 * game / classic);
  return 0;
}
