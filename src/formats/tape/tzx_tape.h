// CDT and TZX files: a tape as a list of blocks, version 1.20 of the format.
//
// A CDT file is a TZX file for the CPC: a 10-byte header ("ZXTape!", 0x1A,
// major version 1, minor version) followed by blocks, each an ID byte and
// its fields. Times are in T-states of a 3.5 MHz clock (2/7 unit each,
// converted with the remainder carried, tape.h). Pulses toggle the level:
// the tape starts at level 0, and each pulse changes the level, then holds
// it for its length.
//
//   ID    block                 played as
//   0x10  standard speed data   the Spectrum ROM's timing: pilot 2168 T
//                               (8063 pulses before a first byte < 128, else
//                               3223), syncs 667 and 735, bits 855 / 1710
//   0x11  turbo speed data      pilot length and count, two syncs, zero and
//                               one bit lengths, used bits of the last byte
//   0x12  pure tone             a count of pulses of one length
//   0x13  pulse sequence        up to 255 pulses of their own lengths
//   0x14  pure data             bits only (no pilot, no syncs)
//   0x15  direct recording      one level per bit, each lasting the block's
//                               T-states per sample (levels, not toggles)
//   0x18  CSW recording         CSW pulse data (RLE or Z-RLE, csw_tape.h) at
//                               the block's sample rate
//   0x19  generalized data      pilot/sync symbols run-length coded, data
//                               symbols of ceil(log2(alphabet)) bits; each
//                               symbol's first pulse toggles, keeps, or
//                               forces the level as its flags say; a pulse
//                               of length 0 ends a symbol
//   0x20  pause                 as a block's pause (below); 0 ms: no pause
//   0x21 0x22  group start/end  nothing (names for a list of blocks)
//   0x23  jump                  to the block at a signed offset
//   0x24 0x25  loop             the blocks between them, the given times
//   0x26 0x27  call / return    the blocks at the listed offsets, each up to
//                               a return, then on after the call
//   0x28  select block          nothing (a menu for a user)
//   0x2A  stop if 48K           nothing: a Spectrum's concern, not a CPC's
//   0x2B  set signal level      the level the next pulse toggles from
//   0x30-0x35, 0x5A             nothing (text, message, archive info,
//                               hardware, emulation info, custom, glue)
//
// Bits are sent most significant first, each as two pulses of the bit's
// length. A data block's pause (and block 0x20) ends the last pulse with an
// edge: 1 ms of the opposite level, then level 0 for the rest; a pause of
// 0 ms is no pause at all (the CDT rule; a Spectrum would stop the tape on
// a 0x20 of 0 ms). At the end of the tape, though, the last pulse of a data
// block (0x10, 0x11, 0x14, 0x19) left open by a pause of 0 ms gets the edge
// that ends it and 1 ms of the other level, as a pause would, when no block
// after it played a pulse or set the level: a loader timing the last bit's
// second half waits for that edge. The edge counts as the data block's (its
// number stays the tape's last). A recording's own closing silence (0x15,
// 0x18) and pulse blocks are left as they are. A loop start inside a loop
// starts a new loop; a return outside a call, or a loop end outside a loop,
// does nothing.
//
// Blocks of other types: by the format's rule every ID from 0x40 on begins
// with a 4-byte length (so do the old 0x16 and 0x17), and such a block is
// skipped with a note; an unknown ID below 0x40 has no length to skip by,
// and the tape ends there (the first 16 are named among the notes, the rest
// counted). The whole file is walked when it is opened: the tape ends at the
// first block that is cut short or whose lengths reach past the end of the
// file (with the cause, also among the notes), and at a jump or call to a
// block that is not on the tape. The walk keeps the place of every 64th
// block, no more, and a block is found from the nearest place before it: a
// file of millions of 1-byte blocks holds an eighth of its size besides its
// bytes. The length keeps the times of the blocks long enough for working
// them out again to cost more (14 bytes or more). Everything is played
// from the file's bytes a pulse at a time; a tape whose jumps and loops
// play nothing for 65536 steps in a row is stopped with the cause rather than
// followed for ever.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "formats/tape/tape.h"

// True when the bytes begin with the TZX signature "ZXTape!" 0x1A.
bool looksLikeTzx(const uint8_t* data, std::size_t size);

// A CDT or TZX file as a tape. Null with the cause in error when the header
// is cut short or of a major version other than 1.
std::unique_ptr<Tape> openTzxTape(std::vector<uint8_t> bytes, std::string& error);
