#include <cstdio>
#include <string>

#include "app/batch/batch.h"
#include "frontend/media/disk_files.h"

namespace {

int insertInto(BatchContext& context, int drive, const char* path);

// As the F1/F2 dialog does: the disk goes in between frames, and a file that
// cannot be loaded leaves the drive empty and stops the run with its cause.
// The disk it replaces is written back first when the CPC changed it; one
// that cannot be written back stays in and stops the run. A 464 without a
// disk interface gets the DDI-1 and is reset first, as the window does when
// the user agrees.
}  // namespace

int batchInsertDisk(BatchContext& context, int drive, const char* path) {
  std::string cause;
  if (!context.loop.cpc().diskInterface) {
    if (!context.loop.session().fitDiskInterface(cause)) {
      std::fprintf(stderr, "zuno-batch: the DDI-1 disk interface cannot be fitted: %s\n", cause.c_str());
      return batchUsage;
    }
    std::printf("zuno-batch: the DDI-1 disk interface was fitted to the %s, which was reset\n",
                modelTraits(context.loop.cpc().model).name);
  }
  if (context.loop.session().insertDisk(drive, path, cause)) {
    const std::string cut = diskShortNote(context.loop.cpc().drives[drive].image, path);
    if (!cut.empty()) std::fprintf(stderr, "zuno-batch: drive %c: %s\n", 'A' + drive, cut.c_str());
    return batchOk;
  }
  std::fprintf(stderr, "zuno-batch: drive %c: %s\n", 'A' + drive, diskProblem(path, cause).c_str());
  return batchUsage;
}

namespace {

// As F9 does, with the file named: a blank DATA disk made at path (never
// over an existing file) goes into the drive; a failure stops the run.
int blankInto(BatchContext& context, int drive, const char* path) {
  std::string cause;
  if (context.loop.session().disks().insertBlankDisk(context.loop.cpc(), drive, path, cause)) return batchOk;
  std::fprintf(stderr, "zuno-batch: drive %c: %s\n", 'A' + drive, cause.c_str());
  return batchUsage;
}

int insertInto(BatchContext& context, int drive, const char* path) { return batchInsertDisk(context, drive, path); }

// Emulates until the disk controller has rested for three seconds (no
// command, no seek: a program has done with the disk for now), then prints
// when the CPC last used it, in the run's emulated seconds, as --stats
// counts them.
constexpr uint64_t diskRest = 3000000;
constexpr int diskRestFrameLimit = 10000;

int untilDiskIdleStep(BatchContext& context, const char*) {
  const bool draw = batchPictureWanted(context);
  for (int frame = 0; frame <= diskRestFrameLimit && !context.quit; ++frame) {
    const Cpc& cpc = context.loop.cpc();
    const uint64_t last = cpc.fdc.lastAccess();
    if (!cpc.fdc.busy() && (last == Fdc::never || cpc.now() >= last + diskRest)) {
      const double ago = last == Fdc::never ? 0.0 : static_cast<double>(cpc.now() - last);
      const double at = last == Fdc::never ? 0.0 : (static_cast<double>(context.units) - ago) / 1e6;
      std::printf("disk_last_used_s=%.6f\n", at > 0 ? at : 0.0);
      std::fflush(stdout);
      return batchOk;
    }
    if (!batchFrame(context, draw)) context.quit = true;
  }
  if (batchStopSignal()) return batchOk;
  std::fprintf(stderr, "zuno-batch: the disk controller did not come to rest within %d frames\n", diskRestFrameLimit);
  return batchFailed;
}

// The drive's write-protect switch on, as Shift+F1 / Shift+F2 turn it (the
// disk's changes written back first; when they cannot be, the run stops).
int protectInto(BatchContext& context, int drive) {
  std::string message;
  if (context.loop.session().disks().setProtection(context.loop.cpc(), drive, true, message)) return batchOk;
  std::fprintf(stderr, "zuno-batch: %s\n", message.c_str());
  return batchUsage;
}

int protectAStep(BatchContext& context, const char*) { return protectInto(context, 0); }
int protectBStep(BatchContext& context, const char*) { return protectInto(context, 1); }

int insertAStep(BatchContext& context, const char* argument) { return insertInto(context, 0, argument); }
int insertBStep(BatchContext& context, const char* argument) { return insertInto(context, 1, argument); }
int blankAStep(BatchContext& context, const char* argument) { return blankInto(context, 0, argument); }
int blankBStep(BatchContext& context, const char* argument) { return blankInto(context, 1, argument); }

}  // namespace

const BatchStep diskSteps[] = {
    {"--insert-a", true, "FILE: insert a DSK file (or a ZIP archive's first disk image) into drive A now", insertAStep},
    {"--insert-b", true, "FILE: insert a DSK file (or a ZIP archive's first disk image) into drive B now", insertBStep},
    {"--blank-a", true, "FILE: make a blank DATA disk at FILE (never over a file) and insert it into drive A",
     blankAStep},
    {"--blank-b", true, "FILE: make a blank DATA disk at FILE (never over a file) and insert it into drive B",
     blankBStep},
    {"--protect-a", false, ": turn drive A's write-protect switch on (the CPC can no longer change its disks)",
     protectAStep},
    {"--protect-b", false, ": turn drive B's write-protect switch on", protectBStep},
    {"--until-disk-idle", false,
     ": emulate until the disk controller has rested for 3 s, then print when it was last used (emulated seconds; "
     "fails after 10000 frames)",
     untilDiskIdleStep},
    {nullptr, false, nullptr, nullptr},
};
