// DSK images in a drive: both formats, their layouts, rejected files, files
// made to push the loader outside its buffers, and images written to and
// laid out again.
#include <algorithm>

#include "machine/disk_drive.h"
#include "frontend/media/disk_files.h"
#include "disk/disk_compare.h"
#include "disk/dsk_builder.h"
#include "support/test_support.h"

namespace {

// Compares what a drive holds after loading with the layout the file was made from. A layout
// describes a disk, makeDsk turns it into file bytes, and insert writes and loads them; damage is
// done to the layout or to the finished bytes, before loading. The later tests write sectors or
// format tracks, turn the image back into bytes and load those into a second image to compare. The
// member image is a reference into the drive, so it shows the result of each insertion without
// being fetched again.
class DiskImageTest : public ::testing::Test {
protected:
  // Writes the file and loads it into the drive, as the front end does.
  bool insert(const std::vector<uint8_t>& file, const std::string& name = "disk.dsk") {
    dir.write(name, file);
    std::string error;
    return loadDiskFile(drive, dir.file(name), error);
  }
  // The buffer has 16 bytes of 0xAA beyond the sector and is cut to the count readSector returns,
  // so a count that is too small or slightly too large makes the comparison in expectData fail.
  std::vector<uint8_t> read(const Sector& s) const {
    std::vector<uint8_t> out(s.size + 16, 0xAA);
    out.resize(drive.image.readSector(s, out.data(), s.size));
    return out;
  }
  void expectData(const Sector& loaded, const DskSector& made) const { EXPECT_EQ(read(loaded), sectorData(made)); }

