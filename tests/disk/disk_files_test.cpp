// DSK files between the user's folders and the drives: loading (what is
// refused, what is write-protected), saving a changed disk back, failures
// of the writer, blank disks and the copy of a disk that could not be saved.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

#include "disk/disk_compare.h"
#include "disk/dsk_builder.h"
#include "frontend/media/disk_files.h"
#include "frontend/files/file_io.h"
#include "machine/disk_drive.h"
#include "support/test_support.h"

namespace {

// Judges the front end's load and save functions from outside, by reading files, modes and folder
// contents afresh. A typical test writes a built disk into a temporary folder, loads it into the
// fixture's drive, fills one sector in memory and saves. The load comes first because it fills in
// the record of the source file that the save is given. Failures are provoked by replacing entries
// of FileIo::seams, which outlive a test and so must be put back before the real calls are wanted
// again.
std::vector<uint8_t> slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The names in a folder, hidden ones included.
std::vector<std::string> listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Counts this process's open files that lead to path, from the links under /proc/self/fd. The
// match is by text, so path must be the absolute name with no link in it.
int openDescriptorsOn(const std::string& path) {
  int count = 0;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(fd.path(), ec).string() == path) ++count;
  }
  return count;
}

class DiskFilesTest : public ::testing::Test {
protected:
  void TearDown() override {
    // Comes first, because an assertion that ends a test early may leave a failing function
    // installed for the next test.
    FileIo::restoreSeams();
    // Folders made read-only by a test must be writable again to be removed.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path))
      if (e.is_directory()) chmod(e.path().c_str(), 0755);
  }
  // Writes a data disk (40 tracks) at name and loads it into the drive.
  std::string writeDisk(const std::string& name, bool extended = false) {
    dir.write(name, makeDsk(dataDisk(40, false, extended)));
    return dir.file(name);
  }
  // Changes one sector in memory; the file stays as it is until a save. With one side, tracks[3]
  // is cylinder 3, so the disk loaded must have at least four tracks. Afterwards the drive counts
  // as modified.
  void changeSector(uint8_t value) {
    Sector& sector = drive.image.tracks[3].sectors[2];
    for (std::size_t i = 0; i < sector.size; ++i) drive.image.writeSectorByte(sector, i, value);
    drive.image.markWritten(sector, false);
  }

  TempDir dir;
  DiskDrive drive;
  DiskFile file;  // the file the disk in the drive was read from
  std::string error;
};

TEST_F(DiskFilesTest, LoadDecidesWriteProtection) {
  std::filesystem::create_directory(dir.file("locked"));
  std::filesystem::create_directory(dir.file("open"));
  struct Case {
    const char* what;
    std::string path;
    std::function<void()> prepare;
    const char* because;  // "" when writable
  };
  const std::string plain = dir.file("open/plain.dsk"), readOnly = dir.file("open/ro.dsk"),
                    inLocked = dir.file("locked/in.dsk"), link = dir.file("locked/link.dsk");
  // The order matters, since a prepare step works on what the earlier ones left. ro.dsk is locked
  // and then unlocked, which shows that protection is decided afresh at each load, and the locked
  // folder still has mode 0555 when the link case begins.
  const std::vector<Case> cases = {
      {"a writable file", plain, [] {}, ""},
      {"mode 0444, which counts for the superuser too", readOnly, [&] { chmod(readOnly.c_str(), 0444); },
       "the file has no write permission"},
      {"mode 0200: write permission enough", readOnly, [&] { chmod(readOnly.c_str(), 0644); }, ""},
      {"a folder of mode 0555", inLocked, [&] { chmod(dir.file("locked").c_str(), 0555); }, "is not writable"},
      {"a link in a locked folder to a writable file", link,
       [&] {
         // An ordinary user cannot make a link in a folder of mode 0555, so the folder opens for a
         // moment. Once it is locked again the disk still has to be writable: what counts is the
         // folder of the file the link leads to.
         chmod(dir.file("locked").c_str(), 0755);
         symlink(plain.c_str(), link.c_str());
         chmod(dir.file("locked").c_str(), 0555);
       },
       ""},
  };
  writeDisk("open/plain.dsk");
  writeDisk("open/ro.dsk");
  writeDisk("locked/in.dsk");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    // A load that left this alone would fail the test for a writable file, where the reason must
    // come back empty.
    std::string because = "unset";
    ASSERT_TRUE(loadDiskFile(drive, c.path, error, &because)) << error;
    EXPECT_EQ(drive.writeProtected, *c.because != '\0');
    if (*c.because) {
      EXPECT_NE(because.find(c.because), std::string::npos) << because;
    } else {
      EXPECT_EQ(because, "");
    }
    // The name kept is the path asked for, so for the link it is the link's and not its target's.
    EXPECT_STREQ(drive.fileName(), c.path.c_str());
  }
}

