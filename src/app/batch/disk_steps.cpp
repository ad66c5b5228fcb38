#include <cstdio>
#include <string>

#include "app/batch/batch.h"
#include "frontend/disk_insert.h"

namespace {

// As the F1/F2 dialog does: the disk goes in between frames, and a file that
// cannot be loaded leaves the drive empty and stops the run with its cause.
int insertInto(BatchContext& context, int drive, const char* path) {
  std::string cause;
  if (context.loop.insertDisk(drive, path, cause)) return batchOk;
  std::fprintf(stderr, "zuno-batch: drive %c: %s\n", 'A' + drive, diskProblem(path, cause).c_str());
  return batchUsage;
}

int insertAStep(BatchContext& context, const char* argument) { return insertInto(context, 0, argument); }
int insertBStep(BatchContext& context, const char* argument) { return insertInto(context, 1, argument); }

}  // namespace

const BatchStep diskSteps[] = {
  {"--insert-a", true, "FILE: insert a DSK file into drive A now", insertAStep},
  {"--insert-b", true, "FILE: insert a DSK file into drive B now", insertBStep},
  {nullptr, false, nullptr, nullptr},
};