  TempDir dir;
  DiskDrive drive;
  DiskImage& image = drive.image;
};

TEST_F(DiskImageTest, StandardImageLoadsEveryTrackAndSector) {
  DskLayout layout = dataDisk(40);
  layout.tracks[0].sectors[4].st1 = 0x20;
  layout.tracks[0].sectors[4].st2 = 0x40;
  ASSERT_TRUE(insert(makeDsk(layout)));
  EXPECT_TRUE(drive.loaded);
  EXPECT_FALSE(image.doubleSided);
  EXPECT_EQ(image.cylinderCount, 40);
  ASSERT_EQ(image.tracks.size(), 40u);
  for (int t : {0, 17, 39}) {
    const Track& track = image.tracks[t];
    EXPECT_EQ(track.sizeCode, 2);
    ASSERT_EQ(track.sectorCount, 9);
    for (int s = 0; s < 9; ++s) {
      const Sector& sec = track.sectors[s];
      EXPECT_EQ(sec.c, t);
      EXPECT_EQ(sec.r, 0xC1 + s);
      EXPECT_EQ(sec.n, 2);
      EXPECT_EQ(sec.size, 512u);
      expectData(sec, layout.tracks[t].sectors[s]);
    }
  }
  EXPECT_EQ(image.tracks[0].sectors[4].st1, 0x20);
  EXPECT_EQ(image.tracks[0].sectors[4].st2, 0x40);
  EXPECT_STREQ(drive.fileName(), dir.file("disk.dsk").c_str());
}

TEST_F(DiskImageTest, IdentificationDecidesTheFormat) {
  struct Case {
    const char* id;
    bool accepted;
    bool extended;
  };
  // The opening characters decide, and case counts. MV - CPX parts from the accepted CPCEMU name
  // at its eighth character, while the text after MV - Z80 is free.
  const Case cases[] = {
      {"MV - CPCEMU Disk-File", true, false},
      {"MV - Z80 something", true, false},
      {"EXTENDED CPC DSK File", true, true},
      {"MV - CPX", false, false},
      {"extended", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    DskLayout layout;
    layout.id = c.id;
    layout.cylinders = 1;
    DskTrack track;
    DskSector sec;
    sec.r = 0xC1;
    sec.size = 300;  // an EXTENDED size; a standard image takes 128 << 2
    track.sectors.push_back(sec);
    layout.tracks.push_back(track);
    layout.trackSize = 256 + 512;
    // A refused load keeps the disk that was in, so without the eject the loaded flag would still
    // be true from the turn before.
    drive.eject();
    EXPECT_EQ(insert(makeDsk(layout)), c.accepted);
    EXPECT_EQ(drive.loaded, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(image.tracks[0].sectors[0].size, c.extended ? 300u : 512u);
    }
  }
}

TEST_F(DiskImageTest, StandardTrackSizeCodeSizesEverySector) {
  DskLayout layout;
  layout.cylinders = 1;
  DskTrack track;
  track.n = 1;  // 256 bytes, whatever the sectors' own N say
  for (int s = 0; s < 3; ++s) {
    DskSector sec;
    sec.r = static_cast<uint8_t>(1 + s);
    // N runs 0, 3, 6, which would mean 128, 1024 and 8192 bytes. The size stays the track's 128 <<
    // 1 = 256, and each N is kept as recorded because it belongs to the sector's ID.
    sec.n = static_cast<uint8_t>(s * 3);
    sec.size = 256;
    sec.fill = static_cast<uint8_t>(s * 50);
    track.sectors.push_back(sec);
  }
  layout.tracks.push_back(track);
  ASSERT_TRUE(insert(makeDsk(layout)));
  for (int s = 0; s < 3; ++s) {
    EXPECT_EQ(image.tracks[0].sectors[s].size, 256u);
    EXPECT_EQ(image.tracks[0].sectors[s].n, s * 3);
    expectData(image.tracks[0].sectors[s], layout.tracks[0].sectors[s]);
  }
}

TEST_F(DiskImageTest, ExtendedImageKeepsPerSectorSizesAndSkipsMissingTracks) {
  DskLayout layout = dataDisk(4, false, true);
  layout.tracks[1].tableByte = 0;  // not in the file
  layout.tracks[2].sectors.resize(3);
  layout.tracks[2].sectors[0].size = 128;
  layout.tracks[2].sectors[1].size = 1024;
  layout.tracks[2].sectors[2].size = 0;
  // The table counts in units of 256 bytes: 0x20 gives 8192, where the info block and nine sectors
  // take 4864, or 0x13 units.
  layout.tracks[3].tableByte = 0x20;  // more room than the data take
  ASSERT_TRUE(insert(makeDsk(layout)));
  ASSERT_EQ(image.tracks.size(), 4u);
  EXPECT_EQ(image.tracks[1].sectorCount, 0);
  EXPECT_TRUE(image.tracks[1].sectors.empty());
  ASSERT_EQ(image.tracks[2].sectorCount, 3);
  EXPECT_EQ(image.tracks[2].sectors[0].size, 128u);
  EXPECT_EQ(image.tracks[2].sectors[1].size, 1024u);
  EXPECT_EQ(image.tracks[2].sectors[2].size, 0u);
  for (int s = 0; s < 2; ++s) expectData(image.tracks[2].sectors[s], layout.tracks[2].sectors[s]);
  for (int s = 0; s < 9; ++s) {
    expectData(image.tracks[0].sectors[s], layout.tracks[0].sectors[s]);
    expectData(image.tracks[3].sectors[s], layout.tracks[3].sectors[s]);
  }
}

TEST_F(DiskImageTest, NextTrackStartsAtTheTrackSizeHoweverMuchTheDataUsed) {
  DskLayout layout = dataDisk(3);
  layout.tracks[0].sectors.resize(2);  // ends well short of the track size
  // This makes 5376 bytes a track. Track 0 uses 256 + 2 * 512 = 1280 of them, yet track 1 starts
  // at 256 + 5376 = 5632; placing it by the data used would find the wrong bytes.
  layout.trackSize = 256 + 9 * 512 + 512;
  ASSERT_TRUE(insert(makeDsk(layout)));
  EXPECT_EQ(image.tracks[0].sectorCount, 2);
  for (int t = 1; t < 3; ++t)
    for (int s = 0; s < 9; ++s) expectData(image.tracks[t].sectors[s], layout.tracks[t].sectors[s]);
}

TEST_F(DiskImageTest, SidesByteDecidesDoubleSided) {
  // The 3 rules out a test for more than one side, and the 6 rules out a test for exactly 2.
  const std::pair<uint8_t, bool> cases[] = {{1, false}, {2, true}, {3, false}, {6, true}, {0, false}};
  for (auto [sides, doubleSided] : cases) {
    SCOPED_TRACE(static_cast<int>(sides));
    DskLayout layout = dataDisk(2, true);
    layout.sides = sides;
    ASSERT_TRUE(insert(makeDsk(layout)));
    EXPECT_EQ(image.doubleSided, doubleSided);
    ASSERT_EQ(image.tracks.size(), doubleSided ? 4u : 2u);
    // Cylinder 1, head 1 is the fourth track of the file only when double-sided.
    const Track* t = image.track(1, 1);
    ASSERT_NE(t, nullptr);
    // With two sides the index is cylinder * 2 + head, here 3. With one side, head 1 gets the
    // cylinder's one track, index 1, although the file holds four tracks.
    expectData(t->sectors[0], layout.tracks[doubleSided ? 3 : 1].sectors[0]);
    EXPECT_EQ(image.track(2, 0), nullptr);
  }
}

TEST_F(DiskImageTest, ZeroCylindersGivesADiskWithoutTracks) {
  DskLayout layout = dataDisk(0);
  // A header alone is accepted as a disk, so code that asks for a track must be ready for null
  // even while loaded is true.
  ASSERT_TRUE(insert(makeDsk(layout)));
  EXPECT_TRUE(drive.loaded);
  EXPECT_TRUE(image.tracks.empty());
  EXPECT_EQ(image.track(0, 0), nullptr);
}

TEST_F(DiskImageTest, ShortFileReadsZerosPastItsEnd) {
  DskLayout layout = dataDisk(3);
  std::vector<uint8_t> file = makeDsk(layout);
  // Cut the file in the middle of track 1, sector 2.
  const std::size_t trackSize = 256 + 9 * 512;
  // Header 256, track 0 4864, info block 256, two sectors 1024 and 100 bytes more: 6500 in all.
  // The third sector keeps its size of 512 but has 100 bytes from the file.
  file.resize(256 + trackSize + 256 + 2 * 512 + 100);
  ASSERT_TRUE(insert(file));
  ASSERT_EQ(image.tracks[1].sectorCount, 9);
  expectData(image.tracks[1].sectors[1], layout.tracks[1].sectors[1]);
  std::vector<uint8_t> cut = read(image.tracks[1].sectors[2]);
  ASSERT_EQ(cut.size(), 512u);
  std::vector<uint8_t> want = sectorData(layout.tracks[1].sectors[2]);
  std::fill(want.begin() + 100, want.end(), 0);
  EXPECT_EQ(cut, want);
  EXPECT_EQ(read(image.tracks[1].sectors[8]), std::vector<uint8_t>(512, 0));
  EXPECT_EQ(image.tracks[2].sectorCount, 0);  // its Track-Info block is not in the file
  // A file holding only part of its header still identifies.
  ASSERT_TRUE(insert(std::vector<uint8_t>{'M', 'V', ' ', '-', ' ', 'C', 'P', 'C'}));
  // The cylinder count at 0x30 lies past these eight bytes and reads as zero, so the disk has no
  // tracks.
  EXPECT_EQ(image.cylinderCount, 0);
}

TEST_F(DiskImageTest, RejectedBytesLeaveTheDriveEmptyWithTheirName) {
  ASSERT_TRUE(drive.insertBytes("a.dsk", makeDsk(dataDisk(2)), true));
  // Unlike loadDiskFile, which keeps the disk in, insertBytes drops the old disk when it refuses
  // the new bytes. The refused name stays until the eject.
  EXPECT_FALSE(drive.insertBytes("notes.txt", std::vector<uint8_t>(1000, 'x'), false));
  EXPECT_FALSE(drive.loaded);
  EXPECT_FALSE(drive.writeProtected);
  EXPECT_TRUE(image.tracks.empty());
  EXPECT_STREQ(drive.fileName(), "notes.txt");
  drive.eject();
  EXPECT_EQ(drive.fileName(), nullptr);
}

TEST_F(DiskImageTest, HeadStaysOnItsCylinderOverInsertions) {
  // The head position belongs to the drive and not to the disk, so neither a good load, a refused
  // one nor an eject may move it.
  drive.currentCylinder = 5;
  ASSERT_TRUE(insert(makeDsk(dataDisk(40))));
  EXPECT_EQ(drive.currentCylinder, 5);
  EXPECT_FALSE(insert({1, 2, 3}));
  EXPECT_EQ(drive.currentCylinder, 5);
  drive.eject();
  EXPECT_EQ(drive.currentCylinder, 5);
}

// Files whose fields point far outside the file: each loads within bounds,
// its memory stays near its size, and every sector's span is readable.
TEST_F(DiskImageTest, HostileFieldsStayInsideTheFileAndItsTracks) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    std::size_t maxSectorBytes;  // no sector larger than this
    // The 29 used below is what an info block can hold: entries of 8 bytes from 0x18 to its end at
    // 256 give (256 - 24) / 8.
    int maxSectorsPerTrack;
  };
  std::vector<Case> cases;
  {
    DskLayout layout = dataDisk(2);
    layout.tracks[0].n = 255;  // 128 << 255
    layout.tracks[1].n = 9;    // 64 KB sectors in a track of 4.8 KB
    cases.push_back({"huge N", makeDsk(layout), 9 * 512, 29});
  }
  {
    DskLayout layout = dataDisk(2, false, true);
    for (DskSector& s : layout.tracks[0].sectors) s.entrySize = 0xFFFF;
    cases.push_back({"EXTENDED sizes beyond the track", makeDsk(layout), 9 * 512, 29});
  }
  {
    DskLayout layout = dataDisk(1, false, true);
    layout.tracks[0].countByte = 255;
    cases.push_back({"255 sector entries", makeDsk(layout), 512, 29});
  }
  {
    DskLayout layout = dataDisk(1);
    layout.tracks[0].countByte = 40;
    cases.push_back({"40 sector entries, standard", makeDsk(layout), 512, 29});
  }
  {
    // 255 double-sided cylinders: 510 tracks, more than the 204 table entries.
    DskLayout layout = dataDisk(1, false, true);
    std::vector<uint8_t> file = makeDsk(layout);
    file[0x30] = 255;
    file[0x31] = 2;
    std::fill(file.begin() + 0x34, file.begin() + 0x100, 0xFF);
    cases.push_back({"EXTENDED 510 tracks", file, 0xFF00, 29});
  }
  {
    DskLayout layout = dataDisk(1);
    std::vector<uint8_t> file = makeDsk(layout);
    file[0x30] = 255;
    file[0x31] = 2;
    // 0x32 and 0x33 hold the track size, low byte first: 0xFFFF here and 40 in the next case.
    file[0x32] = 0xFF;
    file[0x33] = 0xFF;
    file[0x100 + 0x14] = 200;
    cases.push_back({"standard 510 tracks of 64 KB", file, 0xFFFF, 29});
  }
  {
    DskLayout layout = dataDisk(1);
    std::vector<uint8_t> file = makeDsk(layout);
    file[0x30] = 255;
    file[0x31] = 2;
    file[0x32] = 40;  // tracks overlapping one another
    file[0x33] = 0;
    file[0x100 + 0x15] = 29;
    // A track of 40 bytes ends before its data, which would begin at 256, so no sector has any. It
    // leaves room for (40 - 24) / 8 = 2 entries, whatever the count of 29 says.
    cases.push_back({"standard tracks of 40 bytes", file, 0, 2});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(insert(c.file));
    // The fixed 32 KB leaves about 64 bytes for each of up to 510 track records, which a small
    // file could not account for by its own size.
    EXPECT_LE(image.memoryUsed(), 4 * c.file.size() + 32768);
    for (const Track& t : image.tracks) {
      EXPECT_LE(t.sectorCount, c.maxSectorsPerTrack);
      EXPECT_EQ(t.sectorCount, t.sectors.size());
      for (const Sector& s : t.sectors) {
        EXPECT_LE(s.size, c.maxSectorBytes);
        std::vector<uint8_t> out(s.size);
        EXPECT_EQ(image.readSector(s, out.data(), out.size()), s.size);
      }
    }
  }
}