TEST_F(DiskFilesTest, LoadRefusesWhatIsNotADiskFileAndKeepsTheDiskIn) {
  const std::string disk = writeDisk("a.dsk");
  dir.write("notes.txt", std::vector<uint8_t>(600, 'x'));
  // Opening a FIFO for reading normally blocks until something opens it for writing. Nothing does
  // here, so a load that opened it that way would hang the test.
  ASSERT_EQ(mkfifo(dir.file("pipe.dsk").c_str(), 0644), 0);
  std::filesystem::create_directory(dir.file("folder.dsk"));
  struct Case {
    const char* what;
    std::string path;
    std::string cause;
  };
  const Case cases[] = {
      {"a named pipe, without waiting for a writer", dir.file("pipe.dsk"), "is not a regular file (a FIFO)"},
      {"a folder", dir.file("folder.dsk"), "is not a regular file (a folder)"},
      {"a device", "/dev/null", "is not a regular file (a device)"},
      {"a missing file", dir.file("missing.dsk"), "no such file"},
      {"a file that is no DSK image", dir.file("notes.txt"), "is not a disk image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The good disk is loaded anew and changed on each turn, so the changes seen after the refusal
    // belong to this turn.
    ASSERT_TRUE(loadDiskFile(drive, disk, error));
    changeSector(0x42);
    EXPECT_FALSE(loadDiskFile(drive, c.path, error));
    EXPECT_NE(error.find(c.path), std::string::npos) << error;
    EXPECT_NE(error.find(c.cause), std::string::npos) << error;
    // The disk in the drive, changes and all, is still there.
    EXPECT_TRUE(drive.loaded);
    EXPECT_TRUE(drive.modified());
    EXPECT_STREQ(drive.fileName(), disk.c_str());
  }
}

TEST_F(DiskFilesTest, LoadedFileIsNotKeptOpenNorChanged) {
  const std::string path = writeDisk("ro.dsk");
  const std::vector<uint8_t> contents = slurp(path);
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  ASSERT_TRUE(loadDiskFile(drive, path, error, nullptr, &file));
  EXPECT_EQ(openDescriptorsOn(path), 0);
  EXPECT_EQ(saveDiskFile(drive, file, error), DiskSave::unchanged);  // nothing to write
  drive.eject();
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  // A rewrite within the same second would show only in the nanoseconds.
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(slurp(path), contents);
}

TEST_F(DiskFilesTest, SaveWritesTheChangedDiskBackInItsFormat) {
  for (bool extended : {false, true}) {
    SCOPED_TRACE(extended ? "EXTENDED" : "standard");
    const std::string path = writeDisk(extended ? "e.dsk" : "s.dsk", extended);
    // A mode unlike the common 0644 shows whether the saved file carries over the permissions of
    // the one before it.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    // Loaded through a link: the link stays, the file it leads to changes.
    const std::string link = path + ".link";
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    ASSERT_TRUE(loadDiskFile(drive, link, error, nullptr, &file));
    changeSector(0x42);
    ASSERT_EQ(saveDiskFile(drive, file, error), DiskSave::written) << error;
    EXPECT_FALSE(drive.modified());
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(slurp(path), drive.image.serialise());
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // A second drive reads the real path, so the comparison rests on what reached the file and not
    // on the image still in memory.
    DiskDrive again;
    ASSERT_TRUE(loadDiskFile(again, path, error));
    EXPECT_EQ(again.image.kind, extended ? DiskImage::Kind::extended : DiskImage::Kind::standard);
    EXPECT_EQ(diskDifference(drive.image, again.image), "");
    EXPECT_EQ(again.image.sectorByte(again.image.tracks[3].sectors[2], 100), 0x42);
  }
}

// Each case makes one system call of the writer fail with a chosen errno, whose text must turn up
// in the message. The three calls belong to different stages of a save, so the clean-up is tried
// at each of them.
TEST_F(DiskFilesTest, FailedWriteBackLeavesTheFileAndTheChanges) {
  struct Case {
    const char* what;
    std::function<void()> breakIt;
    const char* cause;
  };
  const Case cases[] = {
      {"the rename is refused",
       [] {
         FileIo::seams.rename = [](int, const char*, int, const char*, unsigned) {
           errno = EACCES;
           return -1;
         };
       },
       "Permission denied"},
      {"the disk is full",
       [] {
         FileIo::seams.write = [](int, const void*, std::size_t) -> ssize_t {
           errno = ENOSPC;
           return -1;
         };
       },
       "No space left on device"},
      {"the flush fails",
       [] {
         FileIo::seams.fsync = [](int) {
           errno = EIO;
           return -1;
         };
       },
       "Input/output error"},
  };
  const std::string path = writeDisk("a.dsk");
  const std::vector<uint8_t> original = slurp(path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(loadDiskFile(drive, path, error, nullptr, &file));
    changeSector(0x17);
    c.breakIt();
    EXPECT_EQ(saveDiskFile(drive, file, error), DiskSave::failed);
    FileIo::restoreSeams();
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find(c.cause), std::string::npos) << error;
    EXPECT_NE(error.find("unchanged"), std::string::npos) << error;
    EXPECT_EQ(slurp(path), original);
    EXPECT_EQ(listing(dir.path), std::vector<std::string>{"a.dsk"});  // no temporary file left
    EXPECT_TRUE(drive.modified());
    // Once the writer works again the same changes are saved.
    ASSERT_EQ(saveDiskFile(drive, file, error), DiskSave::written) << error;
    EXPECT_EQ(slurp(path), drive.image.serialise());
    // The second save has put 0x17 into the file, so the first contents go back for the next turn,
    // which again compares the file with original.
    dir.write("a.dsk", original);
  }
}

