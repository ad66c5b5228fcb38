// zuno-batch's handling of long step lists: one run with 16,000 steps that
// emulate nothing (--frames 0), on blank firmware, so that the time is the
// runner's own: reading the command line, planning the steps (which of them
// draw) and dispatching them. The time must grow with the number of steps,
// not with its square; the second line shows it at four times the steps.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

double runSteps(const std::string& roms, int steps) {
  std::vector<std::string> args = {std::string(ZUNO_BUILD_DIR) + "/zuno-batch", "--roms", roms};
  for (int i = 0; i < steps; ++i) {
    args.emplace_back("--frames");
    args.emplace_back("0");
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "zuno-batch failed (status %d)\n", status);
    std::exit(1);
  }
  return wall;
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  const fs::path roms = fs::temp_directory_path() / ("zuno-bench-roms-" + std::to_string(getpid()));
  fs::create_directories(roms);
  std::ofstream(roms / "cpc6128.rom", std::ios::binary) << std::string(32768, '\0');
  std::ofstream(roms / "cpcados.rom", std::ios::binary) << std::string(16384, '\0');
  const double small = runSteps(roms.string(), 16000);
  const double large = runSteps(roms.string(), 64000);
  fs::remove_all(roms);
  std::printf("BENCH batch_16000_steps %.3f s\n", small);
  std::printf("BENCH batch_64000_steps %.3f s\n", large);
  return 0;
}