TEST_F(DiskImageTest, ExtendedTracksPastTheTableAreAbsent) {
  DskLayout layout = dataDisk(103, true, true);  // 206 tracks
  const std::vector<uint8_t> file = makeDsk(layout);
  ASSERT_TRUE(insert(file));
  ASSERT_EQ(image.tracks.size(), 206u);
  // Index 203 is the last one with a table byte. 204 and 205, the two sides of cylinder 102, stay
  // in the list with no sectors, so the shape of the disk is kept.
  expectData(image.tracks[203].sectors[8], layout.tracks[203].sectors[8]);
  EXPECT_EQ(image.tracks[204].sectorCount, 0);
  EXPECT_EQ(image.tracks[205].sectorCount, 0);
}

TEST_F(DiskImageTest, MemoryOfARealSizedImageIsAboutItsFileSize) {
  const std::vector<uint8_t> file = makeDsk(dataDisk(42, true));
  ASSERT_TRUE(insert(file));
  // 84 tracks of 4864 bytes and the header make 408832 bytes; the eighth on top, 51104, is for the
  // track and sector records.
  EXPECT_LE(image.memoryUsed(), file.size() + file.size() / 8);
  // A file longer than its tracks: the rest is not kept.
  std::vector<uint8_t> padded = file;
  padded.resize(file.size() + 1000000, 0x55);
  ASSERT_TRUE(insert(padded));
  EXPECT_LE(image.memoryUsed(), file.size() + file.size() / 8);
}

