// Changed disks written back to their files, and blank disks.
//
// The CPC writes into the disk image held in memory (the drive's image); the
// image goes back to its DSK file, whole and atomically (saveDiskFile in
// disk_files.h), at these moments:
//   - before the disk leaves its drive for another one (F1/F2, the command
//     line, F9, zuno-batch's --insert-a/-b and --blank-a/-b): if it cannot be
//     written back it stays in, the failure is said over the picture and in
//     the log, and the other disk is not put in;
//   - in the window program, 100 ticks (2 s of real time) after the disk
//     motor stopped; a failure is said over the picture and in the log, the
//     changes stay in memory and the next try comes after the motor has run
//     again;
//   - at quit (F10, the close button, SIGINT, SIGTERM and the end of a
//     zuno-batch run all end in shutdown): a disk whose file cannot be
//     written goes to "<name>-unsaved-<YYYYMMDD-HHMMSS>.dsk" in the working
//     directory, and the program ends with diskNotSavedStatus.
// Nothing is written for a disk the CPC has not changed.
#include <cstdio>
#include <filesystem>
#include <string>
#include <strings.h>
#include <system_error>

#include "frontend/media/disk_files.h"
#include "frontend/media/disk_insert.h"
#include "frontend/loop/frame_loop.h"
#include "frontend/host/host.h"
#include "frontend/host/log.h"

namespace {

constexpr const char* diskFolder = "DSK";
constexpr const char* diskPatterns = "*.[dD][sS][kK]";

char driveLetter(int drive) { return static_cast<char>('A' + (drive & 1)); }

std::string baseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The save dialog gives what was typed: a name without .dsk gets it, so that
// the disk dialog lists the new file.
std::string withDskExtension(const std::string& path) {
  const std::string name = baseName(path);
  if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".dsk") == 0) return path;
  return path + ".dsk";
}

// Where a file of the working directory is, for a message.
std::string inWorkingDirectory(const std::string& name) {
  std::error_code error;
  const std::filesystem::path here = std::filesystem::current_path(error);
  return error ? name : (here / name).string();
}

}  // namespace

bool FrameLoop::writeBackDisk(int drive, std::string& error) {
  DiskDrive& target = machine->drives[drive & 1];
  if (!target.modified()) return true;
  if (!saveDiskFile(target, error)) return false;
  Log::printf("ZUNO: disk %c written back to %s\n", driveLetter(drive), target.fileName());
  return true;
}

bool FrameLoop::writeBackBeforeReplacing(int drive, std::string& cause) {
  std::string error;
  if (writeBackDisk(drive, error)) return true;
  const char letter = driveLetter(drive);
  cause = std::string("the changed disk in drive ") + letter +
          " could not be written back, so it stays in the drive with its changes: " + error;
  showMessage(std::string("Disk ") + letter + " stays in, not written back: " + error);
  Log::printf("ZUNO: drive %c keeps its disk: %s\n", letter, error.c_str());
  return false;
}

void FrameLoop::writeBackAfterMotorStopped() {
  if (!writeBackAfterMotorStop) return;
  const uint32_t now = tickCount.load(std::memory_order_relaxed);
  if (machine->diskMotorOn()) {
    motorLastOnTick = now;
    motorStopWriteBackFailed = false;
    return;
  }
  if (motorStopWriteBackFailed || now - motorLastOnTick < writeBackDelayTicks) return;
  for (int d = 0; d < 2; ++d) {
    std::string error;
    if (writeBackDisk(d, error)) continue;
    motorStopWriteBackFailed = true;
    showMessage(std::string("Disk ") + driveLetter(d) + " not saved: " + error);
    Log::printf("ZUNO: disk %c not written back: %s; the changes stay in memory\n", driveLetter(d), error.c_str());
  }
}

bool FrameLoop::writeBackAtQuit() {
  unsavedDisks.clear();
  for (int d = 0; d < 2; ++d) {
    std::string error;
    if (writeBackDisk(d, error)) continue;
    std::string report = std::string("disk ") + driveLetter(d) + ": " + error;
    std::string copy, copyError;
    if (saveUnsavedCopy(machine->drives[d], copy, copyError))
      report += "; its changes were saved as " + inWorkingDirectory(copy);
    else
      report += "; no copy could be made either, so its changes are lost: " + copyError;
    Log::printf("ZUNO: %s\n", report.c_str());
    unsavedDisks.push_back(report);
  }
  return unsavedDisks.empty();
}

bool FrameLoop::insertBlankDisk(int drive, const std::string& path, std::string& cause) {
  drive &= 1;
  const char letter = driveLetter(drive);
  // The disk in the drive must be able to leave before a file is made.
  std::string why;
  if (!writeBackBeforeReplacing(drive, why)) {
    cause = "no blank disk made at " + path + ": " + why;
    return false;
  }
  if (!createBlankDisk(path, cause)) {
    showMessage("No blank disk: " + cause);
    Log::printf("ZUNO: no blank disk for drive %c: %s\n", letter, cause.c_str());
    return false;
  }
  if (!insertDisk(drive, path.c_str(), why)) {
    cause = "the blank disk was made but could not be put in: " + diskProblem(path, why);
    showMessage(cause);
    return false;
  }
  showMessage(std::string("Blank disk in drive ") + letter + ": " + baseName(path));
  Log::printf("ZUNO: blank disk %s made and put into drive %c\n", path.c_str(), letter);
  return true;
}

void FrameLoop::newBlankDisk(int drive) {
  if (drive < 0 || drive > 1) return;
  char title[40];
  std::snprintf(title, sizeof title, "New blank disk for drive %c", driveLetter(drive));
  std::error_code error;
  std::string start = std::filesystem::is_directory(diskFolder, error) ? std::string(diskFolder) + "/" : "";
  for (;;) {
    std::string chosen;
    if (!host().fileSave(title, start, diskPatterns, chosen)) break;
    chosen = withDskExtension(chosen);
    std::string cause;
    if (insertBlankDisk(drive, chosen, cause)) break;
    if (host().alert("No blank disk made :", chosen.c_str(), cause.c_str(), "&Retry", "&Cancel", 'R', 'C') != 1)
      break;
    const std::size_t slash = chosen.find_last_of('/');
    start = slash == std::string::npos ? "" : chosen.substr(0, slash + 1);
  }
  // What was pressed to answer the dialog stays with the dialog.
  ignoreHeldInput();
}
