// DiskShelf: the disks the front end puts into the CPC's drives, and their
// way back to their files.
//
// The CPC writes into the disk image held in memory (the drive's image); the
// image goes back to its DSK file, whole and atomically (saveDiskFile in
// disk_files.h), at these moments:
//   - before the disk leaves its drive for another one (F1/F2, the command
//     line, F9, zuno-batch's --insert-a/-b and --blank-a/-b): if it cannot be
//     written back it stays in, the failure is said over the picture and in
//     the log, and the other disk is not put in;
//   - in the window program (writeBackAfterMotorStop), 100 ticks (2 s of
//     real time) after the disk motor stopped; a failure is said over the
//     picture and in the log, the changes stay in memory and the next try
//     comes after the motor has run again;
//   - at quit (F10, the close button, SIGINT, SIGTERM and the end of a
//     zuno-batch run all end in the frame loop's shutdown): a disk whose file
//     cannot be written goes to "<name>-unsaved-<YYYYMMDD-HHMMSS>.dsk" in the
//     working directory, and the program ends with diskNotSavedStatus.
// Nothing is written for a disk the CPC has not changed.
//
// A write-back goes only to the file the disk was read from (disk_files.h,
// file_identity.h). When that file is no longer it (another program changed
// or replaced it, the path leads elsewhere, it was made read-only), it is
// left alone and the changes go to an unsaved copy at once: said over the
// picture and in the log, listed in unsavedDisks() at quit, and the program
// ends with diskNotSavedStatus. The disk stays in its drive (a disk that was
// to replace it is not put in this time) and its later write-backs go to the
// copy, until another disk goes in. A file deleted meanwhile is written
// again, and the user is told (also in writtenAgain(), which zuno-batch
// prints on standard error at its end).
//
// The dialogs: F1/F2 choose a disk in the desktop's file dialog (starting
// from the drive's last disk, else DSK/, else the working directory; a file
// that cannot be loaded offers Retry and Cancel); F9 (Shift+F9) asks for a
// new file name in the save dialog and puts a blank disk made there into
// drive A (B). What the shelf has to say goes to its `say` function (the
// frame loop shows it over the picture).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frontend/media/disk_files.h"

class Cpc;
class Host;

class DiskShelf {
public:
  static constexpr uint32_t writeBackDelayTicks = 100;  // 2 s of real time

  // Where messages go (over the picture); none by default.
  void setSay(std::function<void(const std::string&)> function) { say = std::move(function); }
  // The window program writes changed disks back after the motor stops.
  void setWriteBackAfterMotorStop(bool on) { afterMotorStop = on; }

  // Puts a DSK file into drive 0 or 1 and says so, after writing the disk
  // there back when the CPC changed it. False with the cause: the drive is
  // then empty, or still holds its changed disk when that could not be
  // written back.
  bool insertDisk(Cpc& cpc, int drive, const char* path, std::string& cause);
  // Makes a blank DATA disk at path (never over anything that exists) and
  // puts it into drive 0 or 1, once the disk there has been written back;
  // says so. False with the cause, nothing made or changed.
  bool insertBlankDisk(Cpc& cpc, int drive, const std::string& path, std::string& cause);

  // The dialogs of F1/F2 and F9, on the host's desktop. machineForDisk is asked once a disk was
  // chosen, before it goes in: it gives the machine to put it into (a 464
  // may need its disk interface first, which brings a new machine), or null
  // to drop the choice.
  void chooseDisk(Host& host, Cpc& cpc, int drive, const std::function<Cpc*()>& machineForDisk);
  void chooseBlankDisk(Host& host, Cpc& cpc, int drive);

  // What writing a disk back did.
  enum class WriteBack {
    saved,     // nothing to write, or written to its file (or its unsaved copy)
    diverted,  // its file is no longer the one read: the changes went to an unsaved copy now
    failed,    // not written, the changes kept
  };
  // Writes the disk in drive 0 or 1 back when it has changed. A file written
  // again and a change diverted to an unsaved copy are said and logged here;
  // a failure is not (its callers report it), message says why.
  WriteBack writeBackDisk(Cpc& cpc, int drive, std::string& message);
  // Before the disk in the drive makes way for another: true when it may
  // leave; else the failure is reported and cause says why.
  bool writeBackBeforeReplacing(Cpc& cpc, int drive, std::string& cause);
  // The drive's write-protect switch (DiskDrive::protectSwitch) turned on
  // or off; message says what the drive is now. Before it goes on, changes
  // the CPC made to the disk in the drive go back to its file, so that a
  // protected disk holds nothing unsaved: when they cannot be written the
  // switch stays off (false, message says why).
  bool setProtection(Cpc& cpc, int drive, bool on, std::string& message);

  // Once per tick (tick: the tick count now): the write-back after the motor stopped.
  void afterTick(Cpc& cpc, uint32_t tick);
  // At quit: every changed disk written back, or else to its unsaved copy;
  // each disk that missed its own file is logged and described in
  // unsavedDisks(). False when there was one.
  bool writeBackAtQuit(Cpc& cpc);
  // "disk A: cannot write ...; its changes were saved as ..."; also each
  // disk whose changes went to an unsaved copy during the run.
  const std::vector<std::string>& unsavedDisks() const { return unsaved; }
  // "disk A: d.dsk was missing (...), so it was written again": each disk
  // whose file was gone and was written again, during the run or at quit.
  const std::vector<std::string>& writtenAgain() const { return madeAgain; }
  // "the changes to the disk in drive A were written back to game.dsk":
  // each disk the quit wrote to its file (or to its unsaved copy, as that
  // says), for a program that must tell why it quit and what it kept.
  const std::vector<std::string>& writtenBackAtQuit() const { return writtenAtQuit; }

  // The folder the disk dialog was last left in, where it starts for a
  // drive that has had no disk (the program keeps it in its settings).
  std::string lastFolder;

private:
  void tell(const std::string& text) const {
    if (say) say(text);
  }

  // writeBackDisk, with where it wrote kept for writtenBackAtQuit.
  WriteBack writeBackKept(Cpc& cpc, int drive, std::string& message);

  std::function<void(const std::string&)> say;
  bool afterMotorStop = false;
  uint32_t motorLastOnTick = 0;           // the tick count when the motor was last seen running
  bool motorStopWriteBackFailed = false;  // not tried again until the motor has run
  // The file of the disk in each drive, for the disk that went in as the
  // drive's insertion number `insertion` (a disk put in by other means has
  // none known, and is not written back).
  struct Shelved {
    DiskFile file;
    uint32_t insertion = 0;
    bool known = false;
  };
  Shelved shelved[2];
  std::vector<std::string> diverted;  // reports of the disks whose changes went to an unsaved copy
  std::vector<std::string> unsaved;
  std::vector<std::string> madeAgain;
  std::vector<std::string> writtenAtQuit;
  std::string writtenTo;  // where the last write-back put the disk ("" when none was written)
};
