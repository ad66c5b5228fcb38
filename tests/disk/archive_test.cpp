// ZIP archives as people download CPC software: the image found inside,
// a changed disk written back into its archive, and hostile archives
// refused with their cause. The archives are real ones, made with libzip.
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/files/zip_archive.h"
#include "frontend/media/autorun.h"
#include "frontend/media/disk_files.h"
#include "frontend/media/snapshots.h"
#include "frontend/media/tape_files.h"
#include "machine/disk_drive.h"
#include "support/test_support.h"

namespace {

// Builds ZIP archives in memory with libzip, writes them to a temporary folder and sends them
// through the archive reader and the disk, tape and snapshot loaders. The write-back tests change
// a byte of the disk in the drive, save it, and open the archive again, both through the loader
// and directly with libzip, to see the change and the untouched neighbours. Damaged archives are
// made by altering the bytes of good ones. The file record filled in on loading is passed to each
// save, so it has to describe the archive as last written.
struct Member {
  std::string name;
  std::vector<uint8_t> bytes;
  int method = ZIP_CM_DEFLATE;
  bool encrypted = false;
};

// A ZIP archive built in memory.
std::vector<uint8_t> makeZip(const std::vector<Member>& members) {
  zip_error_t error;
  zip_error_init(&error);
  // Starts as an empty buffer that libzip allocates and grows itself; ZIP_TRUNCATE below makes it
  // a new archive instead of parsing what is there.
  zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* zip = zip_open_from_source(source, ZIP_TRUNCATE, &error);
  EXPECT_NE(zip, nullptr);
  // zip_close gives up the archive's reference to the source. This extra one keeps the finished
  // buffer alive for reading back, and zip_source_free at the end releases it.
  zip_source_keep(source);
  for (const Member& m : members) {
    // The last argument 0 leaves the bytes with the caller. libzip reads them only in zip_close,
    // so the members must live until then, which the reference parameter ensures.
    zip_source_t* data = zip_source_buffer(zip, m.bytes.data(), m.bytes.size(), 0);
    const zip_int64_t index = zip_file_add(zip, m.name.c_str(), data, ZIP_FL_ENC_UTF_8);
    EXPECT_GE(index, 0) << zip_strerror(zip);
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), m.method, 0);
    if (m.encrypted) zip_file_set_encryption(zip, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, "secret");
  }
  // The compression and the writing happen here; before this call the source holds no archive, so
  // its size may be asked for only afterwards.
  EXPECT_EQ(zip_close(zip), 0);
  zip_stat_t st;
  zip_stat_init(&st);
  zip_source_stat(source, &st);
  std::vector<uint8_t> bytes(st.size);
  zip_source_open(source);
  zip_source_read(source, bytes.data(), st.size);
  zip_source_close(source);
  zip_source_free(source);
  return bytes;
}

// The bytes of the member name in an archive (nothing when it is missing).
std::vector<uint8_t> memberOf(const std::vector<uint8_t>& archive, const std::string& name) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
  std::vector<uint8_t> bytes;
  // An archive that does not open gives the same empty result as a missing member, so a test that
  // expects emptiness needs another check that the archive is readable.
  if (!zip) return bytes;
  zip_stat_t st;
  if (zip_stat(zip, name.c_str(), 0, &st) == 0) {
    bytes.resize(st.size);
    zip_file_t* file = zip_fopen(zip, name.c_str(), 0);
    zip_fread(file, bytes.data(), st.size);
    zip_fclose(file);
  }
  // Closes without writing anything, and releases the source that the opened archive took over.
  zip_discard(zip);
  return bytes;
}

