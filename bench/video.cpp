// The video subsystem alone, on the headless host: the CRTC's line steps of a
// frame with the firmware's register values (recording the display list,
// copying 80 video bytes per displayed line), and the renderer's walk of that
// frame drawn in each look and skipped. The screen holds a mode 1 pattern
// with a pen change every 8 lines, made at unit 20 of the line (inside the
// picture), so that nothing is free. A raster frame changes pen 0 at unit 20
// and the border at unit 42 (the right border) on every line.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "machine/memory_map.h"
#include "frontend/host/headless_host.h"
#include "machine/cpc.h"
#include "chips/gate_array.h"
#include "frontend/video/renderer.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

Cpc* machine = nullptr;

void setRegister(int r, int value) {
  Crtc& crtc = machine->crtc;
  crtc.selectRegister(static_cast<uint8_t>(r));
  crtc.writeRegister(static_cast<uint8_t>(value));
}

// A frame of line steps, pen 1 changing colour every 8 lines through the
// Gate Array's port (or, for raster bars, pen 0 and the border every line).
void recordFrame(bool raster = false) {
  Cpc& cpc = *machine;
  while (!cpc.crtc.endOfFrame()) {
    const uint32_t line = cpc.crtc.vduLine();
    cpc.lineStep();
    if (raster) {
      cpc.ioUnitInLine = 20;
      cpc.portOut(0x7F00, 0x00);
      cpc.portOut(0x7F00, static_cast<uint8_t>(0x40 | (line & 31)));
      cpc.ioUnitInLine = 42;
      cpc.portOut(0x7F00, 0x10);
      cpc.portOut(0x7F00, static_cast<uint8_t>(0x40 | ((line + 7) & 31)));
    } else if (line % 8 == 0) {
      cpc.ioUnitInLine = 20;
      cpc.portOut(0x7F00, 0x01);
      cpc.portOut(0x7F00, static_cast<uint8_t>(0x40 | (line & 31)));
    }
  }
  cpc.displayList.recordFrameEnd(cpc.crtc.vduLine());
  cpc.crtc.nextFrame();
}

}  // namespace

int main() {
  static HeadlessHost host;
  static Cpc cpc;
  machine = &cpc;
  for (int a = 0; a < 0x4000; ++a) cpc.memory.ram[0xC000 + a] = static_cast<uint8_t>(a * 37 + (a >> 7));

  static Renderer renderer(host);
  renderer.init(cpc.displayList);
  const int values[16] = {63, 40, 46, 0x8E, 38, 0, 25, 30, 0, 7, 0, 0, 0x30, 0, 0, 0};
  for (int r = 0; r < 16; ++r) setRegister(r, values[r]);
  cpc.portOut(0x7F00, 0x81);
  for (int f = 0; f < 5; ++f) {
    recordFrame();
    renderer.present(true, true);
  }

  const int frames = 2000;
  auto start = Clock::now();
  for (int f = 0; f < frames; ++f) recordFrame();
  const double record = seconds(start) / frames;
  std::printf("BENCH video-line-step %.1f ns/line\n", record / 312 * 1e9);
  std::printf("BENCH video-record-frame %.1f us/frame\n", record * 1e6);
  start = Clock::now();
  for (int f = 0; f < frames; ++f) recordFrame(true);
  std::printf("BENCH video-record-frame-raster %.1f us/frame\n", seconds(start) / frames * 1e6);
  recordFrame();

  struct Look {
    const char* name;
    bool scanlines;
    bool draw;
  };
  for (const Look look : {Look{"video-present-doubled", false, true}, Look{"video-present-scanlines", true, true},
                          Look{"video-present-skipped", true, false}}) {
    if (renderer.scanlines != look.scanlines) renderer.toggleScanlines();
    recordFrame();
    renderer.present(true, true);
    start = Clock::now();
    for (int f = 0; f < frames; ++f) renderer.present(look.draw, true);
    std::printf("BENCH %s %.1f us/frame\n", look.name, seconds(start) / frames * 1e6);
  }
  return 0;
}
