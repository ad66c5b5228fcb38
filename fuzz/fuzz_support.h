// What the fuzz targets share: a check that stops the run with the broken
// rule, and writing a seed file for the first corpus.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Aborts (a finding for libFuzzer) with "<target>: broken: <what>" unless ok.
inline void fuzzCheck(const char* target, bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "%s: broken: %s\n", target, what);
    std::abort();
  }
}

// What LLVMFuzzerInitialize does: with ZUNO_FUZZ_SEEDS set (scripts/fuzz.sh),
// the target writes its seeds into that folder and ends.
inline int fuzzSeedsWhenAsked(void (*writeSeeds)(const std::string& dir)) {
  if (const char* dir = std::getenv("ZUNO_FUZZ_SEEDS")) {
    writeSeeds(dir);
    std::exit(0);
  }
  return 0;
}

// Writes bytes as the seed file dir/name; a seed that cannot be written ends the program.
inline void fuzzWriteSeed(const char* target, const std::string& dir, const char* name,
                          const std::vector<uint8_t>& bytes) {
  const std::string path = dir + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "%s: cannot write %s\n", target, path.c_str());
    std::exit(1);
  }
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}
