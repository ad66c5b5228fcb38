// The sound chip alone, generating at 44.1 kHz into its buffer the way the
// machine drives it: advance() up to each register write, then the write, and
// advance() to the end of every frame (312 lines of 64 units), the buffer
// emptied once a frame. Each figure is the best of five rounds.
//   psg_generate  a busy tune: three tone channels, one following the
//                 envelope, noise on another, a register write every line
//   psg_sample    sample playback: a volume write every 2 lines (7.8 kHz)
//   psg_silent    the idle firmware: every channel at level 0 with tones and
//                 noise enabled at their fastest, one write a frame
// An argument runs only the benchmark of that name (for a profiler).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "chips/psg.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int lines = 312;
constexpr uint32_t lineUnits = 64;
constexpr double frameSeconds = lines * lineUnits / 1e6;

struct Write {
  int line;  // -1: none this line
  uint8_t reg, value;
};

// `write(frame, line)` says what the Z80 writes in the middle of that line.
template <typename Writes>
double timesRealtime(Psg& psg, int frames, Writes write) {
  double best = 0;
  for (int round = 0; round < 5; ++round) {
    const auto start = Clock::now();
    for (int f = 0; f < frames; ++f) {
      uint32_t since = 0;  // units since the last advance()
      for (int l = 0; l < lines; ++l) {
        const Write w = write(f, l);
        if (w.line < 0) {
          since += lineUnits;
          continue;
        }
        psg.advance(since + lineUnits / 2);
        psg.writeRegister(w.reg, w.value);
        since = lineUnits / 2;
      }
      psg.advance(since);
      psg.clearSamples();
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    best = std::max(best, frames * frameSeconds / wall);
  }
  if (psg.droppedFrames() != 0)
    std::printf("# unexpected: %llu frames dropped\n", (unsigned long long)psg.droppedFrames());
  return best;
}

std::unique_ptr<Psg> chip() {
  auto psg = std::make_unique<Psg>();
  psg->setSoundOutput(44100, false);
  return psg;
}

}  // namespace

int main(int argc, char** argv) {
  const char* only = argc > 1 ? argv[1] : nullptr;
  const auto wanted = [&](const char* name) { return !only || std::strcmp(only, name) == 0; };
  const int frames = 1000;  // 20 s of emulated time a round

  if (wanted("psg_generate")) {
    auto busy = chip();
    const uint8_t setup[][2] = {{0, 0x1C}, {1, 1},    {2, 0xBE}, {3, 0},   {4, 0x8E}, {5, 0},    {6, 5},
                                {7, 0x2C}, {8, 0x10}, {9, 12},   {10, 13}, {11, 40},  {13, 0x0E}};
    for (const auto& w : setup) busy->writeRegister(w[0], w[1]);
    const double x = timesRealtime(*busy, frames, [](int f, int l) {
      switch (l % 4) {
        case 0: return Write{l, 2, static_cast<uint8_t>(0x80 + (f + l) % 96)};
        case 1: return Write{l, 4, static_cast<uint8_t>(0x40 + (f * 3 + l) % 128)};
        case 2: return Write{l, 9, static_cast<uint8_t>(8 + (f + l / 4) % 8)};
        default: return Write{l, 6, static_cast<uint8_t>(1 + (l / 4) % 31)};
      }
    });
    std::printf("BENCH psg_generate %.0f x_realtime\n", x);
  }
  if (wanted("psg_sample")) {
    auto sample = chip();
    sample->writeRegister(7, 0x3F);
    const double x = timesRealtime(*sample, frames, [](int f, int l) {
      return l % 2 ? Write{-1, 0, 0} : Write{l, 8, static_cast<uint8_t>((f * 7 + l * 3) % 16)};
    });
    std::printf("BENCH psg_sample %.0f x_realtime\n", x);
  }
  if (wanted("psg_silent")) {
    auto idle = chip();
    idle->writeRegister(7, 0x00);  // everything enabled, every level 0
    const double x = timesRealtime(*idle, frames, [](int, int l) {
      return l == 100 ? Write{l, 8, 0} : Write{-1, 0, 0};
    });
    std::printf("BENCH psg_silent %.0f x_realtime\n", x);
  }
  return 0;
}
