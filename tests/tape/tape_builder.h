// Small CDT files made in the tests: the TZX blocks by their fields, the
// CPC firmware's records (header and data, with their CRCs) as turbo speed
// blocks, and a tape's pulses as they reach the deck.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "formats/tape/tape_file.h"

inline bool operator==(const TapePulse& a, const TapePulse& b) { return a.level == b.level && a.units == b.units; }
inline std::ostream& operator<<(std::ostream& out, const TapePulse& p) {
  return out << (p.level ? "H" : "L") << p.units;
}

inline std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A CDT file, block by block.
class Cdt {
public:
  Cdt() : bytes{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20} {}

  Cdt& block(uint8_t id, const std::vector<uint8_t>& fields) {
    bytes.push_back(id);
    bytes.insert(bytes.end(), fields.begin(), fields.end());
    return *this;
  }
  Cdt& tone(uint16_t length, uint16_t count) { return block(0x12, w16(length) + w16(count)); }
  Cdt& pulses(const std::vector<uint16_t>& lengths) {
    std::vector<uint8_t> f{static_cast<uint8_t>(lengths.size())};
    for (uint16_t l : lengths) f = f + w16(l);
    return block(0x13, f);
  }
  Cdt& standard(uint16_t pause, const std::vector<uint8_t>& data) {
    return block(0x10, w16(pause) + w16(static_cast<uint16_t>(data.size())) + data);
  }
  Cdt& turbo(uint16_t pilot, uint16_t sync1, uint16_t sync2, uint16_t zero, uint16_t one, uint16_t pilots,
             uint8_t usedBits, uint16_t pause, const std::vector<uint8_t>& data) {
    return block(0x11, w16(pilot) + w16(sync1) + w16(sync2) + w16(zero) + w16(one) + w16(pilots) +
                           std::vector<uint8_t>{usedBits} + w16(pause) + w24(static_cast<uint32_t>(data.size())) +
                           data);
  }
  Cdt& pureData(uint16_t zero, uint16_t one, uint8_t usedBits, uint16_t pause, const std::vector<uint8_t>& data) {
    return block(0x14, w16(zero) + w16(one) + std::vector<uint8_t>{usedBits} + w16(pause) +
                           w24(static_cast<uint32_t>(data.size())) + data);
  }
  Cdt& direct(uint16_t perSample, uint16_t pause, uint8_t usedBits, const std::vector<uint8_t>& data) {
    return block(0x15, w16(perSample) + w16(pause) + std::vector<uint8_t>{usedBits} +
                           w24(static_cast<uint32_t>(data.size())) + data);
  }
  Cdt& pause(uint16_t ms) { return block(0x20, w16(ms)); }

  static std::vector<uint8_t> w16(uint32_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
  static std::vector<uint8_t> w24(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)};
  }
  static std::vector<uint8_t> w32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
  }

  std::vector<uint8_t> bytes;
};

// The CPC firmware's cassette records: a sync byte, the data in 256-byte
// segments each followed by its CRC (CCITT polynomial, start 0xFFFF, sent
// inverted, high byte first), and a trailer of 32 one bits.
inline std::vector<uint8_t> firmwareRecord(uint8_t sync, std::vector<uint8_t> data) {
  data.resize((data.size() + 255) / 256 * 256, 0);
  std::vector<uint8_t> record{sync};
  for (std::size_t at = 0; at < data.size(); at += 256) {
    uint16_t crc = 0xFFFF;
    for (std::size_t i = at; i < at + 256; ++i) {
      crc ^= static_cast<uint16_t>(data[i] << 8);
      for (int b = 0; b < 8; ++b) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    crc = static_cast<uint16_t>(~crc);
    record.insert(record.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                  data.begin() + static_cast<std::ptrdiff_t>(at + 256));
    record.push_back(static_cast<uint8_t>(crc >> 8));
    record.push_back(static_cast<uint8_t>(crc));
  }
  record.insert(record.end(), 4, 0xFF);
  return record;
}

// A file of one block (at most 2 KB) as the firmware saves it at 1000 baud:
// the header record (name, type 2 binary, length, load and entry address)
// and the data record, each a turbo speed block with the firmware's pilot.
inline Cdt& firmwareFile(Cdt& cdt, const std::string& name, uint16_t load, uint16_t entry,
                         const std::vector<uint8_t>& data) {
  std::vector<uint8_t> header(64, 0);
  for (std::size_t i = 0; i < name.size() && i < 16; ++i) header[i] = static_cast<uint8_t>(name[i]);
  header[16] = 1;     // block 1
  header[17] = 0xFF;  // the last block
  header[18] = 2;     // a binary file
  const uint16_t length = static_cast<uint16_t>(data.size());
  header[19] = static_cast<uint8_t>(length), header[20] = static_cast<uint8_t>(length >> 8);
  header[21] = static_cast<uint8_t>(load), header[22] = static_cast<uint8_t>(load >> 8);
  header[23] = 0xFF;  // the first block
  header[24] = header[19], header[25] = header[20];
  header[26] = static_cast<uint8_t>(entry), header[27] = static_cast<uint8_t>(entry >> 8);
  // 1000 baud: a zero is two pulses of 333 us (1166 T-states), a one two of 667 us.
  cdt.turbo(2332, 1166, 1166, 1166, 2332, 4096, 8, 15, firmwareRecord(0x2C, header));
  cdt.turbo(2332, 1166, 1166, 1166, 2332, 4096, 8, 2000, firmwareRecord(0x16, data));
  return cdt;
}

// The pulses a tape gives from where it stands, pulses of one level after
// each other joined into one (no edge between them), up to `limit` of them.
inline std::vector<TapePulse> signal(Tape& tape, std::size_t limit = 1u << 20) {
  std::vector<TapePulse> out;
  TapePulse p;
  for (std::size_t n = 0; n < limit && tape.next(p); ++n) {
    if (p.units == 0) continue;
    if (!out.empty() && out.back().level == p.level) out.back().units += p.units;
    else out.push_back(p);
  }
  return out;
}
