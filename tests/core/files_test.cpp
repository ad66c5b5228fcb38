// The user's files: opened without blocking, regular files only, each
// refusal with its cause; disks put into drives from such files; the log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "frontend/media/disk_files.h"
#include "frontend/files/log.h"
#include "formats/open_file.h"
#include "support/test_support.h"

namespace {

// A standard DSK image with one track of one 512-byte sector, and what
// follows it in a longer file.
std::vector<uint8_t> smallDisk(std::size_t trailing = 0) {
  std::vector<uint8_t> image(0x100 + 0x300 + trailing, 0);
  const std::string id = "MV - CPCEMU Disk-File\r\nDisk-Info\r\n";
  std::copy(id.begin(), id.end(), image.begin());
  image[0x30] = 1;
  image[0x31] = 1;
  image[0x33] = 0x03;  // track size 0x300
  const std::string track = "Track-Info\r\n";
  std::copy(track.begin(), track.end(), image.begin() + 0x100);
  image[0x100 + 0x14] = 2;
  image[0x100 + 0x15] = 1;
  image[0x100 + 0x18 + 2] = 0xC1;
  image[0x100 + 0x18 + 3] = 2;
  return image;
}

// Names of every kind in one folder: a file, a FIFO, a folder, nothing.
struct Files {
  TempDir dir;
  Files() {
    dir.write("file", {1, 2, 3, 4, 5});
    dir.write("empty", {});
    mkfifo(dir.file("fifo").c_str(), 0600);
    mkdir(dir.file("folder").c_str(), 0700);
  }
};

TEST(OpenFileTest, OnlyRegularFilesOpenAndEveryRefusalSaysWhy) {
  Files f;
  struct Case {
    std::string path;
    const char* cause;
  };
  const Case cases[] = {
      {f.dir.file("missing"), "no such file"},
      {f.dir.file("file/inside"), "no such file (a part of its path is not a folder)"},
      {f.dir.file("fifo"), "not a regular file (a FIFO)"},  // at once: no writer is waited for
      {f.dir.file("folder"), "not a regular file (a folder)"},
      {"/dev/null", "not a regular file (a device)"},
      {"", "no file name"},
  };
  for (const Case& c : cases) {
    InputFile file;
    std::string cause;
    EXPECT_FALSE(file.open(c.path.c_str(), cause)) << c.path;
    EXPECT_EQ(cause, c.cause) << c.path;
    EXPECT_FALSE(file.isOpen());
  }
  if (geteuid() != 0) {  // root reads whatever the permission bits say
    f.dir.write("secret", {1});
    chmod(f.dir.file("secret").c_str(), 0);
    InputFile file;
    std::string cause;
    EXPECT_FALSE(file.open(f.dir.file("secret").c_str(), cause));
    EXPECT_EQ(cause, "permission denied");
  }
}

TEST(OpenFileTest, ReadsAtMostWhatIsAskedAndNoMoreThanTheFileHolds) {
  Files f;
  struct Case {
    const char* name;
    std::size_t max;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"file", 100, {1, 2, 3, 4, 5}},
      {"file", 3, {1, 2, 3}},
      {"file", 0, {}},
      {"empty", 100, {}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = {9, 9};
    std::string cause;
    ASSERT_TRUE(readRegularFile(f.dir.file(c.name).c_str(), c.max, bytes, cause)) << cause;
    EXPECT_EQ(bytes, c.bytes) << c.name << " " << c.max;
  }
  // A huge limit allocates only what the file holds.
  std::vector<uint8_t> bytes;
  std::string cause;
  ASSERT_TRUE(readRegularFile(f.dir.file("file").c_str(), std::size_t{1} << 40, bytes, cause));
  EXPECT_LE(bytes.capacity(), std::size_t{1} << 18);
}

TEST(DiskInsertTest, ADiskThatCannotBeLoadedLeavesTheDriveEmptyAndSaysWhy) {
  Files f;
  f.dir.write("good.dsk", smallDisk());
  f.dir.write("long.dsk", smallDisk(100000));
  f.dir.write("text.dsk", std::vector<uint8_t>(600, 'x'));
  f.dir.write("short.dsk", {'M', 'V', ' ', '-'});
  struct Case {
    const char* name;
    const char* cause;
  };  // "" for success
  const Case cases[] = {
      {"good.dsk", ""},
      {"missing.dsk", "no such file"},
      {"fifo", "not a regular file (a FIFO)"},
      {"folder", "not a regular file (a folder)"},
      {"empty", "not a disk image (the file is empty)"},
      {"short.dsk", "not a disk image (shorter than a DSK header)"},
      {"text.dsk", "not a disk image (no \"MV - CPC\" or \"EXTENDED\" at its start)"},
  };
  for (const Case& c : cases) {
    DiskDrive drive;
    std::string cause;
    const std::string path = f.dir.file(c.name);
    EXPECT_EQ(insertDiskFile(drive, path.c_str(), cause), !*c.cause) << c.name;
    EXPECT_EQ(cause, c.cause) << c.name;
    EXPECT_EQ(drive.loaded, !*c.cause) << c.name;
    ASSERT_NE(drive.fileName(), nullptr) << c.name;  // kept for the dialog's next pass
    EXPECT_EQ(std::string(drive.fileName()), path);
  }
  // Only the part of a longer file that the image uses is read.
  DiskDrive drive;
  std::string cause;
  ASSERT_TRUE(insertDiskFile(drive, f.dir.file("long.dsk").c_str(), cause)) << cause;
  EXPECT_EQ(drive.image.bytes.size(), 0x400u);
  // The message names the file and the cause.
  EXPECT_EQ(diskProblem("a.dsk", "not a disk image (x)"), "a.dsk is not a disk image (x)");
  EXPECT_EQ(diskProblem("a.dsk", "no such file"), "a.dsk: no such file");
}

TEST(LogTest, ALogThatCannotBeOpenedSaysWhyAndAFifoDoesNotBlock) {
  Files f;
  struct Case {
    std::string path;
    const char* cause;
  };
  const Case cases[] = {
      {f.dir.file("no/such/folder/cpc.log"), "its folder does not exist"},
      {f.dir.file("folder"), "not a regular file (a folder)"},
      {f.dir.file("fifo"), "a FIFO that no one reads"},
  };
  for (const Case& c : cases) {
    std::string cause;
    EXPECT_FALSE(Log::open(c.path.c_str(), &cause)) << c.path;
    EXPECT_EQ(cause, c.cause);
    EXPECT_FALSE(Log::isOpen());
  }
  std::string cause;
  EXPECT_TRUE(Log::open(f.dir.file("cpc.log").c_str(), &cause)) << cause;
  Log::close();
}

}  // namespace