// Sets the stated (uncompressed) size of every member in both its local
// header and its central directory entry.
void stateSize(std::vector<uint8_t>& zip, uint32_t size) {
  // A local header has 30 fixed bytes and the last byte written lies at i + 27, so this bound
  // keeps both the signature test and the write inside the vector.
  for (std::size_t i = 0; i + 30 < zip.size(); ++i) {
    std::size_t at = 0;
    // The uncompressed size is at offset 22 of a local header and at offset 24 of a central
    // directory entry. Both must be changed, or the two would contradict each other and the
    // archive could be refused for that instead.
    if (std::memcmp(&zip[i], "PK\x03\x04", 4) == 0) at = i + 22;
    else if (std::memcmp(&zip[i], "PK\x01\x02", 4) == 0) at = i + 24;
    else continue;
    // ZIP stores numbers low byte first: 100000 is 0x000186A0 and becomes A0 86 01 00.
    for (int b = 0; b < 4; ++b) zip[at + b] = static_cast<uint8_t>(size >> (8 * b));
  }
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> slurpFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The smallest tape the tests need: the TZX signature, version 1.20 and a single block. The pause
// length is in milliseconds, low byte first: E8 03 is 0x03E8 = 1000.
std::vector<uint8_t> tapeBytes() {
  std::vector<uint8_t> tape = text("ZXTape!\x1A");
  tape.push_back(1);
  tape.push_back(20);
  // A pause block of 1 s.
  tape.push_back(0x20);
  tape.push_back(0xE8);
  tape.push_back(0x03);
  return tape;
}

// A 256-byte header followed by 65536 zero bytes of memory, which matches the 64 KB stated at
// 0x6B; the two have to agree.
std::vector<uint8_t> snapshotBytes() {
  std::vector<uint8_t> sna(256 + 65536, 0);
  std::memcpy(sna.data(), "MV - SNA", 8);
  sna[0x10] = 1;   // version 1
  sna[0x6B] = 64;  // 64 KB of memory
  return sna;
}

TEST(ZipArchive, TheImageInsideIsFoundByHeaderAndExtension) {
  const std::vector<uint8_t> disk = blankDataDisk();
  struct Case {
    const char* what;
    std::vector<Member> members;
    Zip::Kind wanted;
    const char* member;
    std::size_t others;
  };
  // The last number counts the other images only, so a text file adds nothing: disk and README
  // give 0, while two disks, a tape and a snapshot give 3. Members are listed out of name order on
  // purpose: y.tzx is chosen although z.cdt stands before it.
  const Case cases[] = {
      {"one disk and a text", {{"README.TXT", text("hello")}, {"GAME.DSK", disk}}, Zip::Kind::disk, "GAME.DSK", 0},
      {"a disk told by its header, not its name", {{"game.img", disk}}, Zip::Kind::disk, "game.img", 0},
      {"several: the first disk in name order",
       {{"b/side2.dsk", disk}, {"a/side1.dsk", disk}, {"game.cdt", tapeBytes()}, {"save.sna", snapshotBytes()}},
       Zip::Kind::disk,
       "a/side1.dsk",
       3},
      {"several: the tape for the deck",
       {{"b.dsk", disk}, {"z.cdt", tapeBytes()}, {"y.tzx", tapeBytes()}},
       Zip::Kind::tape,
       "y.tzx",
       2},
      {"several: the snapshot", {{"a.dsk", disk}, {"s.sna", snapshotBytes()}}, Zip::Kind::snapshot, "s.sna", 1},
      {"anything: a disk first", {{"t.cdt", tapeBytes()}, {"d.dsk", disk}}, Zip::Kind::other, "d.dsk", 1},
      {"anything: else a tape", {{"t.cdt", tapeBytes()}, {"n.txt", text("x")}}, Zip::Kind::other, "t.cdt", 0},
      {"stored, not compressed", {{"GAME.DSK", disk, ZIP_CM_STORE}}, Zip::Kind::disk, "GAME.DSK", 0},
  };
  for (const Case& c : cases) {
    Zip::Image image;
    std::string cause;
    ASSERT_TRUE(Zip::readImage(makeZip(c.members), c.wanted, image, cause)) << c.what << ": " << cause;
    EXPECT_EQ(image.member, c.member) << c.what;
    EXPECT_EQ(image.others, c.others) << c.what;
    // Finds the source member by name, so the bytes are compared with the chosen image and not
    // with another one of the same kind.
    for (const Member& m : c.members)
      if (m.name == c.member) {
        EXPECT_EQ(image.bytes, m.bytes) << c.what;
      }
  }
  // Filled in by hand to test the wording for several images; the singular form is checked where a
  // disk is loaded from an archive with one other.
  Zip::Image image;
  image.member = "a/side1.dsk";
  image.others = 3;
  EXPECT_EQ(Zip::describe("game.zip", image), "game.zip: a/side1.dsk (the archive holds 3 other images)");
}

// The loaders the window and zuno-batch share take archives.
TEST(ZipArchive, DisksTapesAndSnapshotsLoadFromArchives) {
  TempDir dir;
  dir.write("game.zip",
            makeZip({{"readme.txt", text("hi")}, {"GAME.DSK", blankDataDisk()}, {"OTHER.DSK", blankDataDisk()}}));
  DiskDrive drive;
  std::string cause;
  DiskFile file;
  // Both members are blank disks with equal contents, so only the member name in the file record
  // shows which was taken.
  ASSERT_TRUE(insertDiskFile(drive, dir.file("game.zip").c_str(), cause, &file)) << cause;
  EXPECT_TRUE(drive.loaded);
  EXPECT_FALSE(drive.writeProtected);
  EXPECT_EQ(file.member, "GAME.DSK");
  EXPECT_EQ(file.note, "game.zip: GAME.DSK (the archive holds 1 other image)");

  dir.write("tape.zip", makeZip({{"t.cdt", tapeBytes()}}));
  std::string error;
  std::unique_ptr<Tape> tape = loadTapeFile(dir.file("tape.zip"), error);
  ASSERT_TRUE(tape) << error;
  EXPECT_EQ(tape->format().substr(0, 3), "CDT");

  dir.write("sna.zip", makeZip({{"s.sna", snapshotBytes()}}));
  // The answer depends on what the archive holds, since both files end in .zip.
  EXPECT_TRUE(isSnapshotFile(dir.file("sna.zip")));
  EXPECT_FALSE(isSnapshotFile(dir.file("game.zip")));
  SnaFile snapshot;
  std::vector<std::string> notes;
  std::string message;
  EXPECT_TRUE(readSnapshotFile(dir.file("sna.zip"), snapshot, notes, message)) << message;

  // A member named .dsk that is no disk image (and shorter than a header).
  dir.write("short.zip", makeZip({{"SHORT.DSK", text("hello")}}));
  // The extension alone makes the member a candidate, so the refusal can name it instead of saying
  // that the archive has no disk.
  EXPECT_FALSE(insertDiskFile(drive, dir.file("short.zip").c_str(), cause));
  EXPECT_EQ(diskProblem(dir.file("short.zip"), cause),
            dir.file("short.zip") +
                " is not a disk image (its member SHORT.DSK has no \"MV - CPC\" or \"EXTENDED\" at its start)");

  // A tape archive in a drive: refused, the drive empty.
  EXPECT_FALSE(insertDiskFile(drive, dir.file("tape.zip").c_str(), cause));
  // The game disk went into this same drive at the start, so an empty drive here shows that a
  // refused insertion does not leave the earlier disk in place.
  EXPECT_FALSE(drive.loaded);
  EXPECT_NE(cause.find("holds no disk image"), std::string::npos) << cause;
}

TEST(ZipArchive, AChangedDiskIsWrittenBackIntoItsArchive) {
  TempDir dir;
  const std::vector<uint8_t> readme = text("Keep me as I am.\n");
  dir.write("game.zip",
            makeZip({{"README.TXT", readme}, {"GAME.DSK", blankDataDisk()}, {"SIDE2.DSK", blankDataDisk()}}));
  DiskDrive drive;
  DiskFile file;
  std::string error, protectedBecause;
  ASSERT_TRUE(loadDiskFile(drive, dir.file("game.zip"), error, &protectedBecause, &file)) << error;
  // An empty reason means the disk may be written; with a protected one the save below would test
  // something else.
  ASSERT_TRUE(protectedBecause.empty()) << protectedBecause;
  // This reference into the image is used again after the save, so it relies on saving to leave
  // the image's sectors where they are.
  const Sector& first = drive.image.track(0, 0)->sectors[0];
  drive.image.writeSectorByte(first, 0, 0x42);
  std::string message;
  ASSERT_EQ(saveDiskFile(drive, file, message), DiskSave::written) << message;

  // Read again: the disk has its change, the other members are as they were,
  // and nothing else is left in the folder.
  std::ifstream in(dir.file("game.zip"), std::ios::binary);
  const std::vector<uint8_t> archive((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(memberOf(archive, "README.TXT"), readme);
  EXPECT_EQ(memberOf(archive, "SIDE2.DSK"), blankDataDisk());
  // A fresh drive, so that the byte read comes from the archive and not from the image changed in
  // memory.
  DiskDrive again;
  std::string cause;
  ASSERT_TRUE(insertDiskFile(again, dir.file("game.zip").c_str(), cause)) << cause;
  EXPECT_EQ(again.image.sectorByte(again.image.track(0, 0)->sectors[0], 0), 0x42);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path)) names.push_back(e.path().filename());
  // The exact list also proves that no temporary file of the write-back stays behind.
  EXPECT_EQ(names, std::vector<std::string>{"game.zip"});

  // An archive another program changed meanwhile is left alone: the changes
  // go to an unsaved copy, as for a DSK file.
  dir.write("game.zip", makeZip({{"GAME.DSK", blankDataDisk()}}));
  // A second change, so that there is something to save again while the archive on disk is no
  // longer the one the file record describes.
  drive.image.writeSectorByte(first, 1, 0x43);
  const std::string cwd = std::filesystem::current_path();
  // A copy written to the current directory then lands in the temporary folder. The directory
  // belongs to the whole process, so it is put back right after the save.
  std::filesystem::current_path(dir.path);
  // EXPECT and not ASSERT: an ASSERT would leave the function on failure and skip the line that
  // restores the directory for the tests that follow.
  EXPECT_EQ(saveDiskFile(drive, file, message), DiskSave::diverted) << message;
  std::filesystem::current_path(cwd);
}

// The disk in any place of its archive, stored or deflated, goes back into
// it with the other members as they were (a stored member before a small
// deflated disk makes libzip keep the archive's start and write only the
// rest: the write-back must own none of the memory it hands to libzip).
TEST(ZipArchive, TheDiskGoesBackIntoItsArchiveWhereverItLies) {
  std::vector<uint8_t> manual(4096);
  // A pattern that changes from byte to byte, so that a member copied back shifted or overwritten
  // in part does not compare equal.
  for (std::size_t i = 0; i < manual.size(); ++i) manual[i] = static_cast<uint8_t>(i * 7 + i / 13);
  const std::vector<uint8_t> notes = text("Side B holds the high scores.\n");
  struct Case {
    const char* what;
    std::size_t position;  // of GAME.DSK among the members
    int method;            // GAME.DSK's
  };
  const Case cases[] = {
      {"first, stored", 0, ZIP_CM_STORE},   {"first, deflated", 0, ZIP_CM_DEFLATE},
      {"second, stored", 1, ZIP_CM_STORE},  {"second, deflated", 1, ZIP_CM_DEFLATE},
      {"last, stored", 2, ZIP_CM_STORE},    {"last, deflated", 2, ZIP_CM_DEFLATE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Member> members = {{"MANUAL.BIN", manual, ZIP_CM_STORE}, {"NOTES.TXT", notes, ZIP_CM_DEFLATE}};
    // Position 0 is before the manual, 1 between manual and notes, 2 after both. Position 1 with
    // deflate is the case described above: a stored member with a small deflated disk behind it.
    members.insert(members.begin() + static_cast<std::ptrdiff_t>(c.position),
                   Member{"GAME.DSK", blankDataDisk(), c.method});
    TempDir dir;
    dir.write("z.zip", makeZip(members));
    DiskDrive drive;
    DiskFile file;
    std::string error;
    ASSERT_TRUE(loadDiskFile(drive, dir.file("z.zip"), error, nullptr, &file)) << error;
    drive.image.writeSectorByte(drive.image.track(0, 0)->sectors[0], 0, 0x42);
    std::string message;
    ASSERT_EQ(saveDiskFile(drive, file, message), DiskSave::written) << message;

    std::ifstream in(dir.file("z.zip"), std::ios::binary);
    const std::vector<uint8_t> archive((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(memberOf(archive, "MANUAL.BIN"), manual);
    EXPECT_EQ(memberOf(archive, "NOTES.TXT"), notes);
    // Taken out with libzip and inserted as plain bytes, so this check of the written disk does
    // not go through the archive loader.
    const std::vector<uint8_t> disk = memberOf(archive, "GAME.DSK");
    DiskDrive again;
    ASSERT_TRUE(again.insertBytes("GAME.DSK", std::vector<uint8_t>(disk), false));
    EXPECT_EQ(again.image.sectorByte(again.image.track(0, 0)->sectors[0], 0), 0x42);
    // A second write-back goes to the archive ZUNO wrote.
    drive.image.writeSectorByte(drive.image.track(0, 0)->sectors[0], 1, 0x43);
    // Works only if the first save brought the file record up to date. With a stale one, ZUNO's
    // own archive would look like one changed by another program and the save would be diverted.
    EXPECT_EQ(saveDiskFile(drive, file, message), DiskSave::written) << message;
  }
}

// An archive deleted (or moved away) while its disk is in the drive is made
// again where it was, holding the disk, as a DSK file is written again.
TEST(ZipArchive, AnArchiveThatIsGoneIsMadeAgainHoldingTheDisk) {
  TempDir dir;
  dir.write("game.zip", makeZip({{"README.TXT", text("x")}, {"GAME.DSK", blankDataDisk()}}));
  DiskDrive drive;
  DiskFile file;
  std::string error;
  ASSERT_TRUE(loadDiskFile(drive, dir.file("game.zip"), error, nullptr, &file)) << error;
  // The archive is gone from its path but still exists elsewhere; only the path counts.
  std::filesystem::rename(dir.file("game.zip"), dir.file("moved.zip"));
  drive.image.writeSectorByte(drive.image.track(0, 0)->sectors[0], 0, 0x42);
  std::string message;
  // A result of its own, apart from an ordinary write, because the other members are lost and the
  // user has to be told.
  ASSERT_EQ(saveDiskFile(drive, file, message), DiskSave::writtenAgain) << message;
  EXPECT_EQ(message, dir.file("game.zip") +
                         " was missing (deleted or moved away since it was inserted), so it was written again as a "
                         "new archive holding GAME.DSK alone");
  DiskDrive again;
  std::string cause;
  ASSERT_TRUE(insertDiskFile(again, dir.file("game.zip").c_str(), cause)) << cause;
  EXPECT_EQ(again.image.sectorByte(again.image.track(0, 0)->sectors[0], 0), 0x42);
  // The drive holds only the disk, so the README cannot come back. The insertion above has shown
  // that the archive opens, so the empty result does mean a missing member.
  EXPECT_EQ(memberOf(slurpFile(dir.file("game.zip")), "README.TXT"), std::vector<uint8_t>{});
  // The new archive is the disk's file from now on.
  drive.image.writeSectorByte(drive.image.track(0, 0)->sectors[0], 1, 0x43);
  EXPECT_EQ(saveDiskFile(drive, file, message), DiskSave::written) << message;
}

TEST(ZipArchive, HostileArchivesAreRefusedWithTheirCause) {
  const std::vector<uint8_t> disk = blankDataDisk();
  std::vector<uint8_t> cut = makeZip({{"GAME.DSK", disk}});
  // The central directory stands at the end of a ZIP file, so half an archive has lost it.
  cut.resize(cut.size() / 2);
  std::vector<uint8_t> corrupt = makeZip({{"GAME.DSK", disk}});
  // XOR with a value other than zero changes each of these bytes, whatever the compressor wrote
  // there.
  for (std::size_t i = 200; i < 260; ++i) corrupt[i] ^= 0x5A;  // inside the deflated data
  std::vector<uint8_t> understated = makeZip({{"GAME.DSK", disk}});
  // Only the stated size is altered and the data still inflates to the whole disk, so the reader
  // has to stop at the stated size instead of trusting it for its buffer.
  stateSize(understated, 100000);
  std::vector<uint8_t> overstated = makeZip({{"GAME.DSK", disk}});
  stateSize(overstated, static_cast<uint32_t>(disk.size() + 1000));
  std::vector<uint8_t> bigTape = makeZip({{"long.cdt", tapeBytes()}});
  // 600 MB is over the tape limit of 512 MB. Stating it in the headers is enough, so no tape of
  // that size has to be built.
  stateSize(bigTape, 600u << 20);
  // At 4 MB the zeros stay below the 16 MB limit for disks, so it has to be the ratio that refuses
  // them. They are packed with bzip2, which shrinks a run like this far beyond the roughly 1000 to
  // 1 that deflate can reach.
  const std::vector<uint8_t> zeros(4 << 20, 0);
  struct Case {
    const char* what;
    std::vector<uint8_t> archive;
    Zip::Kind wanted;
    const char* cause;
  };
  // The oversized members are really built at 17 MB, just over the limit of 16. Each cause is a
  // fragment looked for in the message, so the wording around it may change.
  const Case cases[] = {
      {"a disk over 16 MB", makeZip({{"big.dsk", std::vector<uint8_t>(17 << 20, 0xE5)}}), Zip::Kind::disk,
       "more than a disk image can hold (16 MB)"},
      {"a snapshot over 16 MB", makeZip({{"big.sna", std::vector<uint8_t>(17 << 20, 0)}}), Zip::Kind::snapshot,
       "more than a snapshot can hold (16 MB)"},
      {"a tape over 512 MB", bigTape, Zip::Kind::tape, "more than a tape can hold (512 MB)"},
      {"larger than its stated size", understated, Zip::Kind::disk, "inflates to more than its stated size"},
      {"smaller than its stated size", overstated, Zip::Kind::disk, "inflates to less than its stated size"},
      {"a ratio beyond reason", makeZip({{"zeros.dsk", zeros, ZIP_CM_BZIP2}}), Zip::Kind::disk,
       "a compression ratio beyond what real files reach"},
      {"a corrupt member", corrupt, Zip::Kind::disk, "GAME.DSK is corrupt"},
      {"an encrypted member", makeZip({{"GAME.DSK", disk, ZIP_CM_DEFLATE, true}}), Zip::Kind::disk,
       "GAME.DSK is encrypted"},
      {"a cut archive", cut, Zip::Kind::disk, "not a whole ZIP archive"},
      {"no image in it", makeZip({{"notes.txt", text("x")}}), Zip::Kind::other,
       "holds no disk image, tape or snapshot"},
      {"no ZIP at all", text("PK\x03\x04 and then nothing"), Zip::Kind::disk, "not a whole ZIP archive"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    Zip::Image image;
    std::string cause;
    EXPECT_FALSE(Zip::readImage(c.archive, c.wanted, image, cause)) << c.what;
    EXPECT_NE(cause.find(c.cause), std::string::npos) << c.what << ": " << cause;
    // A refusal must not hand out a partly inflated image, even when the fault shows only in the
    // middle of the data.
    EXPECT_TRUE(image.bytes.empty()) << c.what;
    // Through the loaders: refused with the file named, nothing on disk but the archive.
    dir.write("hostile.zip", c.archive);
    DiskDrive drive;
    std::string diskCause;
    // Tape and snapshot archives pass through the disk loader too. It may refuse them for another
    // cause than the table gives, so only the refusal is checked here.
    EXPECT_FALSE(insertDiskFile(drive, dir.file("hostile.zip").c_str(), diskCause)) << c.what;
    EXPECT_FALSE(drive.loaded);
  }
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path)) names.push_back(e.path().filename());
  // Every case overwrites the same name, so exactly one file may remain after all of them.
  EXPECT_EQ(names, std::vector<std::string>{"hostile.zip"});
  std::string error;
  // The loop left its last case in this file; the cut archive is put back to check the full
  // message of the tape loader.
  dir.write("hostile.zip", cut);
  EXPECT_FALSE(loadTapeFile(dir.file("hostile.zip"), error));
  EXPECT_NE(error.find("the archive " + dir.file("hostile.zip") + " is refused: it is not a whole ZIP archive"),
            std::string::npos)
      << error;
}

// A shared disk in an archive starts like the disk itself.
TEST(ZipArchive, AnArchivedDiskRunsByTheAutorunRule) {
  REQUIRE_FIRMWARE();
  // The shared disks are not part of the tests, so without them the test is skipped and does not
  // fail.
  if (sharedDisksDir().empty()) GTEST_SKIP() << "skipped: the shared disks were not found";
  std::ifstream in(sharedDisksDir() + "/boulderdash.dsk", std::ios::binary);
  std::vector<uint8_t> disk((std::istreambuf_iterator<char>(in)), {});
  TempDir dir;
  dir.write("bd.zip", makeZip({{"info.txt", text("x")}, {"Boulder Dash.dsk", disk}}));
  const Autorun run = autorunCommand(dir.file("bd.zip"), true);
  ASSERT_EQ(run.steps.size(), 1u) << run.message;
  // The program name comes from the disk's own directory: neither bd.zip nor the member name
  // Boulder Dash.dsk would give BOULDER.
  EXPECT_EQ(run.steps[0].text, "RUN\"BOULDER\n");
  // The same archive end to end: zuno-batch has to start it with --run and reach the awaited text
  // for the status to be 0.
  const CommandResult r =
      runProgram({batchProgram(), "--roms", firmwareDir(), "--run", dir.file("bd.zip"), "--until", "BOULDER-DASH"});
  EXPECT_EQ(r.status, 0) << r.err << r.out;
}

}  // namespace
