/*
 * Fills a CpcConfig with the ROM images a machine starts from, and finds the folder they lie in.
 * Classic models take a combined operating system and BASIC file, perhaps a disk ROM, and
 * expansion ROMs by slot; Plus models take the pages of a cartridge, bare or inside a ZIP archive.
 * The two exclude each other: loading a cartridge clears the ROM images, and loading classic
 * firmware clears the cartridge pages. A slot's entry in romFiles marks it as holding an expansion
 * ROM, which readFirmware then leaves in place. Failures come back as text for the user, except in
 * the readFirmware overload that ends the program.
 */
#include "frontend/media/firmware.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "formats/cpr/cpr_file.h"
#include "formats/open_file.h"
#include "formats/bytes.h"
#include "frontend/files/zip_archive.h"
#include "frontend/host/startup_check.h"
#include "machine/snapshot.h"

namespace {

constexpr std::size_t romSize = MemoryMap::blockSize;
constexpr const char* diskRom = "cpcados.rom";
// The upper ROM slot of the disk operating system. An expansion ROM may claim it, and then
// cpcados.rom is not read at all.
constexpr int diskRomSlot = 7;

// A 16 KB ROM file for an upper ROM slot; empty with the cause when it
// cannot be used.
std::vector<uint8_t> readUpperRom(const std::string& path, std::string& problem) {
  // At most romSize bytes are asked for, so a longer file is used for its first 16 KB and just a
  // shorter one is refused.
  std::vector<uint8_t> image;
  std::string cause;
  if (!readRegularFile(path.c_str(), romSize, image, cause)) {
    problem = "cannot be read: " + cause;
    return {};
  }
  if (image.size() != romSize) {
    problem = "is too short: " + std::to_string(image.size()) + " bytes, where a ROM takes " + std::to_string(romSize);
    return {};
  }
  return image;
}

// The largest CPR file read: its 32 pages and the RIFF chunks around them.
constexpr std::size_t cartridgeFileLimit = Zip::cartridgeLimit;

// The length test comes first so that the pointer to the last four characters cannot fall before
// the start of a short name.
bool endsWithCpr(const std::string& path) {
  return path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".cpr") == 0;
}

// The cartridge's bytes from a CPR file or a ZIP archive; false with the cause.
bool readCartridgeBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& cause,
                        std::string& member) {
  // The extra byte tells a file of exactly the limit, which is accepted, from a longer one. The
  // ZIP test has to come before the size check, because an archive may rightly be larger than a
  // cartridge.
  if (!readRegularFile(path.c_str(), cartridgeFileLimit + 1, bytes, cause)) return false;
  if (Zip::looksLikeZip(bytes.data(), bytes.size())) {
    Zip::Image image;
    std::vector<uint8_t> archive = std::move(bytes);
    bytes.clear();
    if (archive.size() > cartridgeFileLimit) {
      // Read again whole: the first read stopped at a cartridge's size.
      archive.clear();
      // Again one byte more than allowed, so that an archive over the limit shows by its size.
      if (!readRegularFile(path.c_str(), Zip::archiveLimit + 1, archive, cause)) return false;
      if (archive.size() > Zip::archiveLimit) {
        cause = "the archive is larger than 1 GiB";
        return false;
      }
    }
    if (!Zip::readImage(archive, Zip::Kind::cartridge, image, cause)) return false;
    // Set for archives alone; callers take an empty member to mean that the file itself was the
    // cartridge.
    member = Zip::describe(path, image);
    bytes = std::move(image.bytes);
    return true;
  }
  if (bytes.size() > cartridgeFileLimit) {
    cause = "it is larger than a cartridge can be (over " + std::to_string(cartridgeFileLimit >> 10) + " KB)";
    return false;
  }
  return true;
}

// The parsed cartridge's pages into config (the ROM chips' images cleared).
void putCartridge(CprFile& cartridge, CpcConfig& config) {
  // The pages are moved, not copied, so the parsed cartridge is used up. Call this after parsing
  // has succeeded, since it also wipes the ROMs config held before.
  for (int page = 0; page < CpcConfig::cartridgePages; ++page) config.cartridge[page] = std::move(cartridge.pages[page]);
  config.lowerRom.clear();
  for (auto& rom : config.upperRoms) rom.clear();
  for (auto& file : config.romFiles) file.clear();
}

