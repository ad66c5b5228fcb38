// zuno-batch snapshot steps:
//
//   --save-sna FILE   writes the machine as it stands now as an SNA file
//   --load-sna FILE   replaces the machine by the one in an SNA file; the
//                     disks stay in their drives
//
// Either fails with the file and the cause (exit status 2); a snapshot that
// cannot be loaded leaves the machine as it was.
#include <cstdio>
#include <string>

#include "app/batch/batch.h"
#include "frontend/media/snapshots.h"

namespace {

int saveStep(BatchContext& context, const char* argument) {
  std::string error;
  if (saveSnapshotFile(context.loop.cpc(), argument, error)) return batchOk;
  std::fprintf(stderr, "zuno-batch: %s\n", error.c_str());
  return batchUsage;
}

int loadStep(BatchContext& context, const char* argument) {
  std::string message;
  const bool loaded = context.loop.session().loadSnapshot(argument, message);
  std::fprintf(stderr, "zuno-batch: %s\n", message.c_str());
  return loaded ? batchOk : batchUsage;
}

}  // namespace

const BatchStep snapshotSteps[] = {
    {"--save-sna", true, "FILE: write the machine as it stands as an SNA snapshot", saveStep},
    {"--load-sna", true, "FILE: load an SNA snapshot (the disks stay in their drives)", loadStep},
    {nullptr, false, nullptr, nullptr},
};
