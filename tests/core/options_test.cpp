// The window program's command line and the counts both programs take.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/window/options.h"
#include "frontend/files/zip_archive.h"
#include "frontend/media/firmware.h"
#include "support/test_support.h"

namespace {

// Puts the program's name in front, as main would receive it. args is a copy, so the case tables
// stay as they are. No null pointer follows the last argument: the parser has to stop by the
// count.
bool parse(std::vector<const char*> args, ProgramOptions& options, std::string& error) {
  args.insert(args.begin(), "zuno");
  return parseProgramOptions(static_cast<int>(args.size()), args.data(), options, error);
}

TEST(ProgramOptionsTest, OptionsAndDisks) {
  struct Case {
    std::vector<const char*> args;
    bool help;
    std::string roms;
    int scale;
    bool fullScreen;
    std::vector<std::string> disks;
  };
  // Options and disks may be mixed, and the disks keep their order. --help does not end the
  // parsing, as x.dsk is still collected. After "--" everything is a file name, even with a dash
  // in front.
  const Case cases[] = {
      {{}, false, "", 1, false, {}},
      {{"a.dsk"}, false, "", 1, false, {"a.dsk"}},
      {{"a.dsk", "--scale", "2", "b.dsk"}, false, "", 2, false, {"a.dsk", "b.dsk"}},
      {{"--roms", "/r", "--fullscreen", "--scale", "8"}, false, "/r", 8, true, {}},
      {{"--help", "x.dsk"}, true, "", 1, false, {"x.dsk"}},
      {{"--", "--odd.dsk", "-"}, false, "", 1, false, {"--odd.dsk", "-"}},
  };
  for (const Case& c : cases) {
    // Fresh options for each case, so the rows that name no option check the defaults.
    ProgramOptions o;
    std::string error;
    ASSERT_TRUE(parse(c.args, o, error)) << error;
    EXPECT_EQ(o.help, c.help);
    EXPECT_EQ(o.romDir, c.roms);
    EXPECT_EQ(o.scale, c.scale);
    EXPECT_EQ(o.fullScreen, c.fullScreen);
    EXPECT_EQ(o.disks, c.disks);
  }
}

TEST(ProgramOptionsTest, ATapeAmongTheFilesGoesToTheDeck) {
  // Files that do not exist are known by their names.
  struct Case {
    std::vector<const char*> args;
    std::string tape;
    std::vector<std::string> disks;
    bool fastTape, fastDisk;
  };
  // The extension counts in capitals too. The tape is taken out of the list wherever it stands,
  // and the disks around it close up: a.dsk and b.dsk stay first and second. Both fast modes are
  // on unless switched off, each by its own option.
  const Case cases[] = {
      {{"game.cdt"}, "game.cdt", {}, true, true},
      {{"a.dsk", "GAME.TZX", "b.dsk"}, "GAME.TZX", {"a.dsk", "b.dsk"}, true, true},
      {{"--no-fast-tape", "t.csw"}, "t.csw", {}, false, true},
      {{"--no-fast-disk", "t.wav", "a.dsk"}, "t.wav", {"a.dsk"}, true, false},
  };
  for (const Case& c : cases) {
    ProgramOptions o;
    std::string error;
    ASSERT_TRUE(parse(c.args, o, error)) << error;
    EXPECT_EQ(o.tape, c.tape);
    EXPECT_EQ(o.disks, c.disks);
    EXPECT_EQ(o.fastTape, c.fastTape);
    EXPECT_EQ(o.fastDisk, c.fastDisk);
  }
  // A tape file is known by its header whatever its name.
  TempDir dir;
  // The name's extension says nothing about a tape, so only these first bytes can send the file to
  // the deck.
  dir.write("tape.bin", {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20});
  ProgramOptions o;
  std::string error;
  // Kept in a variable because the argument list holds only a pointer to its characters.
  const std::string path = dir.file("tape.bin");
  ASSERT_TRUE(parse({path.c_str()}, o, error)) << error;
  EXPECT_EQ(o.tape, path);
}

TEST(ProgramOptionsTest, UsageErrorsSayWhatIsWrong) {
  struct Case {
    std::vector<const char*> args;
    const char* error;
  };
  // An absent value and an empty one get different messages. "-1" after --scale is taken as its
  // value, not as an unknown option. --record and --replay exclude each other in either order.
  const Case cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"-x"}, "unknown option -x"},
      {{"--roms"}, "--roms needs a value (DIR)"},
      {{"--roms", ""}, "--roms needs a folder name"},
      {{"--scale", "0"}, "--scale takes a whole number from 1 to 8, not '0'"},
      {{"--scale", "9"}, "--scale takes a whole number from 1 to 8, not '9'"},
      {{"--scale", "-1"}, "--scale takes a whole number from 1 to 8, not '-1'"},
      {{"--scale", "2x"}, "--scale takes a whole number from 1 to 8, not '2x'"},
      {{"a", "b", "c"}, "a third disk (c): there are only drives A and B"},
      {{"one.cdt", "two.WAV"}, "a second tape (two.WAV): the deck takes one"},
      {{"--record", "a.zrec", "--replay", "b.zrec"}, "--record and --replay cannot be used together"},
      {{"--replay", "b.zrec", "--record", "a.zrec"}, "--record and --replay cannot be used together"},
      {{"--replay", ""}, "--replay needs a recording's file name"},
  };
  for (const Case& c : cases) {
    ProgramOptions o;
    std::string error;
    EXPECT_FALSE(parse(c.args, o, error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
  // The usage names every option.
  for (const char* option :
       {"--help", "--roms DIR", "--scale N", "--fullscreen", "--no-fast-tape", "--no-fast-disk", "Ctrl+F1"})
    EXPECT_NE(programUsage().find(option), std::string::npos) << option;
}

// The smallest cartridge there is: a CPR file holding page 0 (zeros).
std::vector<uint8_t> smallCartridge() {
  // The length after RIFF is left at zero and filled in below. The length after cb00 is
  // little-endian, 0x4000, the 16384 bytes of the page.
  std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'M', 'S', '!', 'c', 'b', '0', '0', 0x00, 0x40, 0, 0};
  b.resize(b.size() + 16384, 0);
  // A RIFF length leaves out the first eight bytes: 20 of headers and 16384 of page make 16404, so
  // 16396 (0x400C) is stored, as 0C 40 00 00.
  const uint32_t form = static_cast<uint32_t>(b.size() - 8);
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(form >> (8 * i));
  return b;
}

TEST(ProgramOptionsTest, ACartridgeChoosesAPlusModelAndTheGx4000NeedsOne) {
  TempDir dir;
  dir.write("game.bin", smallCartridge());  // known by its header, whatever its name
  std::vector<uint8_t> zip;
  std::string cause;
  ASSERT_TRUE(Zip::newArchive("GAME.CPR", smallCartridge(), zip, cause)) << cause;
  dir.write("game.zip", zip);
  // These strings must outlive the case table, whose argument lists point into them.
  const std::string byHeader = dir.file("game.bin"), zipped = dir.file("game.zip");
  struct Case {
    std::vector<const char*> args;
    CpcModel settingsModel;  // what the settings file left
    bool ok;
    CpcModel model;
    std::string cartridge;
    std::vector<std::string> disks;
    std::string error;
  };
  const CpcModel m6128 = CpcModel::cpc6128, m464 = CpcModel::cpc464, plus464 = CpcModel::cpc464plus,
                 plus6128 = CpcModel::cpc6128plus, gx = CpcModel::gx4000;
  // A cartridge turns a classic model from the settings into the 6128 Plus, but a GX4000 from the
  // settings stays. A classic model asked for with --model is an error instead, also when it comes
  // after the cartridge, so the two can be compared only once the whole line is read.
  const Case cases[] = {
      {{"--model", "464plus"}, m6128, true, plus464, "", {}, ""},
      {{"--model", "6128plus", "a.dsk"}, m6128, true, plus6128, "", {"a.dsk"}, ""},
      {{"--model", "gx4000", "--cart", "g.cpr"}, m6128, true, gx, "g.cpr", {}, ""},
      {{"--cart", "g.cpr"}, m6128, true, plus6128, "g.cpr", {}, ""},
      // A .cpr among the files (a missing one by its name) runs on the 6128
      // Plus, whatever classic model the settings left, unless --model says.
      {{"game.cpr", "a.dsk"}, m464, true, plus6128, "game.cpr", {"a.dsk"}, ""},
      {{"--model", "464plus", "GAME.CPR"}, m6128, true, plus464, "GAME.CPR", {}, ""},
      {{byHeader.c_str()}, m6128, true, plus6128, byHeader, {}, ""},
      {{zipped.c_str()}, m6128, true, plus6128, zipped, {}, ""},
      {{"game.cpr"}, gx, true, gx, "game.cpr", {}, ""},
      {{"--model", "6128", "--cart", "g.cpr"}, m6128, false, m6128, "", {}, "the cartridge g.cpr needs a CPC Plus model (--model 464plus, 6128plus or gx4000): the CPC 6128 has no cartridge port"},
      {{"game.cpr", "--model", "464"}, m6128, false, m6128, "", {}, "the cartridge game.cpr needs a CPC Plus model (--model 464plus, 6128plus or gx4000): the CPC 464 has no cartridge port"},
      {{"--model", "gx4000"}, m6128, false, m6128, "", {}, "the GX4000 has no firmware of its own: it starts from a game's cartridge; name one with --cart FILE (or a .cpr file among the files)"},
      {{"--cart", "a.cpr", "b.cpr"}, m6128, false, m6128, "", {}, "a second cartridge (b.cpr): the cartridge port takes one"},
      {{"--model", "plus"}, m6128, false, m6128, "", {}, "--model takes the CPC model, 464, 664, 6128, 464plus, 6128plus or gx4000, not 'plus'"},
  };
  for (const Case& c : cases) {
    ProgramOptions o;
    // Set before parsing, as the settings would leave it: the parser starts from this model and
    // replaces it only when the command line calls for another.
    o.model = c.settingsModel;
    std::string error;
    const std::string line = c.args.empty() ? "" : c.args.front();
    ASSERT_EQ(parse(c.args, o, error), c.ok) << line << ": " << error;
    EXPECT_EQ(error, c.error) << line;
    // After an error only the message is checked; the model, cartridge and disks of those rows are
    // not compared.
    if (!c.ok) continue;
    EXPECT_EQ(o.model, c.model) << line;
    EXPECT_EQ(o.cartridge, c.cartridge) << line;
    EXPECT_EQ(o.disks, c.disks) << line;
  }
  EXPECT_NE(programUsage().find("--cart FILE"), std::string::npos);
}

TEST(ProgramOptionsTest, CountsAreDigitsOnlyAndInRange) {
  struct Case {
    const char* text;
    unsigned long max;
    bool ok;
    unsigned long value;
  };
  // The limit itself is allowed: 10 passes with a limit of 10, 11 does not. Signs, spaces,
  // exponents and hexadecimal are refused, while leading zeros are fine and stay decimal, so "007"
  // is 7. The last two rows take unsigned long to have 64 bits; the first of them must be refused
  // and not wrap round to 0.
  const Case cases[] = {
      {"0", 10, true, 0},
      {"10", 10, true, 10},
      {"11", 10, false, 0},
      {"-1", 10, false, 0},
      {"+1", 10, false, 0},
      {" 1", 10, false, 0},
      {"1 ", 10, false, 0},
      {"", 10, false, 0},
      {"1e3", 10000, false, 0},
      {"0x10", 100, false, 0},
      {"007", 10, true, 7},
      {"18446744073709551616", ~0ul, false, 0},  // one past the largest unsigned long
      {"18446744073709551615", ~0ul, true, ~0ul},
  };
  for (const Case& c : cases) {
    // A start value that no row expects, so a parser that returns true without storing a result is
    // caught.
    unsigned long value = 12345;
    EXPECT_EQ(parseCount(c.text, c.max, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(ProgramOptionsTest, TheFirmwareIsLookedForInRomThenInZunoRoms) {
  TempDir work;
  // With a null buffer getcwd allocates the string itself, which is why it is freed at the end.
  char* here = getcwd(nullptr, 0);
  // "ROM" is a relative name, so the test must stand in a folder where it controls whether ROM
  // exists.
  ASSERT_EQ(chdir(work.path.c_str()), 0);
  const char* saved = std::getenv("ZUNO_ROMS");
  // Copied because the setenv below may invalidate the text that getenv points to. After that
  // saved serves only to tell whether the variable was set.
  const std::string savedValue = saved ? saved : "";
  ProgramOptions options;
  setenv("ZUNO_ROMS", "/elsewhere", 1);
  // There is no ROM folder yet, so the environment variable decides.
  EXPECT_EQ(firmwareFolder(options), "/elsewhere");
  std::filesystem::create_directory(work.file("ROM"));
  // With the file in it, ROM comes before ZUNO_ROMS, which is still set.
  work.write("ROM/cpc6128.rom", {0});
  EXPECT_EQ(firmwareFolder(options), "ROM");
  // A folder given with --roms wins over both, and is returned although the test never creates it.
  options.romDir = "/given";
  EXPECT_EQ(firmwareFolder(options), "/given");
  options.romDir.clear();
  // Only the file goes; the folder ROM stays. With ZUNO_ROMS unset as well, "ROM" is the answer
  // when nothing is found.
  std::filesystem::remove(work.file("ROM/cpc6128.rom"));
  unsetenv("ZUNO_ROMS");
  EXPECT_EQ(firmwareFolder(options), "ROM");
  // If the variable was not set at the start, the unsetenv above has already restored that state.
  if (saved) setenv("ZUNO_ROMS", savedValue.c_str(), 1);
  // Later tests must find the working folder they started with, and work should not be the current
  // folder when it goes out of scope.
  EXPECT_EQ(chdir(here), 0);
  free(here);
}

// The folders the firmware is looked in when --roms names none: which one a
// model's file is found in, for the environments a user's machine may have.
TEST(ProgramOptionsTest, TheFirmwareIsFoundInTheFirstFolderThatHoldsIt) {
  TempDir work;
  char* here = getcwd(nullptr, 0);
  // The search tries the relative folder "ROM" too, which must mean the one inside work.
  ASSERT_EQ(chdir(work.path.c_str()), 0);
  const std::string root = work.path;
  struct Case {
    const char* what;
    const char* zunoRoms;     // relative to the work folder, "" unset
    const char* xdgDataHome;  // as set ("/..." is made absolute in the work folder), "" unset
    std::vector<std::string> holding;  // folders (in the work folder) holding the file
    CpcModel model;
    const char* found;  // relative to the work folder, or "ROM"
  };
  // Together the rows fix the order: ROM, ZUNO_ROMS, the user's data folder, then the system
  // folders as listed. A place without the file is passed over. If no place has it, the answer is
  // ZUNO_ROMS when set and otherwise ROM.
  const Case cases[] = {
      {"the user's data folder, XDG_DATA_HOME unset", "", "", {"home/.local/share/zuno/roms"}, CpcModel::cpc6128,
       "home/.local/share/zuno/roms"},
      {"XDG_DATA_HOME", "", "/data", {"data/zuno/roms", "home/.local/share/zuno/roms"}, CpcModel::cpc6128,
       "data/zuno/roms"},
      {"a relative XDG_DATA_HOME is ignored", "", "data", {"data/zuno/roms", "home/.local/share/zuno/roms"},
       CpcModel::cpc6128, "home/.local/share/zuno/roms"},
      {"the system folder", "", "", {"usr/share/zuno/roms"}, CpcModel::cpc6128, "usr/share/zuno/roms"},
      {"the first system folder first", "", "", {"usr/local/share/zuno/roms", "usr/share/zuno/roms"},
       CpcModel::cpc6128, "usr/share/zuno/roms"},
      {"/usr/local", "", "", {"usr/local/share/zuno/roms"}, CpcModel::cpc6128, "usr/local/share/zuno/roms"},
      {"the user's before the system's", "", "", {"usr/share/zuno/roms", "home/.local/share/zuno/roms"},
       CpcModel::cpc6128, "home/.local/share/zuno/roms"},
      {"ROM/ before all", "roms", "", {"ROM", "roms", "home/.local/share/zuno/roms"}, CpcModel::cpc6128, "ROM"},
      {"ZUNO_ROMS before the data folders", "roms", "", {"roms", "home/.local/share/zuno/roms"}, CpcModel::cpc6128,
       "roms"},
      {"ZUNO_ROMS without the file is passed over", "roms", "", {"home/.local/share/zuno/roms"}, CpcModel::cpc6128,
       "home/.local/share/zuno/roms"},
      {"nowhere, ZUNO_ROMS set: ZUNO_ROMS", "roms", "", {}, CpcModel::cpc6128, "roms"},
      {"nowhere: ROM", "", "", {}, CpcModel::cpc6128, "ROM"},
      {"the Plus's system cartridge", "", "", {"home/.local/share/zuno/roms"}, CpcModel::cpc6128plus,
       "home/.local/share/zuno/roms"},
  };
  for (const Case& c : cases) {
    // Empties the work folder, or a file left by an earlier row could be found in this one.
    for (const auto& entry : std::filesystem::directory_iterator(work.path)) std::filesystem::remove_all(entry.path());
    for (const std::string& folder : c.holding) {
      std::filesystem::create_directories(work.file(folder));
      // The file's name depends on the model, so the Plus row looks for the Plus's own file. One
      // zero byte is enough: the search asks whether the file is there, not whether it is usable
      // firmware.
      work.write(folder + "/" + firmwareFile(c.model), {0});
    }
    // Filled in by hand and not from the environment, so the user's own folders and variables have
    // no part in the result.
    FirmwarePlaces places;
    places.zunoRoms = *c.zunoRoms ? root + "/" + c.zunoRoms : "";
    // "/data" becomes an absolute path inside work, while "data" stays relative. The latter would
    // lead to an existing file from the current folder, so its row shows that a relative value is
    // ignored, not merely that nothing was found there.
    places.xdgDataHome = *c.xdgDataHome == '/' ? root + c.xdgDataHome : c.xdgDataHome;
    places.home = root + "/home";
    // The order is part of the test: when both hold the file, the first one listed must be
    // returned.
    places.systemFolders = {root + "/usr/share/zuno/roms", root + "/usr/local/share/zuno/roms"};
    // "ROM" is expected as the bare relative name, the other folders as absolute paths below work.
    const std::string expected = std::string(c.found) == "ROM" ? "ROM" : root + "/" + c.found;
    EXPECT_EQ(findFirmwareFolder(c.model, places), expected) << c.what;
    // The message of a missing file names every folder looked in.
    const std::string lookedIn = firmwareFoldersLookedIn(places);
    for (const std::string& folder : firmwareSearchFolders(places))
      EXPECT_NE(lookedIn.find(folder), std::string::npos) << c.what << ": " << lookedIn;
  }
  EXPECT_EQ(chdir(here), 0);
  free(here);
}

}  // namespace