// A Plus model's firmware: the cartridge already in config, else the system
// cartridge from the folder (the GX4000 has none to fall back on).
bool readPlusFirmware(const std::string& dir, CpcConfig& config, std::string& error) {
  const ModelTraits& model = modelTraits(config.model);
  // Page 0 stands for the whole cartridge: when it holds bytes, a cartridge was loaded earlier,
  // for example by readCartridge, and the system cartridge must not replace it.
  if (!config.cartridge[0].empty()) return true;
  if (config.model == CpcModel::gx4000) {
    error = std::string("the ") + model.name +
            " has no firmware of its own: it starts from a game's cartridge; name one with --cart FILE (a .cpr "
            "file, or a ZIP archive holding one)";
    return false;
  }
  const std::string path = dir + "/" + model.firmware;
  std::vector<uint8_t> bytes;
  std::string cause, member;
  std::string problem;
  CprFile cartridge;
  if (!readCartridgeBytes(path, bytes, cause, member)) {
    problem = "cannot be read: " + cause;
  } else {
    const CprResult parsed = parseCpr(bytes.data(), bytes.size(), cartridge);
    if (!parsed.ok) problem = "cannot be used: " + parsed.error;
  }
  // Reading and parsing failures meet here, so both get the same advice on where the file belongs.
  // Config has not been touched by then.
  if (!problem.empty()) {
    error = std::string("the firmware file ") + model.firmware + " in the folder " + dir + " " + problem + "; put the " +
            model.name + " system cartridge there or name its folder with --roms DIR";
    return false;
  }
  putCartridge(cartridge, config);
  return true;
}

}  // namespace

// Config changes only after both reading and parsing succeed, so a bad file leaves the earlier
// cartridge or ROMs in place. Notes may be null; otherwise the archive member's description goes
// in ahead of the parser's remarks.
bool readCartridge(const std::string& path, CpcConfig& config, std::string& error, std::vector<std::string>* notes) {
  std::vector<uint8_t> bytes;
  std::string cause, member;
  if (!readCartridgeBytes(path, bytes, cause, member)) {
    error = path + " cannot be loaded: " + cause;
    return false;
  }
  CprFile cartridge;
  const CprResult parsed = parseCpr(bytes.data(), bytes.size(), cartridge);
  if (!parsed.ok) {
    // For an archive the message names the member that failed to parse, as the archive itself was
    // read without trouble.
    error = (member.empty() ? path : member) + " cannot be loaded: " + parsed.error;
    return false;
  }
  if (notes) {
    if (!member.empty()) notes->push_back(member);
    for (const std::string& note : parsed.notes) notes->push_back(note);
  }
  putCartridge(cartridge, config);
  return true;
}

// Decides by content where it can and by name where it cannot. A missing "game.cpr" still counts
// as a cartridge, so the user is told about that file as a cartridge.
bool isCartridgeFile(const std::string& path) {
  std::vector<uint8_t> head;
  std::string cause;
  // Twelve bytes hold a RIFF header: the identifier, the length and the form type. That spares
  // reading a large file just to classify it.
  if (!readRegularFile(path.c_str(), 12, head, cause)) return endsWithCpr(path);
  if (looksLikeCpr(head.data(), head.size())) return true;
  // A file named .cpr that is none is refused as the cartridge it claims to be.
  if (!Zip::looksLikeZip(head.data(), head.size())) return endsWithCpr(path);
  std::vector<Zip::Kind> kinds;
  // An archive counts only when all it lists are cartridges, so one that also holds a disk does
  // not. The empty test is needed because all_of is true for an empty list.
  return Zip::listKindsInFile(path, kinds) && !kinds.empty() &&
         std::all_of(kinds.begin(), kinds.end(), [](Zip::Kind k) { return k == Zip::Kind::cartridge; });
}

const char* firmwareFile(CpcModel model) { return modelTraits(model).firmware; }

// An unset variable and an empty one both become "", so later code needs a single test. The system
// folders keep whatever default FirmwarePlaces gives them.
FirmwarePlaces firmwarePlaces() {
  const auto get = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value ? value : "");
  };
  FirmwarePlaces places;
  places.zunoRoms = get("ZUNO_ROMS");
  places.xdgDataHome = get("XDG_DATA_HOME");
  places.home = get("HOME");
  return places;
}

