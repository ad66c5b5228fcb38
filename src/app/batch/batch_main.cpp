#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/batch/batch.h"
#include "frontend/log.h"

namespace {

const BatchStep* const stepTables[] = {machineSteps, videoSteps, keyboardSteps, diskSteps};

const BatchStep* findStep(const char* name) {
  for (const BatchStep* table : stepTables)
    for (const BatchStep* step = table; step->name; ++step)
      if (std::strcmp(step->name, name) == 0) return step;
  return nullptr;
}

int usage(const char* problem) {
  std::fprintf(stderr, "zuno-batch: %s\n", problem);
  std::fprintf(stderr,
               "usage: zuno-batch [--roms DIR] [--disk-a FILE] [--disk-b FILE] [--log FILE] [--crtc 0|1] STEP...\n"
               "steps:\n");
  for (const BatchStep* table : stepTables)
    for (const BatchStep* step = table; step->name; ++step)
      std::fprintf(stderr, "  %s %s\n", step->name, step->help);
  return batchUsage;
}

}  // namespace

int main(int argc, char** argv) {
  std::string romDir;
  std::string disks[2];
  std::string logPath;
  int crtcType = 0;
  std::vector<std::pair<std::string, std::string>> steps;

  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--roms" || arg == "--disk-a" || arg == "--disk-b" || arg == "--log") {
      if (i + 1 >= argc) return usage((arg + " needs a value").c_str());
      const char* v = argv[++i];
      if (arg == "--roms") romDir = v;
      else if (arg == "--disk-a") disks[0] = v;
      else if (arg == "--disk-b") disks[1] = v;
      else logPath = v;
      continue;
    }
    if (arg == "--crtc") {
      const std::string v = i + 1 < argc ? argv[++i] : "";
      if (v != "0" && v != "1") return usage("--crtc takes the CRTC type, 0 or 1");
      crtcType = v[0] - '0';
      continue;
    }
    if (arg == "--help" || arg == "-h") return usage("runs the CPC 6128 without a window");
    const BatchStep* step = findStep(arg.c_str());
    if (!step) return usage(("unknown step " + arg).c_str());
    if (step->takesArgument) {
      if (i + 1 >= argc) return usage((arg + " needs a value").c_str());
      steps.emplace_back(arg, argv[++i]);
    } else {
      steps.emplace_back(arg, "");
    }
  }
  if (steps.empty()) return usage("no steps given");

  if (romDir.empty()) {
    const char* env = std::getenv("ZUNO_ROMS");
    romDir = env && *env ? env : "ROM";
  }

  static BatchContext context;
  setHost(&context.host);
  if (!logPath.empty()) Log::open(logPath.c_str());

  const std::unique_ptr<Trace> trace = traceFromEnvironment();
  FrameLoop& loop = context.loop;
  loop.crtcType = crtcType;
  loop.startUp(romDir.c_str(), trace.get());
  for (int d = 0; d < 2; ++d)
    if (!disks[d].empty() && !loop.cpc().drives[d].insert(disks[d].c_str())) {
      std::fprintf(stderr, "zuno-batch: %s is not a disk image\n", disks[d].c_str());
      return batchUsage;
    }

  loop.start();
  context.startSeconds = batchClock();
  int status = batchOk;
  for (std::size_t s = 0; s < steps.size() && status == batchOk && !context.quit; ++s) {
    context.remaining.assign(steps.begin() + static_cast<long>(s) + 1, steps.end());
    status = findStep(steps[s].first.c_str())->run(context, steps[s].second.c_str());
  }

  loop.ticksAtQuit = tickCount;
  loop.shutdown();
  Log::close();
  return status;
}
