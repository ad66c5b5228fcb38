// ZUNO on the desktop: the tree `make install` lays out, installed here from
// the build into a temporary DESTDIR; the programs as installed; the shared
// MIME database telling ZUNO's files by their first bytes; the desktop entry.
// Tools a machine may lack (gio, update-mime-database, desktop-file-validate,
// man) make their test say "skipped" (scripts/install-deps.sh installs them).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// The tool's path on $PATH, or "".
std::string findTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = folder + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

#define REQUIRE_TOOL(variable, name)                                                                    \
  const std::string variable = findTool(name);                                                          \
  do {                                                                                                  \
    if (variable.empty()) GTEST_SKIP() << "skipped: " name " is missing (scripts/install-deps.sh installs it)"; \
  } while (0)

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Installs the build, prefix /usr, under the folder given as DESTDIR.
CommandResult installInto(const std::string& destdir) {
  return runProgram({ZUNO_CMAKE, "-E", "env", "DESTDIR=" + destdir, ZUNO_CMAKE, "--install", ZUNO_BUILD_DIR,
                     "--prefix", "/usr"});
}

// The files of a tree, as paths relative to its root.
std::set<std::string> filesUnder(const std::string& root) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).string());
  return files;
}

// "a/{x,y}/b" gives "a/x/b" and "a/y/b".
std::vector<std::string> expandBraces(const std::string& text) {
  const std::size_t open = text.find('{'), close = text.find('}', open);
  if (open == std::string::npos || close == std::string::npos) return {text};
  std::vector<std::string> out;
  std::stringstream choices(text.substr(open + 1, close - open - 1));
  for (std::string choice; std::getline(choices, choice, ',');)
    for (const std::string& rest : expandBraces(text.substr(close + 1)))
      out.push_back(text.substr(0, open) + choice + rest);
  return out;
}

// The files the README's "Installing" section lists under the prefix: every
// `bin/...` and `share/...` in its table.
std::set<std::string> filesTheReadmeLists() {
  const std::string readme = readFile(std::string(ZUNO_SOURCE_DIR) + "/README.md");
  const std::size_t start = readme.find("\n## Installing\n");
  if (start == std::string::npos) return {};
  const std::size_t end = readme.find("\n## ", start + 1);
  const std::string section = readme.substr(start, end - start);
  std::set<std::string> files;
  std::istringstream lines(section);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("| `", 0) != 0) continue;
    for (std::size_t at = line.find('`'); at != std::string::npos; at = line.find('`', at)) {
      const std::size_t stop = line.find('`', at + 1);
      if (stop == std::string::npos) break;
      const std::string word = line.substr(at + 1, stop - at - 1);
      if (word.rfind("bin/", 0) == 0 || word.rfind("share/", 0) == 0)
        for (const std::string& file : expandBraces(word)) files.insert(file);
      at = stop + 1;
    }
  }
  return files;
}

std::string joined(const std::set<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += "  " + item + "\n";
  return out;
}

TEST(DesktopInstall, TheTreeIsWhatTheReadmeSaysAndItsProgramsRun) {
  if (!ZUNO_HAVE_RSVG) GTEST_SKIP() << "skipped: rsvg-convert was missing at configure time, so no PNG icons";
  TempDir stage;
  const CommandResult install = installInto(stage.path);
  ASSERT_EQ(install.status, 0) << install.out << install.err;

  // Everything under DESTDIR is under the prefix, and is what the README lists.
  ASSERT_TRUE(fs::is_directory(stage.file("usr"))) << "DESTDIR not honoured";
  EXPECT_EQ(filesUnder(stage.path).size(), filesUnder(stage.file("usr")).size()) << "files outside the prefix";
  const std::set<std::string> installed = filesUnder(stage.file("usr"));
  const std::set<std::string> listed = filesTheReadmeLists();
  ASSERT_FALSE(listed.empty()) << "README.md has no Installing section with a table of files";
  EXPECT_EQ(installed, listed) << "installed:\n" << joined(installed) << "the README lists:\n" << joined(listed);

  // The programs as installed: executable, and they say what they are.
  struct Case {
    const char* program;
    const char* argument;
    std::string expected;  // the start of standard output
  };
  const Case cases[] = {
      {"zuno", "--version", std::string("zuno ") + ZUNO_VERSION + "\n"},
      {"zuno-batch", "--version", std::string("zuno-batch ") + ZUNO_VERSION + "\n"},
      {"zuno", "--help", "ZUNO - the CPC emulator\nusage: zuno "},
      {"zuno-batch", "--help", "usage: zuno-batch "},
  };
  for (const Case& c : cases) {
    const CommandResult r = runProgram({stage.file("usr/bin/") + c.program, c.argument}, stage.path);
    EXPECT_EQ(r.status, 0) << c.program << " " << c.argument << "\n" << r.err;
    EXPECT_EQ(r.out.rfind(c.expected, 0), 0u) << c.program << " " << c.argument << " printed:\n" << r.out;
    if (std::string(c.argument) == "--version") {
      EXPECT_EQ(r.out, c.expected) << "--version prints one line only";
    } else {
      EXPECT_NE(r.out.find("--version"), std::string::npos) << c.program << " --help does not list --version";
    }
  }
}

