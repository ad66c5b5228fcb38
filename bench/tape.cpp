// Loading from tape unthrottled: the longest shared tape (cpcrogue.cdt, 44 s
// at real speed) on a CPC 464 with its own firmware. RUN"" is typed on the
// keyboard matrix, PLAY pressed, a key starts the motor; from then on the
// machine runs frame after frame as fast as it goes, nothing drawn, until
// the tape has ended and the motor is off. Prints the emulated seconds
// loaded per wall second (multiples of real time), and per second of
// processor time (which other programs on a busy machine do not change). Needs $ZUNO_ROMS and the
// shared tapes in the folder beside it; without them it says it skipped.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "frontend/media/firmware.h"
#include "frontend/controls/cpc_layout.h"
#include "machine/cpc.h"
#include "formats/tape/tape_file.h"

namespace {

// Seconds of processor time this process has used: the measure that other
// programs running on the machine at the same time do not change.
double processorSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void frames(Cpc& cpc, int n) {
  for (int i = 0; i < n; ++i) cpc.emulateFrame();
}

// One key held for 4 frames, then released for 4 (the firmware scans the
// keyboard 50 times a second).
void press(Cpc& cpc, PcKey key, bool shift = false) {
  int row = 0, bit = 0;
  if (shift && cpcKeyOf(PcKey::LeftShift, row, bit)) cpc.keyboard.press(row, bit);
  if (cpcKeyOf(key, row, bit)) cpc.keyboard.press(row, bit);
  frames(cpc, 4);
  cpc.keyboard.releaseAll();
  frames(cpc, 4);
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  const char* roms = std::getenv("ZUNO_ROMS");
  const fs::path tapePath = roms && *roms ? fs::path(roms).parent_path() / "tapes" / "cpcrogue.cdt" : fs::path();
  if (!roms || !*roms || !fs::exists(fs::path(roms) / "cpc464.rom") || !fs::exists(tapePath)) {
    std::printf(
        "BENCH tape_load skipped: set ZUNO_ROMS to the folder holding the CPC firmware, with the shared "
        "tapes in ../tapes\n");
    return 0;
  }
  CpcConfig config;
  config.model = CpcModel::cpc464;
  std::string cause;
  if (!readFirmware(roms, config, cause)) {
    std::printf("BENCH tape_load skipped: %s\n", cause.c_str());
    return 0;
  }
  std::ifstream in(tapePath, std::ios::binary);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  std::unique_ptr<Tape> tape = openTape(std::move(bytes), tapePath.string(), cause);
  if (!tape) {
    std::fprintf(stderr, "tape_load: %s\n", cause.c_str());
    return 1;
  }

  static Cpc cpc(config);
  frames(cpc, 150);  // start-up, up to the Ready prompt
  cpc.tapeDeck.insert(std::move(tape), cpc.now());
  cpc.tapeDeck.play(cpc.now());
  for (PcKey key : {PcKey::R, PcKey::U, PcKey::N}) press(cpc, key);
  press(cpc, PcKey::Num2, true);
  press(cpc, PcKey::Num2, true);
  press(cpc, PcKey::Enter);
  frames(cpc, 25);
  for (int tries = 0; tries < 10 && !cpc.tapeDeck.motorOn(); ++tries) press(cpc, PcKey::Space);
  if (!cpc.tapeDeck.motorOn()) {
    std::fprintf(stderr, "tape_load: the firmware did not start the motor\n");
    return 1;
  }

  const uint64_t startUnits = cpc.now();
  const auto start = std::chrono::steady_clock::now();
  const double startProcessor = processorSeconds();
  for (int frame = 0; frame < 200000; ++frame) {
    cpc.emulateFrame();
    cpc.tapeDeck.update(cpc.now());
    if (cpc.tapeDeck.atEnd() && !cpc.tapeDeck.motorOn()) break;
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double processor = processorSeconds() - startProcessor;
  const double emulated = static_cast<double>(cpc.now() - startUnits) / 1e6;
  if (!cpc.tapeDeck.atEnd()) {
    std::fprintf(stderr, "tape_load: the tape did not reach its end (%.1f s emulated)\n", emulated);
    return 1;
  }
  std::printf("BENCH tape_load %.0f x_realtime\n", emulated / wall);
  std::printf("BENCH tape_load_cpu %.0f x_realtime_per_cpu_second\n", emulated / processor);
  std::printf("BENCH tape_load_seconds %.1f s_emulated\n", emulated);
  return 0;
}
