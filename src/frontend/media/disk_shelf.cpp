/*
 * Moves disks between DSK files and the two drives, and gets changed images back to disk. A
 * successful insertion leaves a record per drive: the file it came from and the drive's insertion
 * number. Write-backs go through writeBackDisk, which trusts that record only while the number
 * still matches. Replacing a disk, protecting a drive, the motor stopping and quitting all reach
 * it, and each decides for itself what a failed or diverted write means. The dialogs loop around
 * the insert calls until one succeeds or the user gives up.
 */
#include "frontend/media/disk_shelf.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "frontend/files/file_io.h"
#include "frontend/host/host.h"
#include "frontend/files/log.h"
#include "frontend/media/disk_files.h"
#include "machine/cpc.h"

namespace {

// Relative, so it is looked for in the working directory.
constexpr const char* diskFolder = "DSK";
// GTK's file filters tell the letter case apart: every spelling of .dsk.
constexpr const char* diskPatterns = "*.[dD][sS][kK];*.[zZ][iI][pP]";
// Narrower than diskPatterns: a blank disk is made as a DSK file, so ZIP archives are not offered
// as names for it.
constexpr const char* blankDiskPatterns = "*.[dD][sS][kK]";

// The mask keeps the result at A or B whatever number comes in: 0 gives A, 1 gives B, 2 gives A
// again.
char driveLetter(int drive) { return static_cast<char>('A' + (drive & 1)); }

}  // namespace

// The drive number is masked to 0 or 1, so it can index the drives and the shelf directly.
bool DiskShelf::insertDisk(Cpc& cpc, int drive, const char* path, std::string& cause) {
  drive &= 1;
  // A changed disk goes back to its file before it leaves; one that cannot
  // be written back stays in.
  DiskFile file;
  // The order of the two calls matters: when the write-back refuses, the short circuit skips
  // insertDiskFile, and the drive keeps its changed disk.
  if (!writeBackBeforeReplacing(cpc, drive, cause) || !insertDiskFile(cpc.drives[drive], path, cause, &file)) {
    Log::printf("ZUNO: disk %s not inserted into drive %c: %s\n", path, driveLetter(drive), cause.c_str());
    return false;
  }
  // Taken before file is moved into the shelf below, since the note would not survive the move.
  std::string shown = file.note.empty() ? FileIo::baseName(path) : file.note;
  const std::string cut = diskShortNote(cpc.drives[drive].image, path);
  if (!cut.empty()) {
    Log::printf("ZUNO: drive %c: %s\n", driveLetter(drive), cut.c_str());
    shown += "; " + cut;
  }
  // The insertion number is read after the disk went in, so it is this disk's own. writeBackDisk
  // compares it later to tell whether the drive still holds this disk.
  shelved[drive] = Shelved{std::move(file), cpc.drives[drive].insertions, true};
  tell(std::string("Disk ") + driveLetter(drive) + ": " + shown);
  return true;
}

// An unchanged disk counts as saved, so callers may ask as often as they like. Message is emptied
// first, so no text of an earlier attempt is left in it.
DiskShelf::WriteBack DiskShelf::writeBackDisk(Cpc& cpc, int drive, std::string& message) {
  drive &= 1;
  DiskDrive& target = cpc.drives[drive];
  const char letter = driveLetter(drive);
  message.clear();
  if (!target.modified()) return WriteBack::saved;
  Shelved& disk = shelved[drive];
  // Guards against writing one disk over another's file. If the shelf recorded insertion 3 and the
  // drive is now at 4, something else put a disk in, and the recorded file is not that disk's.
  if (!disk.known || disk.insertion != target.insertions) {
    message = std::string("cannot write the disk in drive ") + letter + " back to " +
              (target.fileName() ? target.fileName() : "its file") + ": it was not read from a file ZUNO knows";
    return WriteBack::failed;
  }
  // Read before the save, which is handed the same record: a conflict already noted means this
  // write goes to the unsaved copy, and the log line must say so.
  const bool toCopy = !disk.file.conflict.empty();
  switch (saveDiskFile(target, disk.file, message)) {
    case DiskSave::unchanged: return WriteBack::saved;
    case DiskSave::written:
      // Kept for writeBackKept, which finds out through this member that something was really
      // written, as saved is also the answer for an unchanged disk.
      writtenTo = (toCopy ? "its unsaved copy " : "") + disk.file.file.path();
      Log::printf("ZUNO: disk %c written back to %s\n", letter, writtenTo.c_str());
      return WriteBack::saved;
    case DiskSave::writtenAgain:
      tell(std::string("Disk ") + letter + ": " + message);
      Log::printf("ZUNO: disk %c: %s\n", letter, message.c_str());
      madeAgain.push_back(std::string("disk ") + letter + ": " + message);
      return WriteBack::saved;
    case DiskSave::diverted:
      tell(std::string("Disk ") + letter + " not written back: " + message);
      Log::printf("ZUNO: disk %c not written back: %s\n", letter, message.c_str());
      // Kept for the whole run: writeBackAtQuit puts these reports into the unsaved list even if
      // later writes to the copy succeed.
      diverted.push_back(std::string("disk ") + letter + ": " + message);
      return WriteBack::diverted;
    case DiskSave::failed: break;
  }
  return WriteBack::failed;
}