// The manual pages as installed render without a warning from groff, and
// name the version the programs print.
TEST(DesktopInstall, ManualPagesRenderCleanly) {
  REQUIRE_TOOL(man, "man");
  TempDir stage;
  ASSERT_EQ(installInto(stage.path).status, 0);
  for (const char* page : {"zuno.1.gz", "zuno-batch.1.gz"}) {
    const std::string path = stage.file("usr/share/man/man1/") + page;
    const CommandResult r =
        runProgram({"/usr/bin/env", "MANWIDTH=80", man, "--warnings", "-E", "UTF-8", "-l", "-Tutf8", path});
    EXPECT_EQ(r.status, 0) << page << "\n" << r.err;
    EXPECT_EQ(r.err, "") << page;
    EXPECT_NE(r.out.find(std::string("zuno ") + ZUNO_VERSION), std::string::npos) << page << " lacks the version";
    EXPECT_EQ(r.out.find('@'), std::string::npos) << page << " has an unfilled @VARIABLE@";
  }
}

// The MIME types the desktop entry claims are exactly those zuno.xml
// defines, and desktop-file-validate finds nothing wrong with the entry.
TEST(DesktopInstall, TheDesktopEntryIsValidAndClaimsZunosTypes) {
  TempDir stage;
  ASSERT_EQ(installInto(stage.path).status, 0);
  const std::string entry = readFile(stage.file("usr/share/applications/zuno.desktop"));
  const std::string xml = readFile(stage.file("usr/share/mime/packages/zuno.xml"));

  std::set<std::string> defined;
  for (std::size_t at = xml.find("<mime-type type=\""); at != std::string::npos;
       at = xml.find("<mime-type type=\"", at + 1)) {
    const std::size_t from = at + 17;
    defined.insert(xml.substr(from, xml.find('"', from) - from));
  }
  std::set<std::string> claimed;
  const std::size_t line = entry.find("\nMimeType=");
  ASSERT_NE(line, std::string::npos) << "no MimeType= line";
  std::stringstream types(entry.substr(line + 10, entry.find('\n', line + 1) - line - 10));
  for (std::string type; std::getline(types, type, ';');)
    if (!type.empty()) claimed.insert(type);
  EXPECT_EQ(defined.size(), 5u) << joined(defined);
  EXPECT_EQ(claimed, defined) << "claimed:\n" << joined(claimed) << "defined:\n" << joined(defined);
  EXPECT_NE(entry.find("\nCategories=Game;Emulator;\n"), std::string::npos);
  EXPECT_NE(entry.find("\nExec=zuno %F\n"), std::string::npos);

  REQUIRE_TOOL(validate, "desktop-file-validate");
  const CommandResult r = runProgram({validate, stage.file("usr/share/applications/zuno.desktop")});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out + r.err, "") << "desktop-file-validate has remarks";
}

std::vector<uint8_t> bytesOf(const std::string& text, std::size_t size = 0) {
  std::vector<uint8_t> out(text.begin(), text.end());
  if (out.size() < size) out.resize(size, 0);
  return out;
}