// The order is the priority, as findFirmwareFolder takes the first match. With ZUNO_ROMS "/r",
// XDG_DATA_HOME "data" and HOME "/h" the list is "ROM", "/r", "/h/.local/share/zuno/roms" and then
// the system folders, the relative "data" being passed over.
std::vector<std::string> firmwareSearchFolders(const FirmwarePlaces& places) {
  std::vector<std::string> folders{"ROM"};
  if (!places.zunoRoms.empty()) folders.push_back(places.zunoRoms);
  // The XDG base directories: a relative $XDG_DATA_HOME is to be ignored.
  if (!places.xdgDataHome.empty() && places.xdgDataHome[0] == '/')
    folders.push_back(places.xdgDataHome + "/zuno/roms");
  else if (!places.home.empty())
    folders.push_back(places.home + "/.local/share/zuno/roms");
  for (const std::string& folder : places.systemFolders) folders.push_back(folder);
  return folders;
}

// Gives the folder, not the file's path, because readFirmware adds the names itself and looks for
// the disk ROM in the same folder.
std::string findFirmwareFolder(CpcModel model, const FirmwarePlaces& places) {
  const std::string file = std::string("/") + firmwareFile(model);
  for (const std::string& folder : firmwareSearchFolders(places)) {
    // Any file of that name counts: one that cannot be used (a FIFO, a
    // short file) is then reported, rather than passed over unsaid.
    struct stat info;
    if (::stat((folder + file).c_str(), &info) == 0) return folder;
  }
  // Nothing was found, yet a folder is still returned: the read that follows fails there, and its
  // message names the place the user most likely meant.
  return places.zunoRoms.empty() ? "ROM" : places.zunoRoms;
}

std::string firmwareFoldersLookedIn(const FirmwarePlaces& places) {
  std::string text = "looked in";
  const std::vector<std::string> folders = firmwareSearchFolders(places);
  // The first folder follows a space and the others a comma, as in "looked in ROM, /r".
  for (std::size_t i = 0; i < folders.size(); ++i) text += (i ? ", " : " ") + folders[i];
  return text;
}

// Files are read and checked first and the ROM images stored at the end, so a failure leaves those
// in config as they were. Expansion ROMs should be in config before this runs, since romFiles
// decides whether the disk ROM is wanted and which slots are kept.
bool readFirmware(const char* romDir, CpcConfig& config, std::string& error) {
  const ModelTraits& model = modelTraits(config.model);
  // A null or empty folder means the working directory. Without this, "/" plus the name would
  // point at the root of the file system.
  const std::string dir = romDir && *romDir ? romDir : ".";
  if (model.plus) return readPlusFirmware(dir, config, error);
  // Pages left from an earlier cartridge would make readPlusFirmware believe one is loaded if this
  // config later changed to a Plus model.
  for (auto& page : config.cartridge) page.clear();
  const std::string firmware = dir + "/" + model.firmware;
  std::vector<uint8_t> bytes;
  std::string cause;
  std::string problem;
  // The file is two ROMs end to end, 32768 bytes. The limit also guarantees that nothing follows
  // the second one, on which the copy up to bytes.end() below relies.
  if (!readRegularFile(firmware.c_str(), 2 * romSize, bytes, cause)) problem = "cannot be read: " + cause;
  else if (bytes.size() < 2 * romSize)
    problem = "is too short: " + std::to_string(bytes.size()) + " bytes, where the operating system and BASIC take " +
              std::to_string(2 * romSize);
  if (!problem.empty()) {
    error = std::string("the firmware file ") + model.firmware + " in the folder " + dir + " " + problem +
            "; put the " + model.name + " firmware there or name its folder with --roms DIR";
    return false;
  }

  // The option has no effect on other models, even if it is still set from an earlier 464.
  const bool ddi1 = config.model == CpcModel::cpc464 && config.ddi1;
  // An expansion ROM given for slot 7 takes the disk ROM's place.
  const bool diskRomReplaced = !config.romFiles[diskRomSlot].empty();
  // Wanting and needing differ: a wanted ROM is looked for, a needed one also stops the start when
  // it is missing. A 464 with the DDI-1 and its own ROM in slot 7 needs one but does not want this
  // file, so nothing is read and nothing fails.
  const bool wantsDiskRom = (model.diskBuiltIn || ddi1) && !diskRomReplaced;
  const bool needsDiskRom = model.diskRomRequired || ddi1;
  std::vector<uint8_t> disk;
  if (wantsDiskRom) {
    disk = readUpperRom(dir + "/" + diskRom, problem);
    // An empty image is readUpperRom's sign of failure, and problem then holds the reason.
    if (disk.empty() && needsDiskRom) {
      error = std::string("the disk operating system ") + diskRom + " in the folder " + dir + " " + problem + "; the " +
              model.name + (ddi1 ? " with the DDI-1 disk interface" : "") +
              " needs it: put it there or name its folder with --roms DIR";
      return false;
    }
    // The 6128 runs without it, as a CPC with its disk ROM taken out.
    if (disk.empty()) {
      if (problem.find("no such file") != std::string::npos)
        std::printf("Error: %s/%s not found !\n", dir.c_str(), diskRom);
      else std::printf("Error while loading %s/%s !\n", dir.c_str(), diskRom);
    }
  }

  // The first 16 KB become the lower ROM and the rest upper ROM 0, BASIC.
  config.lowerRom.assign(bytes.begin(), bytes.begin() + romSize);
  config.upperRoms[0].assign(bytes.begin() + romSize, bytes.end());
  // Empties slots that may hold ROMs of a former setup, but spares those with a file name, whose
  // images are expansion ROMs already loaded.
  for (int slot = 1; slot < MemoryMap::romSlots; ++slot)
    if (config.romFiles[slot].empty()) config.upperRoms[slot].clear();
  // Disk is empty when the model has no disk ROM or runs without it, which leaves the slot empty.
  // It must come after the loop, which would clear slot 7 again.
  if (!diskRomReplaced) config.upperRoms[diskRomSlot] = std::move(disk);
  return true;
}

