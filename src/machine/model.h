// The CPC models: what each one is built of.
//
//   model      firmware (operating system + BASIC)  RAM     disk controller
//   464        cpc464.rom, BASIC 1.0                64 KB   only with the DDI-1
//                                                           interface (AMSDOS in ROM 7)
//   664        cpc664.rom, BASIC 1.1                64 KB   built in (AMSDOS in ROM 7)
//   6128       cpc6128.rom, BASIC 1.1               128 KB  built in (AMSDOS in ROM 7)
//   464plus    a cartridge (cpcplus.cpr)            64 KB   only with the DDI-1
//   6128plus   a cartridge (cpcplus.cpr)            128 KB  built in
//   gx4000     a cartridge (the game's)             64 KB   none; no cassette lines, no
//                                                           keyboard: two joypads
//
// The Plus models (464 Plus, 6128 Plus, GX4000) start from a cartridge
// instead of ROM chips and have the ASIC (chips/asic.h). The classic models
// have the cassette lines of the PPI (the 464's deck is built in; the others
// take an external one), and so do the 464 Plus and 6128 Plus. On the 64 KB
// models the Gate Array's RAM configuration function reaches no banking
// hardware and does nothing. The SNA snapshot format numbers the models 0,
// 1, 2 (classic) and 4, 5, 6 (6128 Plus, 464 Plus, GX4000).
#pragma once

#include <cstdint>
#include <string>

enum class CpcModel : uint8_t { cpc464, cpc664, cpc6128, cpc464plus, cpc6128plus, gx4000 };

struct ModelTraits {
  CpcModel model;
  const char* name;        // "CPC 464"
  const char* number;      // "464", as the --model option takes it
  const char* firmware;    // the 32 KB file of the operating system and BASIC; a Plus's cartridge
  int ramKilobytes;        // 64 or 128
  bool ramBanking;         // the Gate Array's RAM configuration has an effect
  bool diskBuiltIn;        // the disk controller is there without an interface
  bool diskRomRequired;    // cpcados.rom must be present (it is what the drive is for)
  uint8_t snaMachineType;  // the model's number in an SNA header
  bool plus;               // the ASIC, and a cartridge instead of ROM chips
  bool cassette;           // the PPI's cassette lines are wired
  bool keyboard;           // a keyboard (the GX4000 has only its joypads)
};

const ModelTraits& modelTraits(CpcModel model);
// The model of a number as users write it ("464", "664", "6128", "464plus",
// "6128plus", "gx4000"); false for any other text.
bool modelFromNumber(const std::string& number, CpcModel& model);
// The model of an SNA header's machine type (0-2, 4-6); false for any other.
bool modelFromSnaType(uint8_t type, CpcModel& model);
