// WAV files: a tape recorded as sound.
//
// A RIFF WAVE file is a list of chunks after a 12-byte header ("RIFF",
// size, "WAVE"); each chunk is a 4-byte name, a 4-byte size and its bytes,
// padded to an even length. Two of them matter here:
//
//   "fmt "  0  2 format tag: 1 PCM, or 0xFFFE (extensible) whose sub-format
//               (bytes 24-25 of the chunk) is 1, PCM
//           2  2 channels (1 or 2)       4  4 samples per second (any)
//          12  2 bytes per sample frame  14  2 bits per sample: 8 or 16
//   "data"     the sample frames: 8-bit unsigned (128 is silence) or 16-bit
//              signed little-endian, the channels of a frame side by side
//
// The tape's level is the sign of the sound (the channels added), with a
// little hysteresis so that noise around silence makes no edges: the level
// goes to 1 once the sound reaches +1/64 of full scale (2 for 8-bit
// samples, 512 for 16-bit) and to 0 once it reaches -1/64; in between it
// stays. The first level is 0. A run of one level is one pulse; a run
// longer than 2^20 samples is given as several pulses of the same level, so
// a long silence is read a piece at a time.
//
// The tape's sound ends at its last edge, found from the end: the last
// frame that sets a level and the last one before it that sets the other.
//
// A data chunk that claims more bytes than the file holds plays what is
// there and then ends with the cause (a size of 0xFFFFFFFF, which streaming
// recorders write when they do not know the length, means "to the end of
// the file" and is no damage).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "formats/tape/tape.h"

// True when the bytes begin as a RIFF WAVE file.
bool looksLikeWav(const uint8_t* data, std::size_t size);

// A WAV file as a tape. Null with the cause in error when it has no usable
// format or data chunk (another encoding than 8- or 16-bit PCM, more than
// two channels, a rate of 0).
std::unique_ptr<Tape> openWavTape(std::vector<uint8_t> bytes, std::string& error);
