/*
 * Loads the ROM images a CPC model starts with, splitting its firmware file into two halves and
 * adding the disk ROM where the model or the DDI-1 calls for it. The files are read into local
 * buffers and checked first; the ROMs in config change only after the last check, so a failure
 * leaves them as they were. One overload hands a failure to its caller, the other wraps it and
 * ends the program.
 */
#include "frontend/media/firmware.h"

#include <cstdio>
#include <cstdlib>

#include "formats/open_file.h"
#include "frontend/host/startup_check.h"

namespace {

constexpr std::size_t romSize = MemoryMap::blockSize;
constexpr const char* diskRom = "cpcados.rom";
constexpr int diskRomSlot = 7;

// A 16 KB ROM file for an upper ROM slot; empty with the cause when it
// cannot be used.
std::vector<uint8_t> readUpperRom(const std::string& path, std::string& problem) {
  std::vector<uint8_t> image;
  std::string cause;
  if (!readRegularFile(path.c_str(), romSize, image, cause)) {
    problem = "cannot be read: " + cause;
    return {};
  }
  // The read stops at romSize bytes, so a longer file arrives here cut to its first 16 KB and only
  // a short one fails.
  if (image.size() != romSize) {
    problem = "is too short: " + std::to_string(image.size()) + " bytes, where a ROM takes " + std::to_string(romSize);
    return {};
  }
  return image;
}

}  // namespace

const char* firmwareFile(CpcModel model) { return modelTraits(model).firmware; }

bool readFirmware(const char* romDir, CpcConfig& config, std::string& error) {
  const ModelTraits& model = modelTraits(config.model);
  const std::string dir = romDir && *romDir ? romDir : ".";
  const std::string firmware = dir + "/" + model.firmware;
  std::vector<uint8_t> bytes;
  std::string cause;
  std::string problem;
  if (!readRegularFile(firmware.c_str(), 2 * romSize, bytes, cause)) problem = "cannot be read: " + cause;
  else if (bytes.size() < 2 * romSize)
    problem = "is too short: " + std::to_string(bytes.size()) + " bytes, where the operating system and BASIC take " +
              std::to_string(2 * romSize);
  if (!problem.empty()) {
    error = std::string("the firmware file ") + model.firmware + " in the folder " + dir + " " + problem +
            "; put the " + model.name + " firmware there or name its folder with --roms DIR";
    return false;
  }

  // The flag counts only on the 464; on another model it changes nothing and the traits alone
  // decide.
  const bool ddi1 = config.model == CpcModel::cpc464 && config.ddi1;
  const bool wantsDiskRom = model.diskBuiltIn || ddi1;
  const bool needsDiskRom = model.diskRomRequired || ddi1;
  std::vector<uint8_t> disk;
  if (wantsDiskRom) {
    disk = readUpperRom(dir + "/" + diskRom, problem);
    if (disk.empty() && needsDiskRom) {
      error = std::string("the disk operating system ") + diskRom + " in the folder " + dir + " " + problem + "; the " +
              model.name + (ddi1 ? " with the DDI-1 disk interface" : "") +
              " needs it: put it there or name its folder with --roms DIR";
      return false;
    }
    // The 6128 runs without it, as a CPC with its disk ROM taken out.
    if (disk.empty()) {
      // The message is chosen by the wording of the cause from readRegularFile, carried over in
      // problem; other wording there would select the other message.
      if (problem.find("no such file") != std::string::npos)
        std::printf("Error: %s/%s not found !\n", dir.c_str(), diskRom);
      else std::printf("Error while loading %s/%s !\n", dir.c_str(), diskRom);
    }
  }

  // Offsets 0 to 16383 become the lower ROM, 16384 to 32767 go to upper ROM 0.
  config.lowerRom.assign(bytes.begin(), bytes.begin() + romSize);
  config.upperRoms[0].assign(bytes.begin() + romSize, bytes.end());
  // A config filled by an earlier load may still hold ROMs in these slots.
  for (int slot = 1; slot < MemoryMap::romSlots; ++slot) config.upperRoms[slot].clear();
  config.upperRoms[diskRomSlot] = std::move(disk);
  return true;
}

CpcConfig readFirmware(const char* romDir, CpcModel model, bool ddi1) {
  CpcConfig config;
  config.model = model;
  config.ddi1 = ddi1;
  std::string error;
  if (!readFirmware(romDir, config, error)) {
    std::fprintf(stderr, "Cannot start: %s.\n", error.c_str());
    std::fflush(stderr);
    std::exit(startupFailureStatus);
  }
  return config;
}