// A write-back killed (SIGKILL) between its temporary file and the rename
// leaves that file behind; the next write-back of the same disk removes it,
// and nothing else: not a temporary file of a writer still running, nor one
// of another file, nor one whose writer cannot be told, nor the user's own.
TEST_F(DiskFilesTest, TheNextWriteBackRemovesWhatAKilledOneLeft) {
  const std::string path = writeDisk("d.dsk");
  ASSERT_TRUE(loadDiskFile(drive, path, error, nullptr, &file));
  changeSector(0x17);
  // gtest runs this block in a child process, so SIGKILL ends the child alone and the parent still
  // holds a loaded, changed disk. The exit line is reached if the rename is not, and the
  // expectation then fails because no signal was raised.
  EXPECT_EXIT(
      {
        FileIo::seams.rename = [](int, const char*, int, const char*, unsigned) { return raise(SIGKILL); };
        saveDiskFile(drive, file, error);
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  std::vector<std::string> left = listing(dir.path);
  ASSERT_EQ(left.size(), 2u);
  const std::string leftover = left[0];  // ".d.dsk.zuno-<pid>-<start>-<letters>" sorts first
  ASSERT_EQ(leftover.rfind(".d.dsk.zuno-", 0), 0u) << leftover;
  // The kill comes at the rename, when the new contents are already written in full.
  EXPECT_EQ(slurp(dir.file(leftover)), drive.image.serialise());
  // Cuts out the writer's part. The prefix has 12 characters and the tail, a dash and six letters,
  // has 7, which makes the 19. From .d.dsk.zuno-123-456-abcdef, 26 characters long, 7 are taken
  // from position 12: 123-456.
  const std::string deadWriter = leftover.substr(std::string(".d.dsk.zuno-").size(), leftover.size() - 19);

  // Names close to the leftover's that must survive. The second and the last carry the dead
  // writer's own numbers, so a dead writer is not enough for removal: the file name before them
  // and the letters after them have to fit too.
  const std::vector<std::string> kept = {
      ".d.dsk.zuno-" + std::to_string(getpid()) + "-0-abcdef",  // a writer still running (this one)
      ".e.dsk.zuno-" + deadWriter + "-qwerty",                  // another file's
      ".d.dsk.zuno-Ab3xYz",                                     // no writer in its name
      ".d.dsk.zuno-" + deadWriter + "-notes.txt",               // the user's
  };
  for (const std::string& name : kept) dir.write(name, {1, 2, 3});
  // The child's attempt touched its own copy of the drive, so the parent's changes are still
  // unsaved and this save has something to write.
  ASSERT_EQ(saveDiskFile(drive, file, error), DiskSave::written) << error;
  EXPECT_EQ(slurp(path), drive.image.serialise());
  std::vector<std::string> expected = kept;
  expected.push_back("d.dsk");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listing(dir.path), expected);
}

TEST_F(DiskFilesTest, AFolderPutInTheFilesPlaceIsNotReplaced) {
  const std::string path = writeDisk("a.dsk");
  ASSERT_TRUE(loadDiskFile(drive, path, error, nullptr, &file));
  changeSector(0x99);
  // The file goes and a folder takes its name between load and save, as may happen while a disk
  // sits in the drive. The file put inside shows that the folder is not emptied.
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  dir.write("a.dsk/inside", {1, 2, 3});
  EXPECT_EQ(saveDiskFile(drive, file, error), DiskSave::failed);
  EXPECT_NE(error.find("is a folder"), std::string::npos) << error;
  EXPECT_TRUE(std::filesystem::is_directory(path));
  EXPECT_EQ(slurp(dir.file("a.dsk/inside")), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(listing(dir.path), std::vector<std::string>{"a.dsk"});
  EXPECT_TRUE(drive.modified());
}

TEST_F(DiskFilesTest, BlankDiskIsADataDiskAndNeverOverwritesAFile) {
  const std::string path = dir.file("blank.dsk");
  ASSERT_TRUE(createBlankDisk(path, error)) << error;
  EXPECT_EQ(slurp(path), blankDataDisk());
  ASSERT_TRUE(loadDiskFile(drive, path, error));
  EXPECT_FALSE(drive.writeProtected);
  const DiskImage& image = drive.image;
  EXPECT_EQ(image.kind, DiskImage::Kind::standard);
  EXPECT_FALSE(image.doubleSided);
  ASSERT_EQ(image.cylinderCount, 40);
  for (const Track& t : image.tracks) {
    ASSERT_EQ(t.sectorCount, 9);
    for (int s = 0; s < 9; ++s) {
      EXPECT_EQ(t.sectors[s].r, 0xC1 + s);
      EXPECT_EQ(t.sectors[s].n, 2);
      EXPECT_EQ(t.sectors[s].size, 512u);
    }
  }
  EXPECT_EQ(image.sectorByte(image.tracks[39].sectors[8], 511), 0xE5);

  // Whatever is at the name stays as it is: a file, a folder, a link.
  dir.write("taken.dsk", {7, 7, 7});
  std::filesystem::create_directory(dir.file("folder.dsk"));
  // A link to nothing looks free to a check that follows links, and creating a file through it
  // would make nowhere.dsk, whose absence is checked below.
  ASSERT_EQ(symlink(dir.file("nowhere.dsk").c_str(), dir.file("dangling.dsk").c_str()), 0);
  for (const char* name : {"taken.dsk", "folder.dsk", "dangling.dsk", "blank.dsk"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(createBlankDisk(dir.file(name), error));
    EXPECT_NE(error.find("exists already"), std::string::npos) << error;
  }
  EXPECT_EQ(slurp(dir.file("taken.dsk")), (std::vector<uint8_t>{7, 7, 7}));
  EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere.dsk")));
  EXPECT_FALSE(createBlankDisk(dir.file("missing/blank.dsk"), error));
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

TEST_F(DiskFilesTest, UnsavedCopyGoesToTheWorkingDirectory) {
  const std::string path = writeDisk("Game.DSK");
  ASSERT_TRUE(loadDiskFile(drive, path, error));
  changeSector(0x5C);
  std::filesystem::create_directory(dir.file("work"));
  // The working directory belongs to the whole process. It is put back before the next assertion
  // that could leave the test, which is why the two results are kept in variables.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.file("work"));
  std::string first, second;
  const bool savedFirst = saveUnsavedCopy(drive, first, error);
  // Called straight after the first, most likely within the same second, so the time stamp alone
  // cannot be relied on to keep the names apart.
  const bool savedSecond = saveUnsavedCopy(drive, second, error);
  std::filesystem::current_path(before);
  ASSERT_TRUE(savedFirst && savedSecond) << error;
  // Game-unsaved-YYYYMMDD-HHMMSS.dsk
  const std::string stamp = "Game-unsaved-00000000-000000.dsk";
  ASSERT_EQ(first.size(), stamp.size()) << first;
  for (std::size_t i = 0; i < stamp.size(); ++i) {
    if (stamp[i] == '0') {
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(first[i]))) << first;
    } else {
      EXPECT_EQ(first[i], stamp[i]) << first;
    }
  }
  EXPECT_NE(first, second);
  DiskDrive copy;
  // The name returned counts from the working directory of that moment, hence the prefix now that
  // it has changed back.
  ASSERT_TRUE(loadDiskFile(copy, dir.file("work/" + first), error)) << error;
  EXPECT_EQ(diskDifference(drive.image, copy.image), "");
  EXPECT_TRUE(drive.modified());  // its own file still lacks the changes
}

}  // namespace
