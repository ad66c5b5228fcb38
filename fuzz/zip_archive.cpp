// Fuzzes the ZIP archive reader: the input is a whole archive.
//
// Besides the sanitizers, the target checks what must hold whatever the
// input: a refused archive has a cause and gives no bytes; an image taken
// out is no larger than its kind may be and than the input allows at the
// ratio the reader accepts, and has a name; replacing that member with
// other bytes gives an archive that reads back with the new bytes in it.
//
// Run with ZUNO_FUZZ_SEEDS=DIR set, the program writes a small seed corpus
// into DIR and exits (scripts/fuzz.sh does this).
#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/files/zip_archive.h"
#include "fuzz_support.h"

namespace {

void check(bool ok, const char* what) { fuzzCheck("zip_archive", ok, what); }

struct Member {
  const char* name;
  std::vector<uint8_t> bytes;
  int method;
};

// An archive built with libzip in memory.
std::vector<uint8_t> makeZip(const std::vector<Member>& members) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* zip = zip_open_from_source(source, ZIP_TRUNCATE, &error);
  zip_source_keep(source);
  for (const Member& m : members) {
    zip_source_t* data = zip_source_buffer(zip, m.bytes.data(), m.bytes.size(), 0);
    const zip_int64_t index = zip_file_add(zip, m.name, data, 0);
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), m.method, 0);
  }
  zip_close(zip);
  zip_stat_t st;
  zip_stat_init(&st);
  zip_source_stat(source, &st);
  std::vector<uint8_t> bytes(st.size);
  zip_source_open(source);
  zip_source_read(source, bytes.data(), st.size);
  zip_source_close(source);
  zip_source_free(source);
  return bytes;
}

std::vector<uint8_t> dskStart() {
  std::vector<uint8_t> d(512, 0xE5);
  std::memcpy(d.data(), "MV - CPCEMU Disk-File\r\nDisk-Info\r\n", 34);
  return d;
}

void writeSeeds(const std::string& dir) {
  const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
  std::vector<uint8_t> tape = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20, 0x20, 0xE8, 0x03};
  fuzzWriteSeed("zip_archive", dir, "one-disk", makeZip({{"GAME.DSK", dskStart(), ZIP_CM_DEFLATE}}));
  fuzzWriteSeed("zip_archive", dir, "stored",
                makeZip({{"readme.txt", text, ZIP_CM_STORE}, {"a/GAME.DSK", dskStart(), ZIP_CM_STORE}}));
  fuzzWriteSeed("zip_archive", dir, "several",
                makeZip({{"b.dsk", dskStart(), ZIP_CM_DEFLATE},
                         {"a.cdt", tape, ZIP_CM_DEFLATE},
                         {"c.sna", std::vector<uint8_t>(300, 0), ZIP_CM_BZIP2}}));
  // The disk after a larger stored member: the rebuilt archive keeps the
  // start and writes the rest.
  fuzzWriteSeed("zip_archive", dir, "disk-after-stored",
                makeZip({{"manual.bin", std::vector<uint8_t>(4096, 0x5A), ZIP_CM_STORE},
                         {"GAME.DSK", dskStart(), ZIP_CM_DEFLATE}}));
  fuzzWriteSeed("zip_archive", dir, "empty", makeZip({}));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return fuzzSeedsWhenAsked(writeSeeds); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::vector<uint8_t> archive(data, data + size);
  for (Zip::Kind wanted : {Zip::Kind::other, Zip::Kind::disk, Zip::Kind::tape}) {
    Zip::Image image;
    std::string cause;
    if (!Zip::readImage(archive, wanted, image, cause)) {
      check(!cause.empty(), "a refusal without a cause");
      check(image.bytes.empty(), "a refused archive gave bytes");
      continue;
    }
    check(!image.member.empty(), "an image without a name");
    check(image.kind != Zip::Kind::other, "an image of no kind");
    check(wanted == Zip::Kind::other || image.kind == wanted, "an image of another kind than wanted");
    const uint64_t limit = image.kind == Zip::Kind::tape ? Zip::tapeLimit : Zip::diskLimit;
    check(image.bytes.size() <= limit, "an image over its kind's limit");
    check(image.bytes.size() <= Zip::ratioFloor || image.bytes.size() <= (size + 1) * Zip::maxRatio,
          "an image beyond the ratio");
    if (wanted != Zip::Kind::other) continue;
    // Replaced by other bytes, the member reads back as them.
    std::vector<uint8_t> replacement = image.bytes;
    replacement.push_back(0x5A);
    std::vector<uint8_t> rebuilt;
    if (!Zip::replaceMember(archive, image.member, replacement, rebuilt, cause)) {
      check(!cause.empty(), "a failed rebuild without a cause");
      continue;
    }
    Zip::Image again;
    if (Zip::readImage(rebuilt, image.kind, again, cause) && again.member == image.member)
      check(again.bytes == replacement, "a replaced member reads back different");
  }
  return 0;
}
