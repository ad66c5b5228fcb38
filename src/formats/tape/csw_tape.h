// CSW files: a tape as the lengths of its pulses, counted in samples.
//
// "Compressed Square Wave" files hold a recorded tape as the number of
// samples between its edges. The level starts at the header's polarity and
// changes at every pulse.
//
//   version 1                              version 2
//   0x00 22 "Compressed Square Wave"       0x00 22 "Compressed Square Wave"
//   0x16  1 0x1A                           0x16  1 0x1A
//   0x17  1 major 1   0x18 1 minor         0x17  1 major 2   0x18 1 minor
//   0x19  2 sample rate (Hz)               0x19  4 sample rate (Hz)
//   0x1B  1 compression: 1 RLE             0x1D  4 pulses after decompression
//   0x1C  1 flags: bit 0 initial level     0x21  1 compression: 1 RLE, 2 Z-RLE
//   0x1D  3 reserved                       0x22  1 flags: bit 0 initial level
//   0x20    data                           0x23  1 header extension length H
//                                          0x24 16 encoding application
//                                          0x34  H extension, then the data
//
// RLE data: each byte 1-255 is a pulse of that many samples; a byte 0 is
// followed by the pulse's length as a 4-byte little-endian number. Z-RLE is
// the same bytes compressed by zlib. The TZX format's block 0x18 carries
// such data too (tzx_tape.h), so the decoder is shared: CswStream.
//
// The data are decoded a piece at a time as the pulses are asked for (Z-RLE
// through a 64 KB window), never into memory whole. Data that end inside a
// pulse's length, or compressed data that are damaged or cut short, end the
// tape there with the cause; so do data of a version 2 file that hold fewer
// pulses than its header says (a file cut short), once they have played.
// The data are counted through once when the file is opened, for the
// tape's length and for its damage, said among the notes before it plays. A pulse of 0 samples takes no time; a run of
// millions of them (which a few bytes of compressed data can make) ends the
// tape rather than keep the machine waiting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/tape/tape.h"

class CswStream {
public:
  enum class Compression { rle, zrle };
  CswStream(const uint8_t* data, std::size_t size, Compression compression);
  ~CswStream();
  CswStream(const CswStream&) = delete;
  CswStream& operator=(const CswStream&) = delete;

  // The next pulse's length in samples. False at the end of the data, or at
  // damage with the cause in error.
  bool next(uint32_t& samples);
  void rewind();
  std::string error;

  // The pulses in the data (up to damage, whose cause is in error), their
  // samples and those before the last pulse (the last edge). A few bytes of
  // compressed data can stand for billions of pulses: past 2^28 of them (37
  // hours of a tape at 1000 baud) the count stops, not complete.
  struct Count {
    uint64_t pulses = 0;
    uint64_t samples = 0;
    uint64_t lastEdge = 0;
    bool complete = true;
    std::string error;
  };
  static Count count(const uint8_t* data, std::size_t size, Compression compression);

  // The bytes the decoder holds (its window while decompressing).
  std::size_t memoryHeld() const;

private:
  bool byte(uint8_t& value);
  void refill();

  const uint8_t* data;
  std::size_t size;
  Compression compression;
  std::size_t offset = 0;  // RLE: the next byte of the data
  struct Inflater;
  std::unique_ptr<Inflater> inflater;  // Z-RLE: zlib and its window
};

// True when the bytes begin with the CSW signature.
bool looksLikeCsw(const uint8_t* data, std::size_t size);

// A CSW file as a tape. Null with the cause in error when the header cannot
// be used (an unknown version or compression, a sample rate of 0, a file
// cut inside its header).
std::unique_ptr<Tape> openCswTape(std::vector<uint8_t> bytes, std::string& error);
