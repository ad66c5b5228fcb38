// Fuzzes the input recording reader (.zrec): the input is a whole file.
//
// Besides the sanitizers, the target checks what must hold whatever the
// input: a refused file has a cause and leaves the output untouched; a file
// read keeps no more bytes than the file has and its events never go back
// in time nor past its end; writing it and reading that back gives the same
// recording, and writing that again the same bytes.
//
// Run with ZUNO_FUZZ_SEEDS=DIR set, the program writes a small seed corpus
// into DIR and exits (scripts/fuzz.sh does this).
#include <cstdint>
#include <string>
#include <vector>

#include "formats/recording/recording_file.h"
#include "fuzz_support.h"

namespace {

void check(bool ok, const char* what) { fuzzCheck("recording", ok, what); }

void writeSeeds(const std::string& dir) {
  RecordingFile r;
  r.model = 2;
  r.firmware = {{"lower ROM (cpc6128.rom)", 0x12345678, 16384}, {"upper ROM 7 (cpcados.rom)", 0x9ABCDEF0, 16384}};
  r.disks = {{0, {"game.dsk", 7, 194816}}};
  RecordingFile::Event key;
  key.frame = 2;
  key.unit = 40000;
  key.rows.fill(0xFF);
  key.rows[5] = 0x7F;
  RecordingFile::Event reset;
  reset.frame = 4;
  reset.unit = 80000;
  reset.kind = RecordingFile::EventKind::reset;
  RecordingFile::Event in = reset;
  in.kind = RecordingFile::EventKind::diskIn;
  in.disk = {1, {"b.dsk", 1, 2}};
  RecordingFile::Event out = reset;
  out.kind = RecordingFile::EventKind::diskOut;
  RecordingFile::Event sna = reset;
  sna.kind = RecordingFile::EventKind::snapshot;
  sna.sna = {'M', 'V', ' ', '-', ' ', 'S', 'N', 'A'};
  RecordingFile::Event rewound = sna;
  rewound.kind = RecordingFile::EventKind::rewound;
  r.events = {key, reset, in, out, sna, rewound};
  r.endFrame = 6;
  r.endUnit = 120000;
  fuzzWriteSeed("recording", dir, "events", writeRecording(r));
  // The tape, a cartridge and an expansion ROM.
  r.tapeAtStart = true;
  r.tape = {{"game.cdt", 0x0BADF00D, 30000}, 123456, true};
  using Kind = RecordingFile::EventKind;
  RecordingFile::Event tapeIn = reset;
  tapeIn.kind = Kind::tapeIn;
  tapeIn.media = {"other.cdt", 5, 6};
  tapeIn.play = true;
  RecordingFile::Event wind = reset;
  wind.kind = Kind::tapeWind;
  wind.number = 3;
  RecordingFile::Event where = reset;
  where.kind = Kind::tapeWhere;
  where.number = 99999;
  RecordingFile::Event cartridge = reset;
  cartridge.kind = Kind::cartridge;
  cartridge.media = {"game.cpr", 8, 131104};
  RecordingFile::Event rom = reset;
  rom.kind = Kind::expansionRom;
  rom.media = {"utopia.rom", 9, 16384};
  rom.number = 6;
  r.events = {key, tapeIn, wind, where, reset, reset, reset, reset, cartridge, rom};
  r.events[4].kind = Kind::tapePlay;
  r.events[5].kind = Kind::tapeStop;
  r.events[6].kind = Kind::tapeRewind;
  r.events[7].kind = Kind::tapeOut;
  fuzzWriteSeed("recording", dir, "tape-cartridge-rom", writeRecording(r));
  r.tapeAtStart = false;
  r.events.clear();
  r.disks.clear();
  r.snapshot = {1, 2, 3, 4};
  fuzzWriteSeed("recording", dir, "from-snapshot", writeRecording(r));
}

std::size_t bytesKept(const RecordingFile& r) {
  std::size_t n = r.snapshot.size();
  for (const RecordingFile::Image& image : r.firmware) n += image.name.size();
  for (const RecordingFile::Disk& disk : r.disks) n += disk.image.name.size();
  n += r.tape.image.name.size();
  for (const RecordingFile::Event& e : r.events)
    n += e.sna.size() + e.disk.image.name.size() + e.media.name.size() + sizeof e.rows;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return fuzzSeedsWhenAsked(writeSeeds); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  RecordingFile first;
  std::string cause;
  if (!parseRecording(data, size, first, cause)) {
    check(!cause.empty(), "a refusal without a cause");
    check(first == RecordingFile{}, "a refused file changed the output");
    return 0;
  }
  check(bytesKept(first) <= size, "more bytes kept than the file has");
  for (std::size_t e = 0; e < first.events.size(); ++e) {
    check(e == 0 || first.events[e].frame >= first.events[e - 1].frame, "events going back in time");
    check(first.events[e].frame <= first.endFrame, "an event past the end");
    check(first.events[e].disk.drive == 0 || first.events[e].disk.drive == 1, "a drive other than A or B");
    if (first.events[e].kind == RecordingFile::EventKind::expansionRom)
      check(first.events[e].number >= 1 && first.events[e].number <= 15, "an expansion ROM slot other than 1-15");
  }
  const std::vector<uint8_t> written = writeRecording(first);
  RecordingFile second;
  check(parseRecording(written.data(), written.size(), second, cause), "a written recording does not read back");
  check(second == first, "a written recording reads back different");
  check(writeRecording(second) == written, "a recording written twice differs");
  return 0;
}
