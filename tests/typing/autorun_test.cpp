// Auto-run: the command chosen from a disk's directory, the directory read
// from a disk image, and the shared disks and a tape started on the real
// firmware.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/media/autorun.h"
#include "frontend/media/disk_files.h"
#include "formats/dsk/disk_image.h"
#include "support/test_support.h"

namespace {

using Type = DirectoryEntry::Type;
constexpr Type basic = Type::basic, binary = Type::binary, other = Type::other;

// One directory listing and the command expected from it. `what` labels a failure, `files` and
// `systemFormat` fill the DiskDirectory, and `command` includes the newline that enters it.
struct ListingCase {
  const char* what;
  std::vector<DirectoryEntry> files;
  bool systemFormat;
  // May be a full path. "/home/u/Cool Game.dsk" has to match COOLGAME, so the directory, the
  // extension, the space and the letter case must not count.
  const char* diskName;
  const char* command;
};

TEST(Autorun, TheCommandFollowsTheRule) {
  // The rows fix an order of preference. A lone BASIC file wins over binaries; among several
  // candidates the one named like the disk comes before DISC, and DISK comes before MENU although
  // MENU is listed first. With no candidate a SYSTEM disk gets |CPM; otherwise CAT is the
  // fallback, also when several programs have no known name.
  const ListingCase cases[] = {
      {"the only BASIC file, among binaries",
       {{"BOUL", "BIN", binary}, {"BOULDER", "BAS", basic}, {"BOULD", "BIN", binary}},
       false,
       "bd.dsk",
       "RUN\"BOULDER\n"},
      {"no BASIC, the only binary", {{"-DTC", "", binary}, {"README", "TXT", other}}, false, "x.dsk", "RUN\"-DTC\n"},
      {"the only binary with an extension of its own", {{"GAME", "PRG", binary}}, false, "x.dsk", "RUN\"GAME.PRG\n"},
      {"two BASIC files, one named like the disk",
       {{"INTRO", "BAS", basic}, {"COOLGAME", "BAS", basic}, {"DISC", "BAS", basic}},
       false,
       "/home/u/Cool Game.dsk",
       "RUN\"COOLGAME\n"},
      {"two BASIC files, one DISC", {{"INTRO", "BAS", basic}, {"DISC", "BAS", basic}}, false, "x.dsk", "RUN\"DISC\n"},
      {"DISK before MENU", {{"MENU", "BIN", binary}, {"DISK", "BIN", binary}}, false, "x.dsk", "RUN\"DISK\n"},
      {"MENU among binaries", {{"A", "BIN", binary}, {"MENU", "BIN", binary}}, false, "x.dsk", "RUN\"MENU\n"},
      {"RUN", {{"A", "BAS", basic}, {"RUN", "BAS", basic}}, false, "x.dsk", "RUN\"RUN\n"},
      {"a name starting with -", {{"A", "BAS", basic}, {"-START", "BAS", basic}}, false, "x.dsk", "RUN\"-START\n"},
      {"a BASIC file wins over a lone binary",
       {{"LOADER", "BAS", basic}, {"CODE", "BIN", binary}},
       false,
       "x.dsk",
       "RUN\"LOADER\n"},
      {"a CP/M system disk", {{"PIP", "COM", other}, {"STAT", "COM", other}}, true, "cpm.dsk", "|CPM\n"},
      {"a SYSTEM disk with a program runs the program", {{"GAME", "BAS", basic}}, true, "x.dsk", "RUN\"GAME\n"},
      {"only text files", {{"NOTES", "TXT", other}}, false, "x.dsk", "CAT\n"},
      {"an empty disk", {}, false, "x.dsk", "CAT\n"},
      {"two BASIC files, none known", {{"ONE", "BAS", basic}, {"TWO", "BAS", basic}}, false, "x.dsk", "CAT\n"},
      {"two binaries, none known", {{"ONE", "BIN", binary}, {"TWO", "BIN", binary}}, false, "x.dsk", "CAT\n"},
      {"a BASIC program and its backup",
       {{"SECTFGT", "BAS", basic}, {"SECTFGT", "BAK", basic}},
       false,
       "x.dsk",
       "RUN\"SECTFGT\n"},
      {"a file AMSDOS never closed", {{"GAME", "$$$", binary}, {"GAME", "BIN", binary}}, false, "x.dsk",
       "RUN\"GAME\n"},
  };
  for (const ListingCase& c : cases) {
    DiskDirectory directory{c.systemFormat, c.files};
    std::string message;
    EXPECT_EQ(autorunCommandFor(directory, c.diskName, message), c.command) << c.what;
    EXPECT_FALSE(message.empty()) << c.what;
    // The std::string makes this a comparison of text; two char pointers would be compared by
    // address.
    if (std::string(c.command) == "CAT\n") {
      EXPECT_NE(message.find("CAT"), std::string::npos) << message;
    }
  }
}

// A blank disk with directory entries and file headers written into it,
// in DATA or SYSTEM format.
struct DiskBuilder {
  // Owned here and handed to the code under test once the files are in.
  DiskImage image;
  bool system;
  // Files written so far. It picks both the directory slot and the data block of the next one, so
  // no two entries share either.
  int next = 0;

