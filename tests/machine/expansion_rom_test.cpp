// Expansion ROMs in upper ROM slots 1-15: a background ROM pasmo assembles
// (a name table and one command, |HELLO, printing through TXT OUTPUT)
// answers its command in zuno-batch, as a bare 16 KB image and after an
// AMSDOS header; the command survives a snapshot, whose record of the ROM
// says when it is missing at load; files that are no ROM are refused with
// their cause; the settings file's rom lines; Shift+F4's dialog.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/files/settings_file.h"
#include "frontend/loop/frame_loop.h"
#include "frontend/media/firmware.h"
#include "machine/snapshot.h"
#include "support/test_support.h"

namespace {

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// A background ROM (type 1): its initialisation reserves nothing; its
// second name, HELLO, is its one command.
const char* const helloRom = R"(
        org #c000
        db 1            ; background
        db 1, 0, 0      ; mark, version, modification
        dw names
        jp init
        jp hello
names:  db "HELLO RO", "M" + #80
        db "HELL", "O" + #80
        db 0
init:   scf             ; DE and HL as the firmware gave them: no memory taken
        ret
hello:  ld hl, text
next:   ld a, (hl)
        or a
        ret z
        call #bb5a      ; TXT OUTPUT
        inc hl
        jr next
text:   db "ROM SAYS HI", 13, 10, 0
        ds #4000 - ($ - #c000)
)";

