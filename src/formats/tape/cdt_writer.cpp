/*
 * Turns recorded pulses into CDT blocks, appended to one growing buffer that starts with the file
 * header and a text block. A pulse either waits in a queue of level-toggling pulses or, when its
 * level or length rules that out, goes out as direct recording. The queue has to be written before
 * a direct block and at the end of each recording, or the blocks would leave tape order.
 */
#include "formats/tape/cdt_writer.h"

#include <cstring>

#include "formats/bytes.h"

namespace {

constexpr std::size_t toneRun = 16;                  // equal pulses that become a 0x12 block
constexpr uint64_t samplesPerBlock = 8u * 0xFFFFFF;  // the most a 0x15 block holds
constexpr char text[] = "Recorded by ZUNO";

// T-states at a count of units, rounded up: 3.5 per unit.
uint64_t tStatesAt(uint64_t units) { return (7 * units + 1) / 2; }

}  // namespace

CdtWriter::CdtWriter() {
  const uint8_t header[] = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
  out.assign(header, header + sizeof header);
  out.push_back(0x30);
  out.push_back(static_cast<uint8_t>(std::strlen(text)));
  for (const char* c = text; *c; ++c) out.push_back(static_cast<uint8_t>(*c));
}

void CdtWriter::add(const TapeRecording& recording) {
  bool l = recording.firstLevel;
  for (const uint32_t length : recording.lengths) {
    // Both ends are rounded from the running total, so rounding errors do not add up: three pulses
    // of 1 unit get 4, 3 and 4 T-states, 11 in all for 10.5.
    const uint64_t start = tStatesAt(unitsWritten);
    unitsWritten += length;
    pulse(l, tStatesAt(unitsWritten) - start);
    l = !l;
  }
  flushPulses();
  ++added;
}

void CdtWriter::pulse(bool l, uint64_t t) {
  if (t == 0) return;  // takes no time: the next pulse sets its own level
  if (t <= 0xFFFF && l != level) {
    pending.push_back(static_cast<uint16_t>(t));
    level = l;
    return;
  }
  flushPulses();
  if (t % tStatesPerMs) directRecording(l, static_cast<uint32_t>(t % tStatesPerMs), 1);
  if (t / tStatesPerMs) directRecording(l, tStatesPerMs, t / tStatesPerMs);
  level = l;
}

void CdtWriter::directRecording(bool l, uint32_t perSample, uint64_t samples) {
  while (samples > 0) {
    const uint64_t n = samples < samplesPerBlock ? samples : samplesPerBlock;
    const uint32_t bytes = static_cast<uint32_t>((n + 7) / 8);
    out.push_back(0x15);
    appendLe16(out, perSample);
    appendLe16(out, 0);  // no pause
    // Samples used in the last byte: 20 samples take 3 bytes with 4 used, 16 take 2 with all 8
    // used.
    out.push_back(static_cast<uint8_t>(n % 8 ? n % 8 : 8));
    appendLe24(out, bytes);
    out.insert(out.end(), bytes, l ? 0xFF : 0x00);
    samples -= n;
  }
}

void CdtWriter::flushPulses() {
  std::size_t i = 0;
  std::vector<uint16_t> sequence;
  auto writeSequence = [&] {
    for (std::size_t k = 0; k < sequence.size(); k += 255) {
      const std::size_t n = sequence.size() - k < 255 ? sequence.size() - k : 255;
      out.push_back(0x13);
      out.push_back(static_cast<uint8_t>(n));
      for (std::size_t j = 0; j < n; ++j) appendLe16(out, sequence[k + j]);
    }
    sequence.clear();
  };
  while (i < pending.size()) {
    std::size_t run = 1;
    while (i + run < pending.size() && pending[i + run] == pending[i] && run < 0xFFFF) ++run;
    if (run >= toneRun) {
      // The shorter pulses gathered so far come before this run on the tape, so they go out first.
      writeSequence();
      out.push_back(0x12);
      appendLe16(out, pending[i]);
      appendLe16(out, static_cast<uint32_t>(run));
    } else {
      sequence.insert(sequence.end(), pending.begin() + static_cast<std::ptrdiff_t>(i),
                      pending.begin() + static_cast<std::ptrdiff_t>(i + run));
    }
    i += run;
  }
  writeSequence();
  pending.clear();
}