  explicit DiskBuilder(bool systemFormat) : system(systemFormat) {
    std::vector<uint8_t> bytes = blankDataDisk();
    // The image has a 256-byte header, then tracks of 256 + 9 * 512 = 4864 bytes. Each track's
    // sector list starts at &18 with 8 bytes per sector, the ID in byte 2. For track 1, sector 3
    // that is 256 + 4864 + 24 + 24 + 2 = 5170.
    if (system)  // sector IDs &41-&49
      for (std::size_t t = 0; t < 40; ++t)
        for (int s = 0; s < 9; ++s)
          bytes[256 + t * (256 + 9 * 512) + 0x18 + 8 * s + 2] = static_cast<uint8_t>(0x41 + s);
    // EXPECT, because gtest's ASSERT macros return from the function and cannot be used in a
    // constructor.
    EXPECT_TRUE(image.load(std::move(bytes)));
  }
  // Logical sector n of the data area (0: the directory's first).
  const Sector& logical(unsigned n) {
    // SYSTEM format keeps its first two tracks for the boot area, so its data starts on track 2.
    // Sector 10 is thus ID &C2 on track 1 of a DATA disk, and ID &42 on track 3 of a SYSTEM disk.
    const unsigned track = (system ? 2 : 0) + n / 9;
    // Found by ID, so the order in which the track stores its sectors does not matter.
    for (const Sector& s : image.track(track, 0)->sectors)
      if (s.r == (system ? 0x41 : 0xC1) + n % 9) return s;
    throw std::runtime_error("no sector");
  }
  void put(unsigned sector, std::size_t at, const uint8_t* data, std::size_t n) {
    // The sector is looked up again for each byte, so data may run over a sector's end: offset 512
    // from sector 0 lands in byte 0 of sector 1, where the 17th directory entry goes.
    for (std::size_t i = 0; i < n; ++i)
      image.writeSectorByte(logical(sector + (at + i) / 512), (at + i) % 512, data[i]);
  }
  // A directory entry; header: the AMSDOS file type to put in the file's
  // first record (-1: none).
  void file(uint8_t user, const char* name, const char* ext, int header, bool hidden = false, uint8_t extent = 0) {
    uint8_t entry[32];
    std::memset(entry, 0, sizeof entry);
    entry[0] = user;
    // CP/M pads names with spaces. The name may have at most 8 characters and the extension 3; a
    // longer extension would run into the extent byte.
    std::memset(entry + 1, ' ', 11);
    std::memcpy(entry + 1, name, std::strlen(name));
    std::memcpy(entry + 9, ext, std::strlen(ext));
    // Bit 7 of the extension's second letter is the system attribute: the A of BAS turns from &41
    // into &C1.
    if (hidden) entry[10] |= 0x80;
    entry[12] = extent;
    // Eight records of 128 bytes, which is one full 1 KB block.
    entry[15] = 8;
    // Blocks 0 and 1 hold the directory (64 entries of 32 bytes), so the first file gets block 2.
    const uint8_t block = static_cast<uint8_t>(2 + next);
    entry[16] = block;
    put(0, static_cast<std::size_t>(next) * 32, entry, 32);
    uint8_t record[128] = {};
    if (header >= 0) {
      // The type sits above bit 0, which marks a protected file; binary (1) is stored as 2.
      record[18] = static_cast<uint8_t>(header << 1);
      // AMSDOS accepts a header only if the sum of bytes 0-66 is in bytes 67 and 68, low byte
      // first. For a binary file here the sum is 2.
      unsigned sum = 0;
      for (int i = 0; i < 67; ++i) sum += record[i];
      record[67] = static_cast<uint8_t>(sum);
      record[68] = static_cast<uint8_t>(sum >> 8);
    }
    // A block is two sectors: block 2 starts at logical sector 4.
    put(block * 2u, 0, record, sizeof record);
    ++next;
  }
};

TEST(Autorun, TheDirectoryIsReadFromTheDisk) {
  for (bool system : {false, true}) {
    DiskBuilder disk(system);
    disk.file(0, "LOADER", "BAS", 0);
    disk.file(0, "GAME", "XYZ", 1);              // binary by its header
    disk.file(0, "PLAIN", "BIN", -1);            // binary by its extension
    disk.file(0, "DATA", "BAS", 1);              // the header wins over the extension
    disk.file(1, "OTHER", "BAS", 0);             // user 1: left out
    disk.file(0, "SECRET", "BAS", 0, true);      // system: left out
    disk.file(0, "LOADER", "BAS", 0, false, 1);  // a second extent of LOADER
    DiskDirectory directory;
    std::string cause;
    ASSERT_TRUE(readDiskDirectory(disk.image, directory, cause)) << cause;
    EXPECT_EQ(directory.systemFormat, system);
    // Seven entries were written; user 1, the system file and LOADER's second extent drop out.
    // ASSERT, because the loop below indexes by the expected count.
    ASSERT_EQ(directory.files.size(), 4u);
    const std::vector<std::pair<std::string, Type>> expected = {
        {"LOADER.BAS", basic}, {"GAME.XYZ", binary}, {"PLAIN.BIN", binary}, {"DATA.BAS", binary}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(directory.files[i].name + "." + directory.files[i].extension, expected[i].first);
      EXPECT_EQ(directory.files[i].type, expected[i].second) << expected[i].first;
    }
    // DATA.BAS counts as binary, which leaves LOADER the only BASIC file. Were DATA taken as
    // BASIC, two unknown names would give CAT.
    const Autorun run = autorunForDisk(disk.image, "x.dsk");
    ASSERT_EQ(run.steps.size(), 1u);
    EXPECT_EQ(run.steps[0].waitFor, "Ready");
    EXPECT_EQ(run.steps[0].text, "RUN\"LOADER\n");
  }
}

TEST(Autorun, ADiskOfNeitherFormatIsNotStarted) {
  DiskImage image;
  std::vector<uint8_t> bytes = blankDataDisk();
  // IDs 1-9 belong to neither the &41 nor the &C1 range.
  for (std::size_t t = 0; t < 40; ++t)
    for (int s = 0; s < 9; ++s) bytes[256 + t * (256 + 9 * 512) + 0x18 + 8 * s + 2] = static_cast<uint8_t>(1 + s);
  ASSERT_TRUE(image.load(std::move(bytes)));
  const Autorun run = autorunForDisk(image, "/x/ibm.dsk");
  EXPECT_TRUE(run.steps.empty());
  EXPECT_NE(run.message.find("ibm.dsk cannot be started"), std::string::npos) << run.message;
}

TEST(Autorun, TheSharedFilesGetTheirCommands) {
  if (sharedDisksDir().empty()) GTEST_SKIP() << "skipped: the shared disks were not found (ZUNO_ROMS)";
  const std::string disks = sharedDisksDir();
  // A sibling of the disks' directory. parent_path() needs a path with no trailing slash, or it
  // would strip just the slash.
  const std::string tapes = std::filesystem::path(disks).parent_path() / "tapes";
  struct Case {
    std::string path;
    bool dos;
    // One text per expected step; empty when nothing may be typed.
    std::vector<std::string> texts;
  };
  // The tape needs two steps: the command, then a Return as the key that "Press PLAY then any
  // key:" waits for. |TAPE comes first only with AMSDOS, which would otherwise send RUN" to the
  // disk.
  const Case cases[] = {
      {disks + "/boulderdash.dsk", true, {"RUN\"BOULDER\n"}},
      {disks + "/dtc.dsk", true, {"RUN\"-DTC\n"}},
      {tapes + "/cpcrogue.cdt", true, {"|TAPE\nRUN\"\n", "\n"}},
      {tapes + "/cpcrogue.cdt", false, {"RUN\"\n", "\n"}},
      // No AMSDOS: RUN" would ask for the tape; nothing is typed.
      {disks + "/boulderdash.dsk", false, {}},
  };
  for (const Case& c : cases) {
    const Autorun run = autorunCommand(c.path, c.dos);
    ASSERT_EQ(run.steps.size(), c.texts.size()) << c.path << ": " << run.message;
    for (std::size_t i = 0; i < c.texts.size(); ++i) EXPECT_EQ(run.steps[i].text, c.texts[i]) << c.path;
    if (c.texts.empty()) {
      EXPECT_NE(run.message.find("cpcados.rom"), std::string::npos) << run.message;
    }
  }
  TempDir dir;
  dir.write("notes.txt", {'h', 'i'});
  const Autorun none = autorunCommand(dir.file("notes.txt"), true);
  EXPECT_TRUE(none.steps.empty());
  EXPECT_NE(none.message.find("notes.txt cannot be started"), std::string::npos) << none.message;
}

// zuno-batch --run on the real firmware: each starts its program.
TEST(AutorunFirmware, TwoDisksAndATapeStartTheirPrograms) {
  REQUIRE_FIRMWARE();
  if (sharedDisksDir().empty()) GTEST_SKIP() << "skipped: the shared disks were not found";
  TempDir dir;
  // Copies: a disk the CPC writes to goes back to its file.
  std::filesystem::copy_file(sharedDisksDir() + "/boulderdash.dsk", dir.file("boulderdash.dsk"));
  std::filesystem::copy_file(sharedDisksDir() + "/dtc.dsk", dir.file("dtc.dsk"));
  const std::string tape =
      (std::filesystem::path(sharedDisksDir()).parent_path() / "tapes/hello-2000baud.cdt").string();

  // Boulder Dash's BASIC loader prints its title and loads the game.
  CommandResult r = runProgram({batchProgram(), "--roms", firmwareDir(), "--run", dir.file("boulderdash.dsk"),
                                "--until", "BOULDER-DASH", "--text"});
  // The title has a hyphen and DASH, so the typed RUN"BOULDER cannot satisfy --until by itself.
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("Running BOULDER"), std::string::npos) << r.out;

  // The demo takes the screen: BASIC's lines are gone from it.
  r = runProgram({batchProgram(), "--roms", firmwareDir(), "--run", dir.file("dtc.dsk"), "--expect", "RUN\"-DTC",
                  "--frames", "600", "--text"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(r.out.find("Ready"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("RUN\""), std::string::npos) << r.out;

  // The tape: |TAPE, RUN", the key asked for; the program prints "hello".
  r = runProgram({batchProgram(), "--roms", firmwareDir(), "--run", tape, "--until", "hello", "--text"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  // Matched as one string, so the order counts too: |TAPE is answered by Ready before RUN" is
  // typed.
  EXPECT_NE(r.out.find("|TAPE\nReady\nRUN\"\nPress PLAY then any key:"), std::string::npos) << r.out;
  // On a 464, no |TAPE.
  r = runProgram(
      {batchProgram(), "--roms", firmwareDir(), "--model", "464", "--run", tape, "--until", "hello", "--text"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(r.out.find("|TAPE"), std::string::npos) << r.out;
}

}  // namespace