// Writes one sector's data the way the controller does.
void writeSector(DiskImage& image, Sector& sector, uint8_t start, bool deleted = false) {
  // The bytes count up from start and wrap after 0xFF: from 0x33 they are back at 0x00 at index
  // 205.
  for (std::size_t i = 0; i < sector.size; ++i) image.writeSectorByte(sector, i, static_cast<uint8_t>(start + i));
  // Comes after the bytes and settles the recorded status: old error bits go, and deleted data set
  // 0x40 in ST2.
  image.markWritten(sector, deleted);
}

// Builds the four ID bytes C, H, R, N for each sector in the order formatTrack reads them, with R
// running from 0xC1.
std::vector<uint8_t> dataIds(uint8_t c, uint8_t h, int count, uint8_t n = 2) {
  std::vector<uint8_t> ids;
  for (int s = 0; s < count; ++s) ids.insert(ids.end(), {c, h, static_cast<uint8_t>(0xC1 + s), n});
  return ids;
}

TEST_F(DiskImageTest, WrittenSectorsChangeOnlyTheirBytes) {
  DskLayout layout = dataDisk(3);
  layout.tracks[1].sectors[4].st1 = 0x20;  // recorded with a data error
  layout.tracks[1].sectors[4].st2 = 0x20;
  std::vector<uint8_t> file = makeDsk(layout);
  ASSERT_TRUE(insert(file));
  EXPECT_FALSE(image.modified);
  Sector& sector = image.tracks[1].sectors[4];
  writeSector(image, sector, 0x33, true);
  EXPECT_TRUE(image.modified);
  EXPECT_EQ(sector.st1, 0x00);  // a sound sector now, with deleted data
  EXPECT_EQ(sector.st2, 0x40);
  // A standard image comes out as the same file, but for the sector.
  for (std::size_t i = 0; i < 512; ++i) file[sector.offset + i] = static_cast<uint8_t>(0x33 + i);
  // Track 1 starts at 256 + 4864 = 5120. Its sector entries begin 0x18 further on and take 8 bytes
  // each, so the fifth is at 5176, with ST1 in byte 4 of it and ST2 in byte 5.
  file[256 + (256 + 9 * 512) + 0x18 + 8 * 4 + 4] = 0x00;
  file[256 + (256 + 9 * 512) + 0x18 + 8 * 4 + 5] = 0x40;
  EXPECT_EQ(image.serialise(), file);
}

