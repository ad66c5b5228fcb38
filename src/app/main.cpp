// ZUNO - the CPC emulator: the program's entry.
#include <cstdio>
#include <cstring>
#include <vector>

#include "frontend/frame_loop.h"
#include "frontend/log.h"
#include "frontend/allegro_host.h"

int main(int argc, char** argv) {
  // --crtc 0|1 chooses the CRTC type; the other arguments are the disks.
  int crtcType = 0;
  // These point into argv, which lasts as long as main, so nothing is copied.
  std::vector<const char*> disks;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--crtc") != 0) {
      disks.push_back(argv[i]);
    } else if (i + 1 < argc && (std::strcmp(argv[i + 1], "0") == 0 || std::strcmp(argv[i + 1], "1") == 0)) {
      // The comparisons above let through only the strings "0" and "1", so the first character
      // alone gives the number; ++i steps over the value so that it isn't taken for a disk.
      crtcType = argv[++i][0] - '0';
    } else {
      std::fprintf(stderr, "zuno: --crtc takes the CRTC type, 0 or 1 (for example: zuno --crtc 1 disk.dsk)\n");
      return 2;
    }
  }

  std::printf("ZUNO - the CPC emulator\n");
  std::fflush(stdout);
  Log::open("cpc.log");

  std::unique_ptr<Host> allegro = startAllegroHost();
  if (!allegro) {
    std::fprintf(stderr, "ZUNO: the Allegro library could not be initialised\n");
    return 1;
  }
  // Only the raw pointer is handed over: allegro keeps ownership until main returns. This comes
  // before the first host() call below.
  setHost(allegro.get());
  Log::line("ZUNO: Allegro library initialized");
  Log::line(host().libraryId());

  const std::unique_ptr<Trace> trace = traceFromEnvironment();
  static FrameLoop loop;
  // Set before startUp, and the disks go in after it.
  loop.crtcType = crtcType;
  loop.startUp("ROM", trace.get());
  if (disks.size() > 0) loop.cpc().drives[0].insert(disks[0]);
  if (disks.size() > 1) loop.cpc().drives[1].insert(disks[1]);
  loop.run();
  loop.shutdown();
  Log::close();
  return 0;
}
