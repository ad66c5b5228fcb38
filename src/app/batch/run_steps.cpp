// zuno-batch auto-run step:
//
//   --run FILE   puts FILE in as a user who wants it to start would: a DSK
//                image into drive A (as --insert-a does), a tape into the
//                deck with PLAY pressed (as --tape and --tape-play do), a ZIP
//                archive's first disk image (else its first tape); then
//                types the command that starts its program (auto-run rule:
//                frontend/media/autorun.h), each part once the firmware shows
//                it is ready ("Ready", "Press PLAY then any key"), and
//                emulates until all is typed. Fails (status 1) when the
//                firmware is not ready within 3000 frames.
#include <cstdio>
#include <string>

#include "app/batch/batch.h"
#include "frontend/media/autorun.h"
#include "frontend/files/zip_archive.h"
#include "frontend/media/disk_files.h"

namespace {

constexpr uint32_t readyFrameLimit = 3000;

int runStep(BatchContext& context, const char* argument) {
  std::vector<uint8_t> bytes;
  std::string cause;
  Autorun autorun;
  // An archive's first disk image, else its first tape.
  Zip::Image image;
  const bool zipped = Zip::isZipFile(argument);
  if (zipped && !Zip::readImageFile(argument, Zip::Kind::other, image, cause)) {
    std::fprintf(stderr, "zuno-batch: --run: %s\n", cause.c_str());
    return batchUsage;
  }
  if (zipped ? image.kind == Zip::Kind::disk : readDiskBytes(argument, bytes, cause)) {
    const int status = batchInsertDisk(context, 0, argument);
    if (status != batchOk) return status;
    autorun = autorunForDisk(context.loop.cpc().drives[0].image, zipped ? image.member : std::string(argument));
  } else {
    const int status = batchInsertTape(context, argument, true);
    if (status != batchOk) return status;
    autorun = autorunForTape(hasDiskOperatingSystem(context.loop.cpc()));
  }
  std::printf("zuno-batch: --run: %s\n", autorun.message.c_str());
  std::fflush(stdout);
  if (autorun.steps.empty()) return batchFailed;
  AutorunTyper typer;
  typer.start(std::move(autorun));
  while (typer.busy() || context.typist().pending() > 0) {
    if (context.quit) return batchOk;
    typer.frame(context.loop.cpc(), context.loop.renderer().mode, context.typist());
    if (typer.waited() > readyFrameLimit) {
      std::fprintf(stderr, "zuno-batch: --run: the CPC was not ready to be typed into within %u frames\n",
                   readyFrameLimit);
      return batchFailed;
    }
    if (context.typist().pending() > 0) {
      if (!batchTypeAll(context, "--run")) return context.quit ? batchOk : batchFailed;
    } else if (typer.busy() && !batchFrame(context, false)) {
      context.quit = true;
    }
  }
  return batchOk;
}

}  // namespace

const BatchStep runSteps[] = {
    {"--run", true,
     "FILE: insert a disk (drive A), a tape (PLAY pressed) or a ZIP archive's image and type the command that starts "
     "its program",
     runStep},
    {nullptr, false, nullptr, nullptr},
};
