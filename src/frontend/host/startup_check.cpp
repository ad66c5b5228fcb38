#include "frontend/host/startup_check.h"

#include <cstdio>
#include <cstdlib>

#include "frontend/host/host.h"

void startupFailure(Host& host, const char* module, int line, const char* condition) {
  // Whatever failed, the display must not be left in graphics mode.
  host.setTextMode();
  std::fprintf(stderr, "Assertion failed at %s line %d: %s\n", module, line, condition);
  std::fflush(stderr);
  std::exit(startupFailureStatus);
}
