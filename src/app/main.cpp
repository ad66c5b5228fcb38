// ZUNO - the CPC emulator: the program's entry.
#include <cstdio>

#include "machine/cpc.h"
#include "frontend/log.h"
#include "machine/disk_drive.h"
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

  machine.init();
  if (argc > 1) diskDrives[0].insert(argv[1]);
  if (argc > 2) diskDrives[1].insert(argv[2]);
  frameLoop.run();
  machine.shutdown();
  Log::close();
  return 0;
}