// A small cartridge: RIFF, its size, "AMS!", one "cb00" page chunk.
std::vector<uint8_t> smallCartridge() {
  std::vector<uint8_t> page(16384, 0xC9);
  std::vector<uint8_t> out = bytesOf("RIFF");
  const uint32_t formSize = 4 + 8 + static_cast<uint32_t>(page.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(formSize >> (8 * i)));
  for (char c : std::string("AMS!cb00")) out.push_back(static_cast<uint8_t>(c));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(page.size() >> (8 * i)));
  out.insert(out.end(), page.begin(), page.end());
  return out;
}

// With a MIME database of the freedesktop types and zuno.xml, files named
// with no extension the database knows are told apart by their first bytes;
// files whose bytes say nothing are known by their extension.
TEST(DesktopMime, FilesAreKnownByTheirBytesWhateverTheirNames) {
  REQUIRE_TOOL(update, "update-mime-database");
  REQUIRE_TOOL(gio, "gio");
  const std::string freedesktop = "/usr/share/mime/packages/freedesktop.org.xml";
  if (::access(freedesktop.c_str(), R_OK) != 0) GTEST_SKIP() << "skipped: " << freedesktop << " is missing";

  TempDir data;
  fs::create_directories(data.file("mime/packages"));
  fs::copy_file(freedesktop, data.file("mime/packages/freedesktop.org.xml"));
  fs::copy_file(std::string(ZUNO_SOURCE_DIR) + "/desktop/zuno.xml", data.file("mime/packages/zuno.xml"));
  const CommandResult built = runProgram({update, data.file("mime")});
  ASSERT_EQ(built.status, 0) << built.err;

  TempDir files;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string shared;  // or a file of the shared disks, copied
    const char* type;
  };
  const std::string disks = sharedDisksDir();
  std::vector<Case> cases = {
      {"cartridge.data", smallCartridge(), "", "application/x-amstrad-cpc-cartridge"},
      {"tape.data", bytesOf(std::string("ZXTape!\x1a\x01\x14\x10\x00", 12), 64), "", "application/x-amstrad-cpc-tape"},
      {"recording.data", bytesOf("Compressed Square Wave\x1a\x02\x00", 64), "", "application/x-csw-tape"},
      {"machine.data", bytesOf("MV - SNA", 256), "", "application/x-amstrad-cpc-snapshot"},
      // A standard DSK made here, for machines without the shared disks.
      {"made.data", bytesOf("MV - CPCEMU Disk-File\r\nDisk-Info\r\n", 256), "", "application/x-amstrad-cpc-disk"},
      // RIFF that is not a cartridge stays what it is.
      {"sound.data", bytesOf(std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16), 64), "", "audio/x-wav"},
      // Bytes that say nothing: the extension tells.
      {"GAME.CDT", bytesOf("hello"), "", "application/x-amstrad-cpc-tape"},
      {"game.dsk", bytesOf("hello"), "", "application/x-amstrad-cpc-disk"},
      {"game.cpr", bytesOf("hello"), "", "application/x-amstrad-cpc-cartridge"},
  };
  if (!disks.empty()) {
    cases.push_back({"boulderdash.data", {}, disks + "/boulderdash.dsk", "application/x-amstrad-cpc-disk"});
    cases.push_back({"dtc", {}, disks + "/dtc.dsk", "application/x-amstrad-cpc-disk"});
  }
  for (const Case& c : cases) {
    if (c.shared.empty()) files.write(c.name, c.bytes);
    else fs::copy_file(c.shared, files.file(c.name));
    const CommandResult r =
        runProgram({"/usr/bin/env", "XDG_DATA_DIRS=" + data.path, "XDG_DATA_HOME=" + data.file("none"), gio, "info",
                    "-a", "standard::content-type", files.file(c.name)});
    ASSERT_EQ(r.status, 0) << c.name << "\n" << r.err;
    EXPECT_NE(r.out.find(std::string("standard::content-type: ") + c.type + "\n"), std::string::npos)
        << c.name << " should be " << c.type << "; gio says:\n" << r.out;
  }
  if (disks.empty()) GTEST_SKIP() << "skipped in part: the shared disks were not found (set ZUNO_ROMS)";
}

}  // namespace