TEST_F(DiskImageTest, SerialiseKeepsTheFormatWhileTheTracksStayAlike) {
  struct Case {
    const char* what;
    bool extended;
    unsigned cylinder, head, count;  // the track formatted (count 0: none)
    uint8_t n;
    DiskImage::Kind kind;
  };
  // A standard file has one size for its tracks. Eight sectors of 512 and four of 1024 both make
  // 4096 bytes rather than 4608, so the image turns EXTENDED. An added cylinder or second side of
  // the usual shape does not force that.
  const Case cases[] = {
      {"standard, a sector written", false, 0, 0, 0, 2, DiskImage::Kind::standard},
      {"EXTENDED, a sector written", true, 0, 0, 0, 2, DiskImage::Kind::extended},
      {"standard, a track formatted alike", false, 1, 0, 9, 2, DiskImage::Kind::standard},
      {"standard, a cylinder added", false, 3, 0, 9, 2, DiskImage::Kind::standard},
      {"standard, a second side", false, 0, 1, 9, 2, DiskImage::Kind::standard},
      {"standard, eight sectors", false, 1, 0, 8, 2, DiskImage::Kind::extended},
      {"standard, 1024-byte sectors", false, 1, 0, 4, 3, DiskImage::Kind::extended},
      {"EXTENDED, a track formatted", true, 1, 0, 9, 2, DiskImage::Kind::extended},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(insert(makeDsk(dataDisk(3, false, c.extended))));
    writeSector(image, image.tracks[2].sectors[0], 0x10);
    if (c.count) {
      const std::vector<uint8_t> ids =
          dataIds(static_cast<uint8_t>(c.cylinder), static_cast<uint8_t>(c.head), static_cast<int>(c.count), c.n);
      ASSERT_TRUE(image.formatTrack(c.cylinder, c.head, ids.data(), c.count, c.n, 0x52, 0xE5));
    }
    EXPECT_TRUE(image.modified);
    EXPECT_EQ(image.kind, c.kind);
    const std::vector<uint8_t> file = image.serialise();
    DiskImage again;
    ASSERT_TRUE(again.load(file));
    EXPECT_EQ(again.kind, c.kind);
    EXPECT_EQ(diskDifference(image, again), "");
    // Loading and laying out again changes nothing, so repeated saves do not drift.
    EXPECT_EQ(again.serialise(), file);
  }
}

