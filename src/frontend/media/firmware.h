// The firmware: which ROM files each model needs, and where they go.
//
//   model          file           goes to                       needed
//   464            cpc464.rom     lower ROM + upper ROM 0       always
//   464 + DDI-1    cpcados.rom    upper ROM 7                   yes
//   664            cpc664.rom     lower ROM + upper ROM 0       always
//                  cpcados.rom    upper ROM 7                   yes
//   6128           cpc6128.rom    lower ROM + upper ROM 0       always
//                  cpcados.rom    upper ROM 7                   no: a missing or
//                                 short file is reported on standard output and
//                                 the CPC runs without its disk operating system
//   464 Plus,      cpcplus.cpr    the cartridge port            unless a cartridge
//   6128 Plus                     (pages 0 OS, 1 BASIC 1.1,     is named
//                                 3 AMSDOS, and a game)
//   GX4000         a game's       the cartridge port            always: the console
//                  cartridge                                    has no firmware of its own
//
// The 32 KB files hold the operating system (16 KB) followed by BASIC
// (16 KB); a longer file is cut at 32 KB. A Plus machine has no ROM chips:
// everything it starts from is on its cartridge (a CPR file, formats/cpr),
// the system cartridge holding AMSDOS too, so it needs no cpcados.rom. A
// cartridge may also come in a ZIP archive (frontend/files/zip_archive.h).
// Every file is opened without blocking and only as a regular file.
//
// Expansion ROMs (--rom N=FILE, the settings file's romN lines, Shift+F4)
// go into upper ROM slots 1-15 of a classic model, as the ROM boards of the
// real machine held them: an assembler, a word processor, a utility. The
// firmware starts them at a reset: it calls each ROM's initialisation in
// turn, a background ROM (type 1) taking its memory and adding its commands
// (RSXs, |NAME) then. A file holds the 16 KB image, with or without the
// 128-byte AMSDOS header that a copy made on a CPC puts in front of it; a
// ROM in slot 7 takes the disk operating system's place. A Plus has no ROM
// board: its ROMs come from its cartridge, so it takes none.
//
// Where the firmware is looked for when no folder is named (--roms DIR), in
// order; the first folder holding the model's file (cpc6128.rom, cpcplus.cpr
// ...) is the firmware folder, cpcados.rom being read from there too:
//   ROM/ in the working directory
//   $ZUNO_ROMS
//   $XDG_DATA_HOME/zuno/roms (default ~/.local/share/zuno/roms): the user's own
//   /usr/share/zuno/roms, /usr/local/share/zuno/roms: for every user
// When none holds it, $ZUNO_ROMS (when set) or ROM is the folder, and the
// message that the file is missing lists the folders looked in.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "machine/cpc.h"

// The environment the folders come from (firmwarePlaces() reads the
// process's); the system folders can be replaced (tests).
struct FirmwarePlaces {
  std::string zunoRoms;     // $ZUNO_ROMS, "" when unset
  std::string xdgDataHome;  // $XDG_DATA_HOME, "" when unset
  std::string home;         // $HOME
  std::vector<std::string> systemFolders{"/usr/share/zuno/roms", "/usr/local/share/zuno/roms"};
};
FirmwarePlaces firmwarePlaces();
// The folders looked in, in order (those that cannot be named left out).
std::vector<std::string> firmwareSearchFolders(const FirmwarePlaces& places);
// The first of them that holds the model's firmware file; else $ZUNO_ROMS
// when set, else ROM.
std::string findFirmwareFolder(CpcModel model, const FirmwarePlaces& places);
// "looked in ROM, /home/u/.local/share/zuno/roms, ..." for a message.
std::string firmwareFoldersLookedIn(const FirmwarePlaces& places);

// The firmware of config.model (and config.ddi1) from the folder romDir into
// config's ROM images. False when a needed file cannot be loaded, with one
// sentence in `error` that names the file, the folder and the cause. A Plus
// model whose config.cartridge already holds a cartridge (readCartridge)
// keeps it; without one the 464 Plus and 6128 Plus get the system cartridge
// from romDir and the GX4000 is refused (it needs a game's cartridge).
bool readFirmware(const char* romDir, CpcConfig& config, std::string& error);
// The same, for callers with no better way to report: a failure writes the
// sentence to standard error and ends the program with status 2.
CpcConfig readFirmware(const char* romDir, CpcModel model = CpcModel::cpc6128, bool ddi1 = false);

// The file a folder must hold for a model to start (its 32 KB firmware, the
// Plus's system cartridge).
const char* firmwareFile(CpcModel model);

// A cartridge from a CPR file, or the first cartridge in a ZIP archive, into
// config.cartridge (the ROM images of config cleared). False with config
// untouched and one sentence in `error` naming the file and the cause
// ("game.cpr cannot be loaded: page 3 is in the file twice"); what is worth
// saying about a file that loads goes into *notes.
bool readCartridge(const std::string& path, CpcConfig& config, std::string& error,
                   std::vector<std::string>* notes = nullptr);
// Whether the file at path is a cartridge: it begins as a CPR file does
// (RIFF "AMS!"), or it is a ZIP archive whose images are all cartridges.
// Also true for any other file named .cpr (missing, cut, not a CPR file), so
// that its problem is told as a cartridge's.
bool isCartridgeFile(const std::string& path);

// An expansion ROM's image from its file: 16 KB, or 16 KB after an AMSDOS
// header (known by its checksum: the 16-bit sum of bytes 0-66 is in bytes
// 67-68) whose length field (bytes 64-66) says 16 KB. Its first byte is
// the ROM's type: 0 foreground, 1 background, 2 extension, &80 BASIC. False
// with one sentence naming the file and the cause ("maxam.rom cannot be
// used as an expansion ROM: it is 8192 bytes, where a ROM takes 16384").
bool readExpansionRom(const std::string& path, std::vector<uint8_t>& image, std::string& error);
// The value of --rom (and of a settings file's romN line): "N=FILE" with
// the slot N from 1 to 15. False with what is wrong in error.
bool parseRomChoice(const std::string& text, int& slot, std::string& file, std::string& error);
// The expansion ROMs named by slot ("" none; slot 0 is BASIC's and is not
// looked at) read into config's upper ROMs, their files into
// config.romFiles, so that readFirmware keeps them. False with one sentence
// for the first that cannot be used, or for any on a Plus model.
bool readExpansionRoms(const std::array<std::string, MemoryMap::romSlots>& files, CpcConfig& config,
                       std::string& error);
// The expansion ROMs of a running classic machine into the config of one
// built to replace it (a snapshot of another model, the DDI-1 fitted);
// nothing for a Plus model.
void keepExpansionRoms(const Cpc& from, CpcConfig& to);
