// Little-endian numbers in files' bytes: every CPC and PC file format ZUNO
// reads or writes (DSK, SNA, CDT/TZX, CSW, WAV) keeps its multi-byte fields
// low byte first. The readers take a pointer the caller has checked has the
// room; the writers put into a buffer of the room or append to a vector.
#pragma once

#include <cstdint>
#include <vector>

inline uint32_t readLe16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8); }
inline uint32_t readLe24(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16); }
inline uint32_t readLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t readLe64(const uint8_t* p) { return readLe32(p) | static_cast<uint64_t>(readLe32(p + 4)) << 32; }

inline void putLe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void putLe32(uint8_t* p, uint32_t v) {
  putLe16(p, v & 0xFFFF);
  putLe16(p + 2, v >> 16);
}

inline void appendLe16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void appendLe24(std::vector<uint8_t>& out, uint32_t v) {
  appendLe16(out, v & 0xFFFF);
  out.push_back(static_cast<uint8_t>(v >> 16));
}
inline void appendLe32(std::vector<uint8_t>& out, uint32_t v) {
  appendLe16(out, v & 0xFFFF);
  appendLe16(out, v >> 16);
}
inline void appendLe64(std::vector<uint8_t>& out, uint64_t v) {
  appendLe32(out, static_cast<uint32_t>(v));
  appendLe32(out, static_cast<uint32_t>(v >> 32));
}
