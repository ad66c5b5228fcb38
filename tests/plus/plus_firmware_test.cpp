// A Plus machine's firmware: the system cartridge from the firmware folder,
// a game's cartridge named by the user (a CPR file or a ZIP archive of one),
// and the refusals, each one sentence naming the file and the cause.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/bytes.h"
#include "frontend/files/zip_archive.h"
#include "frontend/media/firmware.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A CPR file of the given pages (page number, its first byte; 16 KB each).
Bytes cartridgeFile(const std::vector<std::pair<int, uint8_t>>& pages) {
  Bytes body = {'A', 'M', 'S', '!'};
  for (const auto& [page, first] : pages) {
    const std::string id = "cb" + std::string(page < 10 ? "0" : "") + std::to_string(page);
    body.insert(body.end(), id.begin(), id.end());
    appendLe32(body, 16384);
    Bytes data(16384, 0);
    data[0] = first;
    body.insert(body.end(), data.begin(), data.end());
  }
  Bytes file = {'R', 'I', 'F', 'F'};
  appendLe32(file, static_cast<uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

std::string systemCartridgeFolder() {
  const std::string dir = firmwareDir();
  return !dir.empty() && std::filesystem::exists(dir + "/cpcplus.cpr") ? dir : "";
}

TEST(PlusFirmwareTest, The6128PlusAnd464PlusStartFromTheSystemCartridge) {
  const std::string dir = systemCartridgeFolder();
  if (dir.empty()) GTEST_SKIP() << "skipped: no cpcplus.cpr in the firmware folder (set ZUNO_ROMS)";
  for (CpcModel model : {CpcModel::cpc6128plus, CpcModel::cpc464plus}) {
    CpcConfig config;
    config.model = model;
    config.lowerRom.assign(16384, 0xAA);  // what a classic model left: a Plus has no ROM chips
    std::string error;
    ASSERT_TRUE(readFirmware(dir.c_str(), config, error)) << error;
    EXPECT_TRUE(config.lowerRom.empty());
    // Pages 0 (the operating system), 1 (BASIC) and 3 (AMSDOS): no cpcados.rom is read.
    for (int page : {0, 1, 3}) EXPECT_EQ(config.cartridge[page].size(), 16384u) << page;
  }
}

TEST(PlusFirmwareTest, AMissingOrBadSystemCartridgeIsRefusedWithTheFileAndTheCause) {
  struct Case {
    const char* name;
    Bytes bytes;  // empty: no file
    const char* cause;
  };
  Bytes cut = cartridgeFile({{0, 1}});
  cut.resize(cut.size() - 100);
  const Case cases[] = {
      {"missing", {}, "cannot be read: no such file"},
      {"not a cartridge", Bytes(200, 'x'), "cannot be used: it is not a CPC Plus cartridge"},
      {"cut short", cut, "cannot be used: chunk 'cb00' is cut short"},
      {"no page 0", cartridgeFile({{1, 1}}), "cannot be used: it holds no page 0"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (!c.bytes.empty()) dir.write("cpcplus.cpr", c.bytes);
    CpcConfig config;
    config.model = CpcModel::cpc6128plus;
    std::string error;
    EXPECT_FALSE(readFirmware(dir.path.c_str(), config, error)) << c.name;
    EXPECT_EQ(error.find("the firmware file cpcplus.cpr in the folder " + dir.path + " " + c.cause), 0u)
        << c.name << ": " << error;
    EXPECT_NE(error.find("--roms DIR"), std::string::npos) << error;
    EXPECT_TRUE(config.cartridge[0].empty()) << c.name;
  }
  // The GX4000 has no system cartridge to fall back on.
  TempDir dir;
  dir.write("cpcplus.cpr", cartridgeFile({{0, 1}}));
  CpcConfig config;
  config.model = CpcModel::gx4000;
  std::string error;
  EXPECT_FALSE(readFirmware(dir.path.c_str(), config, error));
  EXPECT_NE(error.find("the GX4000 has no firmware of its own"), std::string::npos) << error;
  EXPECT_NE(error.find("--cart FILE"), std::string::npos) << error;
}

TEST(PlusFirmwareTest, AGamesCartridgeReplacesTheSystemCartridge) {
  TempDir dir;  // no cpcplus.cpr: a cartridge named needs none
  dir.write("game.cpr", cartridgeFile({{0, 0x11}, {2, 0x22}}));
  Bytes zip;
  std::string cause;
  ASSERT_TRUE(Zip::newArchive("GAMES/GAME.CPR", cartridgeFile({{0, 0x33}}), zip, cause)) << cause;
  dir.write("game.zip", zip);
  struct Case {
    std::string file;
    uint8_t page0;
  };
  for (const Case& c : {Case{"game.cpr", 0x11}, Case{"game.zip", 0x33}}) {
    CpcConfig config;
    config.model = CpcModel::gx4000;
    std::string error;
    ASSERT_TRUE(readCartridge(dir.file(c.file), config, error)) << error;
    ASSERT_TRUE(readFirmware(dir.path.c_str(), config, error)) << error;
    ASSERT_EQ(config.cartridge[0].size(), 16384u);
    EXPECT_EQ(config.cartridge[0][0], c.page0) << c.file;
    EXPECT_TRUE(isCartridgeFile(dir.file(c.file))) << c.file;
  }
  // A cartridge that cannot be loaded: one sentence with the file and the
  // cause, and the configuration untouched.
  dir.write("twice.cpr", cartridgeFile({{0, 1}, {0, 2}}));
  Bytes diskZip;
  ASSERT_TRUE(Zip::newArchive("GAME.DSK", Bytes(300, 0), diskZip, cause)) << cause;
  dir.write("disk.zip", diskZip);
  const std::pair<std::string, std::string> refused[] = {
      {"missing.cpr", "cannot be loaded: no such file"},
      {"twice.cpr", "cannot be loaded: page 0 is in the file twice"},
      {"disk.zip", "cannot be loaded: the archive holds no cartridge"},
  };
  for (const auto& [file, said] : refused) {
    CpcConfig config;
    config.model = CpcModel::cpc6128plus;
    std::string error;
    EXPECT_FALSE(readCartridge(dir.file(file), config, error)) << file;
    EXPECT_EQ(error, dir.file(file) + " " + said) << file;
    EXPECT_TRUE(config.cartridge[0].empty()) << file;
  }
  EXPECT_FALSE(isCartridgeFile(dir.file("disk.zip")));
}

}  // namespace
