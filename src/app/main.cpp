// ZUNO - the CPC emulator: the program's entry.
#include <cstdio>
#include <string>

#include "frontend/disk_files.h"
#include "frontend/frame_loop.h"
#include "frontend/log.h"
#include "frontend/allegro_host.h"

int main(int argc, char** argv) {
  std::printf("ZUNO - the CPC emulator\n");
  std::fflush(stdout);
  Log::open("cpc.log");

  std::unique_ptr<Host> allegro = startAllegroHost();
  if (!allegro) {
    std::fprintf(stderr, "ZUNO: the Allegro library could not be initialised\n");
    return 1;
  }
  setHost(allegro.get());
  Log::line("ZUNO: Allegro library initialized");
  Log::line(host().libraryId());

  const std::unique_ptr<Trace> trace = traceFromEnvironment();
  static FrameLoop loop;
  loop.startUp("ROM", trace.get());
  for (int d = 0; d < 2 && d + 1 < argc; ++d) {
    std::string error;
    if (!loadDiskFile(loop.cpc().drives[d], argv[d + 1], error)) {
      std::fprintf(stderr, "ZUNO: %s\n", error.c_str());
      Log::printf("ZUNO: %s\n", error.c_str());
    }
  }
  loop.run();
  loop.shutdown();
  Log::close();
  return 0;
}
