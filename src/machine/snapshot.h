// Snapshots: the whole machine to and from an SNA file's fields (sna_file.h).
//
// What the SNA header carries goes there: the Z80's registers, the Gate
// Array's pens, mode, ROM enables and RAM configuration, the CRTC's
// registers and selection, the upper ROM, the PPI's ports, the sound chip's
// registers, the RAM (banks 0-1 always, 2-8 where they hold anything), the
// disk motor and the drives' cylinders, the CRTC's and Gate Array's counters,
// the interrupt request and the CRTC type. What SNA has no field for goes into
// a chunk of ZUNO's own ("ZUNO"), which other readers skip: the cycle carry,
// then what each chip's state visitor names, in the order Z80, CRTC, Gate
// Array, PPI, keyboard, sound chip (HALT and the EI delay, R's bit 7 as
// loaded, CRTC registers 18-31 and the line count, the Gate Array's pending
// request and VSync edge, the sound generator's counters, ...). A snapshot taken at a frame boundary with the disk
// controller idle resumes exactly.
//
// The expansion ROMs fitted (slots 1-15 holding a ROM from a file of the
// user's: CpcConfig::romFiles) are recorded after the rest of ZUNO's chunk,
// each with its slot, its name (from its name table), its file and a hash
// of its 16 KB; a machine with none writes the chunk as before. A snapshot
// holds no ROM: loading one taken with a ROM that the machine does not have
// in that slot (or has another in) loads it, with a note that names the
// slot, the ROM and its file, since the commands the ROM gave the program
// (its RSXs, set up in RAM) now lead nowhere.
//
// A Plus model's ASIC goes into the "CPC+" chunk other CPC Plus emulators
// read too (sna_file.h: sprites, palette, the registers, the DMA channels,
// the lock and RMR2), and the rest of its state (the unlock detector's
// place, the raster interrupt's flag) into ZUNO's chunk after the chips'
// state. A classic model's file has no CPC+ chunk and its ZUNO chunk keeps
// its layout. A Plus snapshot needs the cartridge it ran from: the machine
// it is restored into must have one.
//
// Loading goes into a machine of its own, built from the same firmware; the
// caller replaces its machine with it only when loading succeeded, so a file
// that cannot be used leaves the running machine untouched.
#pragma once

#include <string>
#include <vector>

#include "machine/cpc.h"
#include "formats/sna/sna_file.h"

// Without memory, the RAM is left out (the machine's history keeps the RAM
// itself: state_history.h).
SnaFile takeSnapshot(const Cpc& cpc, bool withMemory = true);

// An upper ROM's name: the first of its name table (whose address, at
// bytes 4-5, is in the ROM's place at &C000), its letters up to the one
// with bit 7 set, at most 16 and printable ones only; "" when the table
// lies outside the ROM. The image is 16 KB.
std::string upperRomName(const uint8_t* image);

// The model a snapshot needs, to build the machine it is restored into: the
// SNA header's machine type (0 464, 1 664, 2 6128, 4 6128 Plus, 5 464 Plus,
// 6 GX4000) with, on a 464 or 464 Plus, the DDI-1 interface as ZUNO's chunk
// records it. A version 1 snapshot, which has no machine type, or one of
// type 3 (unknown) runs on the running model, with a note. A Plus model
// other than the running one is built from the running machine's cartridge
// when it has one, else from the firmware folder's system cartridge (the
// caller's business); a GX4000 has no system cartridge, so a GX4000 snapshot
// with no cartridge inserted is refused. False, with the cause in error, for
// that and for a machine none of the models is.
bool snapshotMachine(const SnaFile& snapshot, const CpcConfig& running, CpcModel& model, bool& ddi1, std::string& error,
                     std::vector<std::string>& notes);

// Sets the machine's state from a snapshot. False, with the cause in error,
// when the snapshot cannot be used (a CPC Plus, for instance, or memory the
// machine needs that the file does not hold: the model's own RAM from a
// file that keeps its memory in MEM chunks, which a cut where a chunk begins
// would take away unseen, or a bank its RAM configuration has in view); notes
// collect what was not used or differs (a CRTC type or model other than the
// machine's, the 6128's second 64 KB left out of a 64 KB memory dump, which
// then starts as zeros).
bool restoreSnapshot(Cpc& cpc, const SnaFile& snapshot, std::string& error, std::vector<std::string>& notes);

// The CPC+ chunk's fields of an ASIC, and an ASIC set from them: every value
// is brought into the range the ASIC holds (a pixel's 4 bits, the green
// nibble, an even DMA address, a 12-bit count, ...); the analogue inputs are
// the ASIC's own (nothing connected) and are not restored.
SnaPlus plusChunkFields(const Asic& asic);
void restorePlusChunk(Asic& asic, const SnaPlus& plus);