TEST_F(DiskImageTest, FormatLaysOutTheTrackFromItsIds) {
  ASSERT_TRUE(insert(makeDsk(dataDisk(2, true))));
  // Three IDs of four bytes, with R out of order and the last not even of this track. The N given
  // to formatTrack, 1, sets 256 bytes for each sector, also for the one whose own N is 9.
  const std::vector<uint8_t> ids = {1, 1, 7, 1, 1, 1, 3, 1, 9, 9, 9, 9};
  ASSERT_TRUE(image.formatTrack(1, 1, ids.data(), 3, 1, 0x2A, 0x6B));
  const Track* t = image.track(1, 1);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->sectorCount, 3);
  EXPECT_EQ(t->sizeCode, 1);
  for (int s = 0; s < 3; ++s) {
    const Sector& sec = t->sectors[s];
    EXPECT_EQ(std::vector<uint8_t>({sec.c, sec.h, sec.r, sec.n}),
              std::vector<uint8_t>(ids.begin() + 4 * s, ids.begin() + 4 * s + 4));
    EXPECT_EQ(read(sec), std::vector<uint8_t>(256, 0x6B));
  }
  // Sizes the format cannot hold: 29 sectors at most, 6144 bytes a sector,
  // and a track's data within what an EXTENDED track can describe.
  std::vector<uint8_t> many;
  for (int s = 0; s < 40; ++s) many.insert(many.end(), {0, 0, static_cast<uint8_t>(s), 0});
  ASSERT_TRUE(image.formatTrack(0, 0, many.data(), 40, 0, 0x2A, 0));
  EXPECT_EQ(image.track(0, 0)->sectorCount, 29);
  ASSERT_TRUE(image.formatTrack(0, 0, many.data(), 40, 7, 0x2A, 0));
  // 128 << 7 would be 16384, capped at 6144. Ten such sectors take 61440 bytes; eleven would take
  // 67584, beyond the 255 * 256 - 256 = 65024 that the largest table byte leaves for data.
  EXPECT_EQ(image.track(0, 0)->sectorCount, 10);
  EXPECT_EQ(image.track(0, 0)->sectors[0].size, 6144u);
  // Past cylinder 83 nothing is added.
  const std::vector<uint8_t> before = image.serialise();
  EXPECT_FALSE(image.formatTrack(84, 0, ids.data(), 3, 1, 0x2A, 0));
  EXPECT_EQ(image.serialise(), before);
  ASSERT_TRUE(image.formatTrack(83, 0, ids.data(), 3, 1, 0x2A, 0));
  EXPECT_EQ(image.cylinderCount, 84);
  // Formatting cylinder 83 on a disk of two adds the ones between as tracks without sectors, so
  // this pointer is not null.
  EXPECT_EQ(image.track(82, 1)->sectorCount, 0);
}