std::vector<uint8_t> assembleRom(const TempDir& dir) {
  std::ofstream(dir.file("hello.asm")) << helloRom;
  const CommandResult r = runProgram({ZUNO_PASMO, "--bin", dir.file("hello.asm"), dir.file("hello.bin")});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::ifstream in(dir.file("hello.bin"), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The 128-byte AMSDOS header a copy made on a CPC has in front: a binary
// file whose length (bytes 64-66) is given, its checksum in bytes 67-68.
std::vector<uint8_t> amsdosHeader(uint32_t length, bool goodChecksum = true) {
  std::vector<uint8_t> h(128, 0);
  const std::string name = "HELLO   ROM";
  std::copy(name.begin(), name.end(), h.begin() + 1);
  h[18] = 2;  // binary
  h[21] = 0x00;
  h[22] = 0xC0;  // load address &C000
  h[24] = static_cast<uint8_t>(length);
  h[25] = static_cast<uint8_t>(length >> 8);
  h[64] = static_cast<uint8_t>(length);
  h[65] = static_cast<uint8_t>(length >> 8);
  h[66] = static_cast<uint8_t>(length >> 16);
  unsigned sum = 0;
  for (int k = 0; k < 67; ++k) sum += h[k];
  if (!goodChecksum) ++sum;
  h[67] = static_cast<uint8_t>(sum);
  h[68] = static_cast<uint8_t>(sum >> 8);
  return h;
}

std::vector<uint8_t> joined(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ExpansionRom, ABackgroundRomInSlot6AnswersItsCommandBareOrAfterAnAmsdosHeader) {
  REQUIRE_FIRMWARE();
  TempDir work;
  const std::vector<uint8_t> rom = assembleRom(work);
  ASSERT_EQ(rom.size(), 16384u);
  EXPECT_EQ(upperRomName(rom.data()), "HELLO ROM");
  work.write("hello.rom", rom);
  work.write("hello-header.rom", joined(amsdosHeader(16384), rom));
  for (const char* file : {"hello.rom", "hello-header.rom"}) {
    const CommandResult r = runProgram({batchProgram(), "--roms", firmwareDir(), "--rom", std::string("6=") + file,
                                        "--until", "Ready", "--type", "|HELLO\\n", "--until", "ROM SAYS HI"},
                                       work.path);
    EXPECT_EQ(r.status, 0) << file << "\n" << r.out << r.err;
  }
  // Without the ROM the firmware knows no such command.
  const CommandResult none = runProgram({batchProgram(), "--roms", firmwareDir(), "--until", "Ready", "--type",
                                         "|HELLO\\n", "--until", "Unknown command"},
                                        work.path);
  EXPECT_EQ(none.status, 0) << none.out << none.err;
}

TEST(ExpansionRom, TheCommandSurvivesASnapshotWhoseRecordSaysWhenTheRomIsMissing) {
  REQUIRE_FIRMWARE();
  TempDir work;
  work.write("hello.rom", assembleRom(work));
  const std::string rom = work.file("hello.rom");
  // Taken at Ready: the firmware set the command up at its reset, in RAM.
  const CommandResult saved = runProgram(
      {batchProgram(), "--roms", firmwareDir(), "--rom", "6=" + rom, "--until", "Ready", "--save-sna", "at-ready.sna"},
      work.path);
  ASSERT_EQ(saved.status, 0) << saved.out << saved.err;

  const CommandResult fitted =
      runProgram({batchProgram(), "--roms", firmwareDir(), "--rom", "6=" + rom, "--load-sna", "at-ready.sna",
                  "--type", "|HELLO\\n", "--until", "ROM SAYS HI"},
                 work.path);
  EXPECT_EQ(fitted.status, 0) << fitted.out << fitted.err;
  EXPECT_FALSE(contains(fitted.err, "missing")) << fitted.err;

  const CommandResult missing =
      runProgram({batchProgram(), "--roms", firmwareDir(), "--load-sna", "at-ready.sna", "--frames", "1"}, work.path);
  EXPECT_EQ(missing.status, 0) << missing.out << missing.err;
  EXPECT_TRUE(contains(missing.err, "the expansion ROM HELLO ROM in slot 6 (from " + rom + "), which is missing here"))
      << missing.err;

  // Another ROM in its slot is told too.
  std::vector<uint8_t> other = assembleRom(work);
  other[0x3FFF] ^= 1;
  work.write("other.rom", other);
  const CommandResult another = runProgram(
      {batchProgram(), "--roms", firmwareDir(), "--rom", "6=other.rom", "--load-sna", "at-ready.sna", "--frames", "1"},
      work.path);
  EXPECT_EQ(another.status, 0) << another.out << another.err;
  EXPECT_TRUE(contains(another.err, "slot 6 holds another ROM here")) << another.err;
}

// A machine with no expansion ROM writes ZUNO's chunk as before; one with a
// ROM writes the same bytes, then the record, which a loader reads back.
TEST(ExpansionRom, TheRecordFollowsTheChunkAsItWas) {
  TempDir roms;
  roms.writeBlankFirmware();
  CpcConfig plain = readFirmware(roms.path.c_str());
  CpcConfig withRom = plain;
  std::vector<uint8_t> image(16384, 0);
  image[0] = 1;
  withRom.upperRoms[6] = image;
  withRom.romFiles[6] = "/roms/nameless.rom";
  Cpc a(plain), b(withRom);
  const auto zuno = [](const SnaFile& s) {
    for (const SnaChunk& c : s.chunks)
      if (c.id == SnaFile::zunoChunkId) return c.data;
    return std::vector<uint8_t>{};
  };
  const std::vector<uint8_t> before = zuno(takeSnapshot(a)), after = zuno(takeSnapshot(b));
  ASSERT_FALSE(before.empty());
  ASSERT_GT(after.size(), before.size());
  EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
  EXPECT_EQ(std::string(after.end() - 4, after.end()), "ROMS");

  // Restored into the plain machine: the note names the slot and the file.
  Cpc c(plain);
  std::string error;
  std::vector<std::string> notes;
  ASSERT_TRUE(restoreSnapshot(c, takeSnapshot(b), error, notes)) << error;
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_TRUE(contains(notes[0], "an expansion ROM in slot 6 (from /roms/nameless.rom), which is missing here"))
      << notes[0];
  notes.clear();
  Cpc d(withRom);
  ASSERT_TRUE(restoreSnapshot(d, takeSnapshot(b), error, notes)) << error;
  EXPECT_TRUE(notes.empty()) << notes[0];
}

TEST(ExpansionRom, FilesThatAreNoRomAndBadSlotsAreRefusedWithTheirCause) {
  TempDir work;
  std::vector<uint8_t> rom(16384, 0xC9);
  rom[0] = 1;
  work.write("short.rom", std::vector<uint8_t>(8192, 1));
  work.write("long.rom", joined(rom, std::vector<uint8_t>(129, 0)));
  work.write("odd.rom", joined(rom, {0}));
  work.write("bad-header.rom", joined(amsdosHeader(16384, false), rom));
  work.write("header-8k.rom", joined(amsdosHeader(8192), rom));
  work.write("cut-header.rom", joined(amsdosHeader(16384), std::vector<uint8_t>(rom.begin(), rom.begin() + 8192)));
  std::vector<uint8_t> notRom = rom;
  notRom[0] = 0x55;
  work.write("text.rom", notRom);
  work.write("good.rom", rom);
  struct Case {
    std::string rom;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"6=missing.rom", {"missing.rom cannot be read as an expansion ROM: no such file"}},
      {"6=.", {". cannot be read as an expansion ROM: not a regular file"}},
      {"6=short.rom", {"short.rom cannot be used as an expansion ROM: it is 8192 bytes, where a ROM takes 16384"}},
      {"6=long.rom", {"long.rom cannot be used", "longer than 16512 bytes"}},
      {"6=odd.rom", {"odd.rom cannot be used", "it is 16385 bytes"}},
      {"6=bad-header.rom", {"bad-header.rom cannot be used", "no AMSDOS header (their checksum is wrong)"}},
      {"6=header-8k.rom", {"header-8k.rom cannot be used", "AMSDOS header gives a length of 8192 bytes"}},
      {"6=cut-header.rom", {"cut-header.rom cannot be used", "but 8192 follow it"}},
      {"6=text.rom", {"text.rom cannot be used", "no CPC ROM: its first byte, the ROM's type, is &55"}},
      {"0=good.rom", {"--rom takes SLOT=FILE, the slot from 1 to 15", "not '0=good.rom'"}},
      {"16=good.rom", {"not '16=good.rom'"}},
      {"6", {"not '6'"}},
      {"6=", {"not '6='"}},
  };
  for (const Case& c : cases) {
    // Refused before the firmware is looked for.
    const CommandResult r =
        runProgram({batchProgram(), "--roms", work.file("nowhere"), "--rom", c.rom, "--frames", "1"}, work.path);
    EXPECT_EQ(r.status, 2) << c.rom << "\n" << r.err;
    for (const std::string& s : c.said) EXPECT_TRUE(contains(r.err, s)) << c.rom << ": " << r.err;
  }
  // A Plus model takes its ROMs from its cartridge.
  const CommandResult plus = runProgram(
      {batchProgram(), "--model", "6128plus", "--rom", "6=good.rom", "--frames", "1"}, work.path);
  EXPECT_EQ(plus.status, 2);
  EXPECT_TRUE(contains(plus.err, "is for the classic models (464, 664, 6128): the 6128 Plus takes its ROMs from its "
                                 "cartridge"))
      << plus.err;
}

TEST(ExpansionRom, TheSettingsFileKeepsTheRomLinesAndNamesABadOne) {
  TempDir dir;
  const std::string path = dir.file("zuno.ini");
  std::ofstream(path) << "rom6 = /home/me/maxam.rom\nrom15=/x/y.rom\nrom0 = /a.rom\nrom16 = /b.rom\nrom3 =\n";
  Settings s;
  std::vector<std::string> problems;
  ASSERT_TRUE(readSettings(path, s, problems));
  EXPECT_EQ(s.roms[6], "/home/me/maxam.rom");
  EXPECT_EQ(s.roms[15], "/x/y.rom");
  EXPECT_EQ(s.origins.rom[6], path + " line 1");
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_TRUE(contains(problems[0], "line 3: \"rom0\" is not a setting")) << problems[0];
  EXPECT_TRUE(contains(problems[1], "line 4: \"rom16\"")) << problems[1];
  EXPECT_TRUE(contains(problems[2], "line 5: \"rom3\" needs a ROM file")) << problems[2];
  // Written back with the rest (a key's change rewrites the file).
  std::string error;
  ASSERT_TRUE(writeSettings(path, s, error)) << error;
  Settings back;
  problems.clear();
  ASSERT_TRUE(readSettings(path, back, problems));
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(back.roms, s.roms);
}

// Shift+F4: the file, then the slot; the ROM fitted and the CPC reset.
TEST(ExpansionRom, ShiftF4FitsTheChosenRomInTheChosenSlotAndResets) {
  TempDir work;
  work.writeBlankFirmware();
  std::vector<uint8_t> rom(16384, 0);
  rom[0] = 1;
  work.write("util.rom", rom);
  work.write("short.rom", std::vector<uint8_t>(100, 1));
  HeadlessHost headless;
  FrameLoop loop{headless};
  loop.startUp(work.path.c_str());
  const auto shiftF4 = [&] {
    headless.releaseAll();
    loop.runner().tickStep();
    headless.press(PcKey::LeftShift);
    headless.press(PcKey::F4);
    loop.runner().tickStep();
  };
  loop.cpc().z80.PC = 0x1234;  // where a running program would be

  headless.fileAnswers = {work.file("util.rom")};
  headless.choiceAnswers = {4};  // the fifth button: slot 5
  shiftF4();
  ASSERT_EQ(headless.choiceCalls.size(), 1u);
  EXPECT_EQ(headless.choiceCalls[0].choices.size(), 15u);
  EXPECT_TRUE(contains(headless.choiceCalls[0].question, "for util.rom? In use: 7 ")) << headless.choiceCalls[0].question;
  EXPECT_TRUE(loop.cpc().memory.romPresent[5]);
  EXPECT_EQ(loop.cpc().romFiles[5], work.file("util.rom"));
  EXPECT_EQ(loop.cpc().z80.PC, 0);  // reset: the firmware starts its ROMs
  EXPECT_TRUE(contains(headless.overlay, "util.rom fitted in ROM slot 5; the CPC was reset")) << headless.overlay;

  // A file that is no ROM is said; Cancel at the slot fits nothing.
  headless.fileAnswers = {work.file("short.rom")};
  shiftF4();
  EXPECT_TRUE(contains(headless.overlay, "ROM not fitted: " + work.file("short.rom") + " cannot be used"))
      << headless.overlay;
  const auto fitted = [&] {
    int n = 0;
    for (int slot = 1; slot < MemoryMap::romSlots; ++slot) n += loop.cpc().memory.romPresent[slot];
    return n;
  };
  const int before = fitted();
  headless.fileAnswers = {work.file("util.rom")};
  shiftF4();
  EXPECT_EQ(headless.choiceCalls.size(), 2u);
  EXPECT_EQ(fitted(), before);
  loop.shutdown();
}

}  // namespace