// For callers that cannot go on without firmware: on failure it prints the cause and ends the
// process, so a returned config is complete.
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

// ---------------------------------------------------------------------------
// Expansion ROMs

namespace {

constexpr std::size_t amsdosHeaderSize = 128;

// An AMSDOS header: the 16-bit sum of its first 67 bytes in bytes 67-68.
bool isAmsdosHeader(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < amsdosHeaderSize) return false;
  unsigned sum = 0;
  for (int k = 0; k < 67; ++k) sum += bytes[k];
  return (sum & 0xFFFF) == readLe16(&bytes[67]);
}

// Two digits always, in the CPC's own notation: 128 splits into 8 and 0 and gives "&80".
std::string hexByte(uint8_t value) {
  static const char digits[] = "0123456789ABCDEF";
  return std::string("&") + digits[value >> 4] + digits[value & 15];
}

// Why the file's bytes are no expansion ROM ("" when they are one); the
// image is cut to the ROM itself.
std::string romProblem(std::vector<uint8_t>& bytes) {
  const std::string romBytes = std::to_string(romSize);
  // A file of exactly 16 KB is the ROM itself, whatever its first bytes sum to.
  if (bytes.size() != romSize && isAmsdosHeader(bytes)) {
    // A 24-bit length, low byte first: the bytes &00, &40, &00 give 64 * 256 = 16384, the one
    // value accepted.
    const uint32_t length = bytes[64] | bytes[65] << 8 | bytes[66] << 16;
    if (length != romSize)
      return "its AMSDOS header gives a length of " + std::to_string(length) + " bytes, where a ROM takes " + romBytes;
    if (bytes.size() != amsdosHeaderSize + romSize)
      return "its AMSDOS header gives a ROM of " + romBytes + " bytes, but " +
             std::to_string(bytes.size() - amsdosHeaderSize) + " follow it";
    bytes.erase(bytes.begin(), bytes.begin() + amsdosHeaderSize);
  } else if (bytes.size() != romSize) {
    // The size is right for a ROM with a header, so the checksum must be what failed; saying so
    // helps more than the general complaint about size.
    if (bytes.size() == amsdosHeaderSize + romSize)
      return "it is " + romBytes + " bytes after 128 that are no AMSDOS header (their checksum is wrong)";
    return "it is " + std::to_string(bytes.size()) + " bytes, where a ROM takes " + romBytes + " (" +
           std::to_string(romSize + amsdosHeaderSize) + " with an AMSDOS header)";
  }
  // By now the header is gone and the size is exactly one ROM, so byte 0 exists and is the ROM's
  // type.
  const uint8_t type = bytes[0];
  if (type > 2 && type != 0x80)
    return "it is no CPC ROM: its first byte, the ROM's type, is " + hexByte(type) +
           ", where a ROM has 0 (foreground), 1 (background), 2 (extension) or &80 (BASIC)";
  return "";
}

}  // namespace