// Writing to images whose headers promise far more than their files hold:
// memory stays near the file size, and what is written comes back.
TEST_F(DiskImageTest, WritesToShortAndHostileFilesStayNearTheirSize) {
  {
    SCOPED_TRACE("a file cut in the middle of a track");
    std::vector<uint8_t> file = makeDsk(dataDisk(3));
    file.resize(256 + 256 + 100);
    ASSERT_TRUE(insert(file));
    // The file ends at 612 and this sector's data would start at 4608, so the write must make room
    // for bytes the file does not have.
    writeSector(image, image.tracks[0].sectors[8], 0x44);
    EXPECT_EQ(read(image.tracks[0].sectors[8]), sectorData(DskSector{0, 0, 0, 2, 0, 0, 512, -1, 0x44}));
    DiskImage again;
    ASSERT_TRUE(again.load(image.serialise()));
    EXPECT_EQ(diskDifference(image, again), "");
    // Room for the header and one track. Tracks 1 and 2, promised by the header but absent from
    // the file, are not written out.
    EXPECT_LE(image.serialise().size(), 256u + 256 + 9 * 512);
  }
  {
    SCOPED_TRACE("a standard header of 510 tracks of 64 KB");
    std::vector<uint8_t> file = makeDsk(dataDisk(1));
    file[0x30] = 255;
    file[0x31] = 2;
    file[0x32] = 0xFF;
    file[0x33] = 0xFF;
    ASSERT_TRUE(insert(file));
    writeSector(image, image.tracks[0].sectors[8], 0x55);
    const std::vector<uint8_t> saved = image.serialise();
    // The header promises 510 * 65535 bytes, about 33 MB; growth is limited to about the one track
    // that was written.
    EXPECT_LE(saved.size(), file.size() + 65536);
    EXPECT_LE(image.memoryUsed(), 4 * file.size() + 65536 + 32768);
    DiskImage again;
    ASSERT_TRUE(again.load(saved));
    EXPECT_EQ(diskDifference(image, again), "");
    // Formatting a track far out: the image becomes EXTENDED, not 11 MB.
    const std::vector<uint8_t> ids = dataIds(80, 1, 9);
    ASSERT_TRUE(image.formatTrack(80, 1, ids.data(), 9, 2, 0x52, 0xE5));
    EXPECT_EQ(image.kind, DiskImage::Kind::extended);
    // 255 * 256 is the largest EXTENDED track, the room allowed for the one just formatted.
    EXPECT_LE(image.serialise().size(), file.size() + 65536 + 255 * 256);
  }
}

}  // namespace
