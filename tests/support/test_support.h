// Shared helpers for the tests: the firmware, the headless host and running
// the programs the build makes.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "frontend/host/headless_host.h"

// The folder holding cpc6128.rom and cpcados.rom ($ZUNO_ROMS), or "" when absent.
std::string firmwareDir();
// The folder holding the shared DSK images (beside the firmware folder), or "".
std::string sharedDisksDir();

#define REQUIRE_FIRMWARE()                                                             \
  do {                                                                                 \
    if (firmwareDir().empty())                                                         \
      GTEST_SKIP() << "skipped: the CPC firmware was not found (set ZUNO_ROMS to the " \
                      "folder holding cpc6128.rom and cpcados.rom)";                   \
  } while (0)

// A fresh temporary directory for one test, removed when the object ends.
struct TempDir {
  TempDir();
  ~TempDir();
  std::string path;
  std::string file(const std::string& name) const { return path + "/" + name; }
  void write(const std::string& name, const std::vector<uint8_t>& bytes) const;
  // cpc6128.rom and cpcados.rom of the right sizes, all zeros: enough for a
  // machine that starts up without running the firmware.
  void writeBlankFirmware() const;
};

struct CommandResult {
  int status = -1;  // exit status, or -1 when killed by a signal
  std::string out;
  std::string err;
};
// Runs a program (argument 0 is its path) in a working directory and
// collects its exit status and output.
CommandResult runProgram(const std::vector<std::string>& args, const std::string& workDir = ".");
// Starts a program as runProgram does, its output going into the files
// named, and returns at once with its process id (the caller waits for it).
pid_t startProgram(const std::vector<std::string>& args, const std::string& outPath, const std::string& errPath,
                   const std::string& workDir = ".");

// The batch runner and the program built beside the tests.
std::string batchProgram();
std::string zunoProgram();
