/*
 * Finds the firmware and disk folders, gives a test its scratch directory and runs the built
 * programs with their output caught in files. runProgram is startProgram followed by a wait: both
 * output files live in a TempDir of its own, which goes once they have been read back.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

std::string firmwareDir() {
  const char* env = std::getenv("ZUNO_ROMS");
  if (!env || !*env) return "";
  // Absolute, so that the path still holds for a child or a link in another working directory.
  fs::path dir = fs::absolute(env);
  if (!fs::exists(dir / "cpc6128.rom")) return "";
  return dir.string();
}

std::string sharedDisksDir() {
  std::string roms = firmwareDir();
  if (roms.empty()) return "";
  fs::path disks = fs::path(roms).parent_path() / "disks";
  return fs::exists(disks) ? disks.string() : "";
}

TempDir::TempDir() {
  std::string templ = (fs::temp_directory_path() / "zuno-test-XXXXXX").string();
  std::vector<char> buffer(templ.begin(), templ.end());
  // mkdtemp replaces the six X in place, so it needs a writable, null-terminated copy.
  buffer.push_back('\0');
  path = mkdtemp(buffer.data());
}

TempDir::~TempDir() {
  // With an error code remove_all does not throw for file errors, which a destructor must not let
  // out.
  std::error_code ec;
  fs::remove_all(path, ec);
}

void TempDir::write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  std::ofstream out(file(name), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void TempDir::writeBlankFirmware() const {
  write("cpc6128.rom", std::vector<uint8_t>(32768, 0));
  write("cpcados.rom", std::vector<uint8_t>(16384, 0));
}

namespace {
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

pid_t startProgram(const std::vector<std::string>& args, const std::string& outPath, const std::string& errPath,
                   const std::string& workDir) {
  pid_t pid = fork();
  if (pid == 0) {
    // Done before the files are opened, so relative output paths and a relative program path count
    // from workDir.
    if (chdir(workDir.c_str()) != 0) _exit(127);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only if execv fails; _exit skips the exit handlers and stream buffers copied from
    // the test process.
    _exit(127);
  }
  return pid;
}

CommandResult runProgram(const std::vector<std::string>& args, const std::string& workDir) {
  TempDir capture;
  std::string outPath = capture.file("out"), errPath = capture.file("err");
  const pid_t pid = startProgram(args, outPath, errPath, workDir);
  CommandResult result;
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  result.out = slurp(outPath);
  result.err = slurp(errPath);
  return result;
}

std::string batchProgram() { return std::string(ZUNO_BUILD_DIR) + "/zuno-batch"; }
std::string zunoProgram() { return std::string(ZUNO_BUILD_DIR) + "/zuno"; }