DiskShelf::WriteBack DiskShelf::writeBackKept(Cpc& cpc, int drive, std::string& message) {
  // Without this, a path left by an earlier write would be reported again for a disk that had
  // nothing to write.
  writtenTo.clear();
  const WriteBack done = writeBackDisk(cpc, drive, message);
  if (!writtenTo.empty())
    writtenAtQuit.push_back(std::string("the changes to the disk in drive ") + driveLetter(drive) +
                            " were written back to " + writtenTo);
  return done;
}

// Turning the switch off cannot fail. Turning it on when it is already on skips the write-back and
// just gives the message.
bool DiskShelf::setProtection(Cpc& cpc, int drive, bool on, std::string& message) {
  drive &= 1;
  DiskDrive& target = cpc.drives[drive];
  const std::string letter(1, driveLetter(drive));
  if (on && !target.protectSwitch) {
    std::string error;
    // A diverted write does not stop the switch: the changes are then in the unsaved copy, so the
    // protected disk still holds nothing unsaved.
    if (writeBackDisk(cpc, drive, error) == WriteBack::failed) {
      message = "Drive " + letter + " not write-protected: its disk's changes could not be written back first (" +
                error + ")";
      Log::printf("ZUNO: %s\n", message.c_str());
      return false;
    }
  }
  target.protectSwitch = on;
  if (on) message = "Drive " + letter + " write-protected: the CPC cannot change its disks";
  else if (target.loaded && target.writeProtected)
    message = "Drive " + letter + "'s switch is off, but its disk stays protected: its file cannot be written";
  else message = "Drive " + letter + " writable";
  return true;
}

// A failure is said and logged here, a diversion is not, because writeBackDisk has already done
// both. Either way cause is filled for the caller's own message.
bool DiskShelf::writeBackBeforeReplacing(Cpc& cpc, int drive, std::string& cause) {
  std::string error;
  const WriteBack done = writeBackDisk(cpc, drive, error);
  if (done == WriteBack::saved) return true;
  const char letter = driveLetter(drive);
  if (done == WriteBack::diverted) {
    // The user hears of it before the disk leaves; the next try puts the
    // new disk in (the changes are safe in the copy).
    cause = std::string("the changed disk in drive ") + letter +
            " could not go back to its own file, so it stays in the drive this time: " + error +
            ". Its changes are safe in that copy: try again to put the other disk in";
    return false;
  }
  cause = std::string("the changed disk in drive ") + letter +
          " could not be written back, so it stays in the drive with its changes: " + error;
  tell(std::string("Disk ") + letter + " stays in, not written back: " + error);
  Log::printf("ZUNO: drive %c keeps its disk: %s\n", letter, error.c_str());
  return false;
}

// Keeps two facts between ticks: when the motor last ran and whether a write has failed since.
// While the motor runs, the first is renewed and the second cleared.
void DiskShelf::afterTick(Cpc& cpc, uint32_t now) {
  if (!afterMotorStop) return;
  if (cpc.diskMotorOn()) {
    motorLastOnTick = now;
    motorStopWriteBackFailed = false;
    return;
  }
  // With the motor last seen at tick 500, tick 599 gives 99 and waits, and tick 600 gives 100 and
  // writes. The unsigned difference stays right when the tick count wraps past its top. After the
  // delay the loop below runs on each tick, which costs little as unchanged disks return at once.
  if (motorStopWriteBackFailed || now - motorLastOnTick < writeBackDelayTicks) return;
  for (int d = 0; d < 2; ++d) {
    std::string error;
    const WriteBack done = writeBackKept(cpc, d, error);
    if (done != WriteBack::failed) continue;
    // One failure holds back both drives on later ticks, but the loop still goes on to the other
    // drive in this pass. Without the flag the same message would come back every tick.
    motorStopWriteBackFailed = true;
    tell(std::string("Disk ") + driveLetter(d) + " not saved: " + error);
    Log::printf("ZUNO: disk %c not written back: %s; the changes stay in memory\n", driveLetter(d), error.c_str());
  }
}

