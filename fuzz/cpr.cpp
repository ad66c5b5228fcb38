// Fuzzes the CPR cartridge reader: the input is a whole file.
//
// Besides the sanitizers, the target checks what must hold whatever the
// input: a refused file has a cause and leaves the output untouched; a file
// read has page 0, and every page it has is exactly 16 KB, no more pages
// than the file could hold.
//
// Run with ZUNO_FUZZ_SEEDS=DIR set, the program writes a small seed corpus
// into DIR and exits (scripts/fuzz.sh does this).
#include <cstdint>
#include <string>
#include <vector>

#include "formats/bytes.h"
#include "formats/cpr/cpr_file.h"
#include "fuzz_support.h"

namespace {

void check(bool ok, const char* what) { fuzzCheck("cpr", ok, what); }

std::vector<uint8_t> cartridge(const std::vector<std::pair<std::string, std::size_t>>& chunks) {
  std::vector<uint8_t> body;
  for (const auto& [id, size] : chunks) {
    body.insert(body.end(), id.begin(), id.end());
    appendLe32(body, static_cast<uint32_t>(size));
    for (std::size_t i = 0; i < size; ++i) body.push_back(static_cast<uint8_t>(i * 7));
    if (size & 1) body.push_back(0);
  }
  std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
  appendLe32(out, static_cast<uint32_t>(body.size() + 4));
  out.insert(out.end(), {'A', 'M', 'S', '!'});
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

void writeSeeds(const std::string& dir) {
  fuzzWriteSeed("cpr", dir, "two-pages.cpr", cartridge({{"fmt ", 0}, {"cb00", 300}, {"cb01", 301}}));
  fuzzWriteSeed("cpr", dir, "gap.cpr", cartridge({{"cb00", 64}, {"xtra", 5}, {"cb07", 16}}));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return fuzzSeedsWhenAsked(writeSeeds); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  CprFile file;
  file.pages[3] = {1, 2, 3};
  const CprResult result = parseCpr(data, size, file);
  if (!result.ok) {
    check(!result.error.empty(), "a refusal without a cause");
    check(file.pages[3] == std::vector<uint8_t>{1, 2, 3} && file.pageCount() == 1, "a refusal changed the output");
    return 0;
  }
  check(!file.pages[0].empty(), "a cartridge without page 0");
  for (const std::vector<uint8_t>& page : file.pages)
    check(page.empty() || page.size() == CprFile::pageSize, "a page of another size than 16 KB");
  check(static_cast<std::size_t>(file.pageCount()) * 8 <= size, "more pages than chunks in the file");
  return 0;
}
