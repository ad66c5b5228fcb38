// The CPC models: what each one is built of.
//
//   model  firmware (operating system + BASIC)  RAM     disk controller
//   464    cpc464.rom, BASIC 1.0                64 KB   only with the DDI-1
//                                                       interface (AMSDOS in ROM 7)
//   664    cpc664.rom, BASIC 1.1                64 KB   built in (AMSDOS in ROM 7)
//   6128   cpc6128.rom, BASIC 1.1               128 KB  built in (AMSDOS in ROM 7)
//
// Every model has the cassette lines of the PPI (the 464's deck is built in;
// the others take an external one). On the 64 KB models the Gate Array's RAM
// configuration function reaches no banking hardware and does nothing. The
// SNA snapshot format numbers the models 0, 1 and 2.
#pragma once

#include <cstdint>
#include <string>

enum class CpcModel : uint8_t { cpc464, cpc664, cpc6128 };

struct ModelTraits {
  CpcModel model;
  const char* name;        // "CPC 464"
  const char* number;      // "464", as the --model option takes it
  const char* firmware;    // the 32 KB file of the operating system and BASIC
  int ramKilobytes;        // 64 or 128
  bool ramBanking;         // the Gate Array's RAM configuration has an effect
  bool diskBuiltIn;        // the disk controller is there without an interface
  bool diskRomRequired;    // cpcados.rom must be present (it is what the drive is for)
  uint8_t snaMachineType;  // the model's number in an SNA header
};

const ModelTraits& modelTraits(CpcModel model);
// The model of a number as users write it ("464", "664", "6128"); false for any other text.
bool modelFromNumber(const std::string& number, CpcModel& model);
// The model of an SNA header's machine type 0-2; false for any other.
bool modelFromSnaType(uint8_t type, CpcModel& model);
