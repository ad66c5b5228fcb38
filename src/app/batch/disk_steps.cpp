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
    if (!context.loop.fitDiskInterface(cause)) {
      std::fprintf(stderr, "zuno-batch: the DDI-1 disk interface cannot be fitted: %s\n", cause.c_str());
      return batchUsage;
    }
    std::printf("zuno-batch: the DDI-1 disk interface was fitted to the CPC 464, which was reset\n");
  }
  if (context.loop.insertDisk(drive, path, cause)) return batchOk;
  std::fprintf(stderr, "zuno-batch: drive %c: %s\n", 'A' + drive, diskProblem(path, cause).c_str());
  return batchUsage;
}

namespace {

// As F9 does, with the file named: a blank DATA disk made at path (never
// over an existing file) goes into the drive; a failure stops the run.
int blankInto(BatchContext& context, int drive, const char* path) {
  std::string cause;
  if (context.loop.insertBlankDisk(drive, path, cause)) return batchOk;
  std::fprintf(stderr, "zuno-batch: drive %c: %s\n", 'A' + drive, cause.c_str());
  return batchUsage;
}

int insertInto(BatchContext& context, int drive, const char* path) { return batchInsertDisk(context, drive, path); }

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
    {nullptr, false, nullptr, nullptr},
};