// Image is set only on success, so a refused file leaves the caller's earlier contents alone.
bool readExpansionRom(const std::string& path, std::vector<uint8_t>& image, std::string& error) {
  std::vector<uint8_t> bytes;
  std::string cause;
  // One byte past the largest file taken tells a longer one.
  if (!readRegularFile(path.c_str(), romSize + amsdosHeaderSize + 1, bytes, cause)) {
    error = path + " cannot be read as an expansion ROM: " + cause;
    return false;
  }
  if (bytes.size() > romSize + amsdosHeaderSize) {
    error = path + " cannot be used as an expansion ROM: it is longer than " +
            std::to_string(romSize + amsdosHeaderSize) + " bytes, where a ROM takes " + std::to_string(romSize) +
            " (" + std::to_string(romSize + amsdosHeaderSize) + " with an AMSDOS header)";
    return false;
  }
  const std::string problem = romProblem(bytes);
  if (!problem.empty()) {
    error = path + " cannot be used as an expansion ROM: " + problem;
    return false;
  }
  image = std::move(bytes);
  return true;
}

// Splits at the first equals sign, so a file name may contain others: "6=a=b.rom" gives slot 6 and
// "a=b.rom". Slot and file are written only when the whole text is valid.
bool parseRomChoice(const std::string& text, int& slot, std::string& file, std::string& error) {
  const std::size_t equals = text.find('=');
  const std::string number = text.substr(0, equals);
  unsigned long n = 0;
  // At most two digits, and nothing but digits, so stoul below cannot throw. "07" is accepted as
  // 7, while "+7", " 7" and "007" are refused.
  const bool digits = !number.empty() && number.size() <= 2 && number.find_first_not_of("0123456789") == std::string::npos;
  if (digits) n = std::stoul(number);
  if (equals == std::string::npos || !digits || n < 1 || n >= MemoryMap::romSlots || equals + 1 == text.size()) {
    error = "--rom takes SLOT=FILE, the slot from 1 to 15 (slot 0 is BASIC's; 7, AMSDOS's, is replaced), as in "
            "--rom 6=maxam.rom, not '" + text + "'";
    return false;
  }
  slot = static_cast<int>(n);
  file = text.substr(equals + 1);
  return true;
}

// Stops at the first file that fails, with the slots before it already stored in config. Slot 0 is
// skipped, as it belongs to BASIC.
bool readExpansionRoms(const std::array<std::string, MemoryMap::romSlots>& files, CpcConfig& config,
                       std::string& error) {
  for (int slot = 1; slot < MemoryMap::romSlots; ++slot) {
    if (files[slot].empty()) continue;
    const ModelTraits& model = modelTraits(config.model);
    // Checked inside the loop, so a Plus model is refused only when an expansion ROM was really
    // asked for.
    if (model.plus) {
      error = std::string("the expansion ROM ") + files[slot] + " (slot " + std::to_string(slot) +
              ") is for the classic models (464, 664, 6128): the " + model.name +
              " takes its ROMs from its cartridge; leave out --rom, or choose a classic --model";
      return false;
    }
    std::vector<uint8_t> image;
    if (!readExpansionRom(files[slot], image, error)) return false;
    config.upperRoms[slot] = std::move(image);
    // The name is more than a label: it marks the slot as taken, which readFirmware and
    // keepExpansionRoms go by.
    config.romFiles[slot] = files[slot];
  }
  return true;
}

// Copies the images out of the existing machine's memory, so the files need not be there any more.
// For a Plus model nothing is carried over, as its ROMs come from the cartridge.
void keepExpansionRoms(const Cpc& from, CpcConfig& to) {
  if (modelTraits(to.model).plus) return;
  for (int slot = 1; slot < MemoryMap::romSlots; ++slot) {
    if (from.romFiles[slot].empty()) continue;
    // The slots lie one after another in URom, a block apart: slot 6 starts at 6 * 16384 = 98304.
    const uint8_t* image = from.memory.URom + static_cast<std::size_t>(slot) * MemoryMap::blockSize;
    to.upperRoms[slot].assign(image, image + MemoryMap::blockSize);
    to.romFiles[slot] = from.romFiles[slot];
  }
}