// A disk that fails here gets a second chance through saveUnsavedCopy, but counts as unsaved even
// when that copy succeeds.
bool DiskShelf::writeBackAtQuit(Cpc& cpc) {
  std::vector<std::string> failed;
  for (int d = 0; d < 2; ++d) {
    std::string error;
    const WriteBack done = writeBackKept(cpc, d, error);
    if (done != WriteBack::failed) continue;
    std::string report = std::string("disk ") + driveLetter(d) + ": " + error;
    std::string copy, copyError;
    if (saveUnsavedCopy(cpc.drives[d], copy, copyError))
      report += "; its changes were saved as " + FileIo::inWorkingDirectory(copy);
    else report += "; no copy could be made either, so its changes are lost: " + copyError;
    Log::printf("ZUNO: %s\n", report.c_str());
    failed.push_back(report);
  }
  // Done after the loop, so that a diversion during this very pass is included. Assigning rather
  // than appending keeps a second call from listing the earlier reports twice.
  unsaved = diverted;
  unsaved.insert(unsaved.end(), failed.begin(), failed.end());
  return unsaved.empty();
}

bool DiskShelf::insertBlankDisk(Cpc& cpc, int drive, const std::string& path, std::string& cause) {
  drive &= 1;
  const char letter = driveLetter(drive);
  // The disk in the drive must be able to leave before a file is made.
  std::string why;
  if (!writeBackBeforeReplacing(cpc, drive, why)) {
    cause = "no blank disk made at " + path + ": " + why;
    return false;
  }
  if (!createBlankDisk(path, cause)) {
    tell("No blank disk: " + cause);
    Log::printf("ZUNO: no blank disk for drive %c: %s\n", letter, cause.c_str());
    return false;
  }
  // insertDisk asks for the write-back again, but the check above has already dealt with the old
  // disk's changes, so it normally finds nothing to write.
  if (!insertDisk(cpc, drive, path.c_str(), why)) {
    cause = "the blank disk was made but could not be put in: " + diskProblem(path, why);
    tell(cause);
    return false;
  }
  tell(std::string("Blank disk in drive ") + letter + ": " + FileIo::baseName(path));
  Log::printf("ZUNO: blank disk %s made and put into drive %c\n", path.c_str(), letter);
  return true;
}

// Each pass asks for a file, then for the machine, then tries to insert. Cancelling the dialog,
// getting no machine, a successful insertion or declining to retry ends it.
void DiskShelf::chooseDisk(Host& host, Cpc& cpc, int drive, const std::function<Cpc*()>& machineForDisk) {
  if (drive < 0 || drive > 1) return;
  const std::string title = std::string("Select disk for drive ") + driveLetter(drive);
  // Start from the drive's last disk (also one that failed), else from the
  // disk folder, else from the working directory.
  std::string start;
  std::error_code error;
  if (const char* name = cpc.drives[drive].fileName(); name && *name) start = name;
  else if (!lastFolder.empty() && std::filesystem::is_directory(lastFolder, error)) start = lastFolder + "/";
  else if (std::filesystem::is_directory(diskFolder, error)) start = std::string(diskFolder) + "/";
  for (;;) {
    std::string chosen;
    if (!host.fileSelect(title.c_str(), start, diskPatterns, chosen)) break;
    // Remembered before the disk is tried, so a choice that fails or is dropped still moves the
    // folder.
    lastFolder = std::filesystem::path(chosen).parent_path().string();
    Cpc* target = machineForDisk ? machineForDisk() : &cpc;
    if (!target) break;
    std::string cause;
    if (insertDisk(*target, drive, chosen.c_str(), cause)) break;
    // The answer 1 stands for the first button, Retry; any other answer leaves the loop.
    if (host.alert("Bad file or disk error :", chosen.c_str(), cause.c_str(), "&Retry", "&Cancel", 'R', 'C') != 1)
      break;
    // The dialog reopens at the file that failed, so the user can pick a neighbour of it.
    start = chosen;
  }
}

void DiskShelf::chooseBlankDisk(Host& host, Cpc& cpc, int drive) {
  if (drive < 0 || drive > 1) return;
  const std::string title = std::string("New blank disk for drive ") + driveLetter(drive);
  std::error_code error;
  std::string start = std::filesystem::is_directory(diskFolder, error) ? std::string(diskFolder) + "/" : "";
  for (;;) {
    std::string chosen;
    if (!host.fileSave(title.c_str(), start, blankDiskPatterns, chosen)) break;
    // The save dialog gives what was typed: a name without .dsk gets it, so
    // that the disk dialog lists the new file.
    chosen = FileIo::withExtension(chosen, ".dsk");
    std::string cause;
    if (insertBlankDisk(cpc, drive, chosen, cause)) break;
    if (host.alert("No blank disk made :", chosen.c_str(), cause.c_str(), "&Retry", "&Cancel", 'R', 'C') != 1) break;
    const std::size_t slash = chosen.find_last_of('/');
    // The folder is kept with its slash and the name dropped: "DSK/new.dsk" starts the next dialog
    // at "DSK/", and a bare "new.dsk" starts it with nothing.
    start = slash == std::string::npos ? "" : chosen.substr(0, slash + 1);
  }
}
