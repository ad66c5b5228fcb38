/*
 * Turns a disk image or tape file into the text that starts its program, and types that text once
 * the screen shows the awaited prompt. autorunCommand finds out what a file is: a disk goes
 * through readDiskDirectory and autorunCommandFor, which reduce its directory to one command,
 * while a tape gets fixed steps. Failures come back as an Autorun without steps whose message
 * holds the cause. AutorunTyper then works through the steps: start() comes first, and every later
 * frame() call types at most one of them.
 */
#include "frontend/media/autorun.h"

#include <algorithm>
#include <cctype>

#include "frontend/controls/typist.h"
#include "frontend/files/file_io.h"
#include "frontend/files/zip_archive.h"
#include "frontend/media/disk_files.h"
#include "frontend/media/tape_files.h"
#include "frontend/video/screen_text.h"
#include "machine/cpc.h"
#include "formats/dsk/disk_image.h"

namespace {

constexpr int directoryEntries = 64;
constexpr int entrySize = 32;
constexpr int sectorsPerTrack = 9;
constexpr int sectorsPerBlock = 2;
constexpr int sectorSize = 512;

// Where a format's files lie: the track of the directory and the first
// sector ID of each track.
struct Layout {
  unsigned firstTrack;
  uint8_t firstSector;
};
constexpr Layout dataLayout{0, 0xC1};
constexpr Layout systemLayout{2, 0x41};

// The sector with ID r on the track, or null.
const Sector* findSector(DiskImage& image, unsigned cylinder, uint8_t r) {
  Track* track = image.track(cylinder, 0);
  if (!track) return nullptr;
  for (const Sector& sector : track->sectors)
    if (sector.r == r) return &sector;
  return nullptr;
}

// Logical sector n of the data area (0: the directory's first sector) into
// out (sectorSize bytes); false when the disk lacks it.
bool readLogical(DiskImage& image, const Layout& layout, unsigned n, uint8_t* out) {
  // Sectors are looked up by ID, so their physical order on the track does not matter. In DATA
  // format n = 10 gives track 0 + 10 / 9 = 1 and ID &C1 + 10 % 9 = &C2.
  const Sector* sector = findSector(image, layout.firstTrack + n / sectorsPerTrack,
                                    static_cast<uint8_t>(layout.firstSector + n % sectorsPerTrack));
  if (!sector) return false;
  // Cleared first, so that bytes readSector does not set are zeros and not what the caller's
  // buffer held before.
  std::fill(out, out + sectorSize, 0);
  image.readSector(*sector, out, sectorSize);
  return true;
}

std::string trimmed(const uint8_t* p, int n) {
  std::string s;
  // Bit 7 carries attributes, not text: a read-only file's 'B' is stored as &C2, and &C2 & &7F =
  // &42 makes it 'B' again, so names and extensions compare equal whatever their attributes.
  for (int i = 0; i < n; ++i) s += static_cast<char>(p[i] & 0x7F);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The type an AMSDOS header gives the file, if its first record is one.
bool headerType(const uint8_t* record, DirectoryEntry::Type& type) {
  // On false, type is left untouched, so the caller's guess from the extension stands. The 67
  // bytes add up to at most 67 * 255 = 17085, which fits the 16-bit checksum stored low byte
  // first.
  unsigned sum = 0;
  for (int i = 0; i < 67; ++i) sum += record[i];
  if ((sum & 0xFFFFu) != (record[67] | static_cast<unsigned>(record[68]) << 8)) return false;
  // A record of zeros sums to its zero checksum: no header.
  if (sum == 0) return false;
  // Bit 0 is shifted out and does not affect the type: 0 and 1 give BASIC, 2 and 3 give binary.
  switch ((record[18] >> 1) & 7) {
    case 0: type = DirectoryEntry::Type::basic; break;
    case 1: type = DirectoryEntry::Type::binary; break;
    default: type = DirectoryEntry::Type::other; break;
  }
  return true;
}

DirectoryEntry::Type extensionType(const std::string& extension) {
  if (extension == "BAS") return DirectoryEntry::Type::basic;
  if (extension == "BIN") return DirectoryEntry::Type::binary;
  return DirectoryEntry::Type::other;
}

std::string upper(std::string s) {
  // The cast matters: std::toupper is undefined for negative values, which a plain char above &7F
  // can be.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Letters and digits only, upper case: "Boulder Dash (1984).dsk" -> "BOULDERDASH1984DSK".
std::string plain(const std::string& s) {
  std::string out;
  for (char c : s)
    if (std::isalnum(static_cast<unsigned char>(c)))
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The disk file's own name without folders and extension.
std::string diskStem(const std::string& path) {
  std::string base = FileIo::baseName(path);
  const std::size_t dot = base.find_last_of('.');
  // Just the last extension goes: "game.v2.dsk" becomes "game.v2". A name whose only dot comes
  // first, such as ".dsk", is kept whole.
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return base;
}

// The type can come from the header while the extension is something else, so the extension may be
// needed: a BASIC file DEMO.1 gives RUN"DEMO.1, GAME.BAS gives RUN"GAME. The newline at the end
// enters the line.
std::string runCommand(const DirectoryEntry& file) {
  std::string name = file.name;
  if (!file.extension.empty() && file.extension != "BAS" && file.extension != "BIN") name += "." + file.extension;
  return "RUN\"" + name + "\n";
}

bool runnable(const DirectoryEntry& file) { return file.type != DirectoryEntry::Type::other; }

// AMSDOS keeps the previous version of a file it saves over as NAME.BAK, and
// writes a file as NAME.$$$ until it is closed: neither is the program to start.
bool leftBehind(const DirectoryEntry& file) {
  const std::string extension = upper(file.extension);
  return extension == "BAK" || extension == "$$$";
}

}  // namespace

bool readDiskDirectory(DiskImage& image, DiskDirectory& directory, std::string& cause) {
  directory = {};
  // DATA is tried first: a disk counts as SYSTEM when track 0 has no sector &C1 and track 2 has a
  // sector &41.
  Layout layout = dataLayout;
  if (!findSector(image, dataLayout.firstTrack, dataLayout.firstSector)) {
    if (!findSector(image, systemLayout.firstTrack, systemLayout.firstSector)) {
      cause = "the disk is neither in DATA format (sector &C1 on track 0) nor in SYSTEM format (sector &41 on track 2)";
      return false;
    }
    layout = systemLayout;
    directory.systemFormat = true;
  }
  uint8_t entries[directoryEntries * entrySize];
  // 64 * 32 / 512 = 4 sectors, logical 0 to 3. One missing sector fails the whole read, as files
  // could be absent from the list unnoticed.
  for (unsigned s = 0; s < directoryEntries * entrySize / sectorSize; ++s)
    if (!readLogical(image, layout, s, entries + s * sectorSize)) {
      cause = "its directory is not whole (a directory sector is missing)";
      return false;
    }
  // Each user-0 file once, from its first extent, in directory order.
  struct Found {
    std::string name, extension;
    int extent;
    uint8_t firstBlock;
  };
  std::vector<Found> found;
  for (int e = 0; e < directoryEntries; ++e) {
    const uint8_t* entry = entries + e * entrySize;
    if (entry[0] != 0) continue;     // another user, or unused (&E5)
    if (entry[10] & 0x80) continue;  // system: CAT leaves it out
    const std::string name = trimmed(entry + 1, 8), extension = trimmed(entry + 9, 3);
    if (name.empty()) continue;
    const int extent = entry[12];
    // A long file has several entries under one name, and they need not stand in order. The lowest
    // extent wins but keeps the place of the entry seen first: with extent 1 before extent 0, the
    // second replaces the first, so firstBlock ends up as the file's start.
    auto same = std::find_if(found.begin(), found.end(),
                             [&](const Found& f) { return f.name == name && f.extension == extension; });
    if (same == found.end()) found.push_back({name, extension, extent, entry[16]});
    else if (extent < same->extent) *same = {name, extension, extent, entry[16]};
  }
  for (const Found& f : found) {
    // The extension gives the type to begin with; a valid header overrides it below.
    DirectoryEntry file{f.name, f.extension, extensionType(f.extension)};
    uint8_t record[sectorSize];
    // The header stands at the start of extent 0, so without that extent there is none to read.
    // Blocks 0 and 1 are the directory itself and cannot hold file data. Block 5 is logical sector
    // 5 * 2 = 10. A sector that is missing does not fail the directory: the file keeps the type
    // from its extension.
    if (f.extent == 0 && f.firstBlock >= 2 &&
        readLogical(image, layout, static_cast<unsigned>(f.firstBlock) * sectorsPerBlock, record))
      headerType(record, file.type);
    directory.files.push_back(file);
  }
  return true;
}

std::string autorunCommandFor(const DiskDirectory& disk, const std::string& diskName, std::string& message) {
  // Filtered in a copy, before anything is counted: GAME.BAK with a BASIC header beside GAME.BAS
  // would otherwise make two BASIC files and defeat the first rule.
  DiskDirectory directory = disk;
  std::erase_if(directory.files, leftBehind);
  // Null means none or more than one; callers that must tell these apart have to look again, as
  // anyBasic does. The pointer leads into directory.files, which must not change from here on.
  const auto only = [&](DirectoryEntry::Type type) -> const DirectoryEntry* {
    const DirectoryEntry* one = nullptr;
    for (const DirectoryEntry& file : directory.files)
      if (file.type == type) {
        if (one) return nullptr;
        one = &file;
      }
    return one;
  };
  if (const DirectoryEntry* basic = only(DirectoryEntry::Type::basic)) {
    message = "Running " + basic->name + ", the disk's only BASIC program";
    return runCommand(*basic);
  }
  // With two BASIC files only() gave null too, but a lone binary beside them is then not taken:
  // MENU.BAS, GAME.BAS and CODE.BIN go on to the choice by name.
  const bool anyBasic = std::any_of(directory.files.begin(), directory.files.end(),
                                    [](const DirectoryEntry& f) { return f.type == DirectoryEntry::Type::basic; });
  if (!anyBasic)
    if (const DirectoryEntry* binary = only(DirectoryEntry::Type::binary)) {
      message = "Running " + binary->name + ", the disk's only program";
      return runCommand(*binary);
    }
  // By name: like the disk, then the usual names of a loader.
  const std::string stem = plain(diskStem(diskName));
  // Among several matches the first in directory order is taken.
  const auto named = [&](const auto& matches) -> const DirectoryEntry* {
    for (const DirectoryEntry& file : directory.files)
      if (runnable(file) && matches(file)) return &file;
    return nullptr;
  };
  // A disk called "---.dsk" has an empty stem, which would match a file whose name has no letters
  // or digits either.
  if (!stem.empty())
    if (const DirectoryEntry* file = named([&](const DirectoryEntry& f) { return plain(f.name) == stem; })) {
      message = "Running " + file->name + ", named like the disk";
      return runCommand(*file);
    }
  // The outer loop runs over the names, so DISC is preferred to MENU even when MENU comes first in
  // the directory.
  for (const char* usual : {"DISC", "DISK", "MENU", "RUN"})
    if (const DirectoryEntry* file = named([&](const DirectoryEntry& f) { return upper(f.name) == usual; })) {
      message = "Running " + file->name;
      return runCommand(*file);
    }
  // An empty name is harmless here: name[0] of an empty std::string is the null character.
  if (const DirectoryEntry* file = named([](const DirectoryEntry& f) { return f.name[0] == '-'; })) {
    message = "Running " + file->name;
    return runCommand(*file);
  }
  if (directory.systemFormat) {
    message = "A CP/M system disk: starting CP/M";
    return "|CPM\n";
  }
  message = directory.files.empty() ? "The disk holds no files: CAT shows it"
                                    : "Which program starts this disk cannot be told: CAT lists its files, "
                                      "RUN\"NAME starts one";
  return "CAT\n";
}

Autorun autorunForDisk(DiskImage& image, const std::string& diskName) {
  Autorun run;
  DiskDirectory directory;
  std::string cause;
  if (!readDiskDirectory(image, directory, cause)) {
    run.message = FileIo::baseName(diskName) + " cannot be started: " + cause;
    return run;
  }
  const std::string command = autorunCommandFor(directory, diskName, run.message);
  run.steps.push_back({"Ready", command});
  return run;
}

Autorun autorunForTape(bool diskOperatingSystem) {
  Autorun run;
  // Both lines belong to one step: |TAPE and RUN" are queued together after a single "Ready".
  run.steps.push_back({"Ready", diskOperatingSystem ? "|TAPE\nRUN\"\n" : "RUN\"\n"});
  // The newline is the key press the firmware waits for.
  run.steps.push_back({"any key", "\n"});
  run.message = "Loading the tape's first program";
  return run;
}

namespace {

// A disk on a CPC without AMSDOS: RUN" would go to the cassette.
Autorun noDiskSystem(const std::string& name) {
  Autorun none;
  none.message = FileIo::baseName(name) +
                 " is not started: the CPC has no disk operating system (AMSDOS, the firmware file cpcados.rom) to "
                 "read it; put cpcados.rom in the firmware folder";
  return none;
}

}  // namespace

Autorun autorunCommand(const std::string& path, bool diskOperatingSystem) {
  std::vector<uint8_t> bytes;
  std::string cause;
  // Archives are told apart first; inside one, the member's name and not the archive's is used for
  // matching and messages.
  if (Zip::isZipFile(path)) {
    Zip::Image image;
    Autorun run;
    if (!Zip::readImageFile(path, Zip::Kind::other, image, run.message)) return run;
    DiskImage disk;
    if (image.kind == Zip::Kind::disk && disk.load(std::move(image.bytes)))
      return diskOperatingSystem ? autorunForDisk(disk, image.member) : noDiskSystem(image.member);
    if (image.kind == Zip::Kind::tape) return autorunForTape(diskOperatingSystem);
    run.message = Zip::describe(path, image) + " is a " + Zip::kindName(image.kind) + ": nothing to type";
    return run;
  }
  // The cause of a failed disk read is dropped: the file may still be a tape, and if it is not,
  // the tape loader's error goes into the message.
  if (readDiskBytes(path.c_str(), bytes, cause)) {
    DiskImage image;
    if (image.load(std::move(bytes))) return diskOperatingSystem ? autorunForDisk(image, path) : noDiskSystem(path);
  }
  std::string error;
  if (loadTapeFile(path, error)) return autorunForTape(diskOperatingSystem);
  Autorun none;
  none.message = path + " cannot be started: it is neither a disk image nor a tape (" + error + ")";
  return none;
}

bool hasDiskOperatingSystem(const Cpc& cpc) { return cpc.diskInterface && cpc.memory.romPresent[7]; }

// Replaces whatever was still waiting; the counters must be reset with the steps, since next
// indexes into them.
void AutorunTyper::start(Autorun autorun) {
  steps = std::move(autorun.steps);
  next = 0;
  waitedFrames = 0;
}

void AutorunTyper::frame(const Cpc& cpc, uint8_t screenMode, Typist& typist) {
  // Frames in which the typist is still typing are not counted, so waited() measures the wait for
  // the text alone. The screen is then read at counts 0, 4, 8 and so on.
  if (next >= steps.size() || typist.busy()) return;
  // The screen is read every fourth frame: the text stays for longer.
  if (waitedFrames++ % 4 != 0) return;
  // A match anywhere on the screen is enough, so "any key" is found within the firmware's longer
  // prompt.
  if (screenText(cpc, screenMode).find(steps[next].waitFor) == std::string::npos) return;
  typist.type(steps[next].text);
  ++next;
  waitedFrames = 0;
}
