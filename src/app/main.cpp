// ZUNO - the CPC emulator: the program's entry.
#include <cstdio>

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
  if (argc > 1) loop.cpc().drives[0].insert(argv[1]);
  if (argc > 2) loop.cpc().drives[1].insert(argv[2]);
  loop.run();
  loop.shutdown();
  Log::close();
  return 0;
}
