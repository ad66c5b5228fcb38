// The whole machine on the headless host with the real firmware, as the
// programs run it: frames each followed by their tick step (as with the
// speed limiter on, without waiting), one frame in 50 drawn in the scan-line
// look. Measured at BASIC's idle prompt without sound and with the sound chip
// generating 44.1 kHz stereo into memory (the DTC demo and raster bars:
// raster.cpp), and at the prompt with input flowing: a long line typed as
// key events through the character queue, again and again
// (machine_speed_typing). Needs $ZUNO_ROMS; without it the benchmark says it
// skipped.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "frontend/loop/frame_loop.h"
#include "frontend/host/headless_host.h"

namespace {

HeadlessHost headless;

// Frames as the programs run them; with sound the frame's samples are
// taken away as the front end would.
void frames(FrameLoop& loop, int n) {
  for (int i = 0; i < n; ++i) {
    loop.runner().step(nullptr, true);
    loop.cpc().psg.clearSamples();
  }
}

double measure(FrameLoop& loop, bool sound, int n) {
  loop.cpc().psg.setSoundOutput(sound ? 44100 : 0, false);
  const auto start = std::chrono::steady_clock::now();
  frames(loop, n);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return n / 50.0 / wall;
}

// Frames with a long BASIC line typed as key events, a new one as soon as
// the last has reached the CPC.
double measureTyping(FrameLoop& loop, int n) {
  static const char line[] = "10 REM the quick brown fox jumps over the lazy dog: THE QUICK BROWN FOX=42*(1+2)";
  loop.cpc().psg.setSoundOutput(0, false);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) {
    if (!loop.input().busy() && headless.input.empty()) {
      for (const char* p = line; *p; ++p) headless.typeCharacter(static_cast<unsigned char>(*p));
      headless.tap(PcKey::Enter);
    }
    loop.runner().step(nullptr, true);
    loop.cpc().psg.clearSamples();
  }
  return n / 50.0 / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  const char* roms = std::getenv("ZUNO_ROMS");
  if (!roms || !*roms || !std::filesystem::exists(std::string(roms) + "/cpc6128.rom")) {
    std::printf("BENCH machine skipped: set ZUNO_ROMS to the folder holding the CPC firmware\n");
    return 0;
  }
  static FrameLoop loop(headless);
  loop.startUp(roms);
  loop.runner().pacing().setSyncDraw(false);  // one frame in 50 drawn
  loop.runner().start();
  frames(loop, 150);  // start-up, up to the Ready prompt

  constexpr int measured = 5000;
  const auto start = std::chrono::steady_clock::now();
  frames(loop, measured);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("BENCH machine_fps %.0f frames/s\n", measured / wall);
  std::printf("BENCH machine_speed %.0f x_realtime\n", measured / 50.0 / wall);
  std::printf("BENCH machine_speed_sound %.0f x_realtime\n", measure(loop, true, measured));
  std::printf("BENCH machine_speed_typing %.0f x_realtime\n", measureTyping(loop, measured));

  loop.shutdown();
  return 0;
}
