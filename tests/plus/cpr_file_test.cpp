// The CPR cartridge reader: files made here, chunk by chunk, good and bad,
// and the system cartridge of the shared firmware.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/bytes.h"
#include "formats/cpr/cpr_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The length field holds the body's size alone, without the 8 header bytes. No pad byte is added
// after an odd body, so a caller that wants one appends it. The id must have at least four
// characters, as exactly four are copied.
Bytes chunk(const char* id, const Bytes& body) {
  Bytes out(id, id + 4);
  appendLe32(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// A RIFF "AMS!" file of the chunks; formLength, when given, replaces the true one.
Bytes cpr(const std::vector<Bytes>& chunks, long formLength = -1) {
  // The form length counts the "AMS!" tag and the chunks but not the 8 bytes before them. One full
  // page makes a chunk of 8+16384=16392 bytes, a form length of 16396 and a file of 16404. With no
  // chunks the length is 4.
  Bytes body;
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  Bytes out = {'R', 'I', 'F', 'F'};
  appendLe32(out, static_cast<uint32_t>(formLength >= 0 ? formLength : static_cast<long>(body.size() + 4)));
  for (char c : std::string("AMS!")) out.push_back(static_cast<uint8_t>(c));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes page(uint8_t fill, std::size_t size = CprFile::pageSize) { return Bytes(size, fill); }

TEST(CprFile, GoodFilesGiveTheirPages) {
  struct Case {
    const char* what;
    Bytes file;
    int pages;
    // How many remarks the reader makes about a file it still accepts.
    std::size_t notes;
  };
  // The pad byte is not counted in the chunk's length of 101. The cb01 chunk that follows it in
  // the case below is found only if the reader steps over it.
  Bytes odd = chunk("cb00", page(0x11, 101));
  odd.push_back(0);  // the pad byte after an odd length
  const Bytes whole = cpr({chunk("fmt ", {}), chunk("cb00", page(0x11)), chunk("cb01", page(0x22))});
  // The extra bytes are added after the form length was worked out, so they lie outside the form.
  Bytes trailing = whole;
  trailing.insert(trailing.end(), {'J', 'U', 'N', 'K'});
  // The form length of 12 covers the tag (4) and the header of cb00 (8), so the form ends where
  // page 0's bytes begin. Page 0 is still taken, as its bytes are in the file, but cb01 starts
  // beyond the form and is not read.
  const Case cases[] = {
      {"two pages after a fmt chunk", whole, 2, 0},
      {"an unknown chunk between the pages",
       cpr({chunk("cb00", page(0x11)), chunk("xtra", {1, 2, 3, 4}), chunk("cb01", page(0x22))}), 2, 0},
      {"an odd page length and its pad byte", cpr({odd, chunk("cb01", page(0x22))}), 2, 0},
      {"a form length past the file's end", cpr({chunk("cb00", page(0x11))}, 100000), 1, 1},
      {"bytes after the form", trailing, 2, 0},
      {"a page with a gap before it", cpr({chunk("cb00", page(0x11)), chunk("cb31", page(0x33))}), 2, 0},
      {"a page reaching past the form's end", cpr({chunk("cb00", page(0x11)), chunk("cb01", page(0x22))}, 12), 1, 0},
  };
  for (const Case& c : cases) {
    CprFile file;
    const CprResult result = parseCpr(c.file.data(), c.file.size(), file);
    ASSERT_TRUE(result.ok) << c.what << ": " << result.error;
    // Filled pages are counted, not the highest number: cb00 and cb31 make 2.
    EXPECT_EQ(file.pageCount(), c.pages) << c.what;
    EXPECT_EQ(result.notes.size(), c.notes) << c.what;
    ASSERT_EQ(file.pages[0].size(), CprFile::pageSize) << c.what;
    EXPECT_EQ(file.pages[0][0], 0x11) << c.what;
  }
}

TEST(CprFile, AShortPageIsFilledOutWithFF) {
  // The chunk itself declares 100 bytes, so it is short but complete: bytes 0 to 99 come from the
  // file and 100 to 16383 are filled in.
  const Bytes bytes = cpr({chunk("cb00", page(0x11, 100))});
  CprFile file;
  ASSERT_TRUE(parseCpr(bytes.data(), bytes.size(), file).ok);
  ASSERT_EQ(file.pages[0].size(), CprFile::pageSize);
  EXPECT_EQ(file.pages[0][99], 0x11);
  EXPECT_EQ(file.pages[0][100], 0xFF);
  EXPECT_EQ(file.pages[0][CprFile::pageSize - 1], 0xFF);
  // Only a page that is present gets filled out; an absent one stays empty.
  EXPECT_TRUE(file.pages[1].empty());
}

TEST(CprFile, BadFilesAreRefusedWithTheirCauseAndChangeNothing) {
  struct Case {
    const char* what;
    Bytes file;
    const char* cause;  // a part of the error
  };
  Bytes cut = cpr({chunk("cb00", page(0x11))});
  // The chunk still declares 16384 bytes but one is gone. Unlike a form length that is too large,
  // this is an error.
  cut.resize(cut.size() - 1);
  Bytes notRiff = cpr({chunk("cb00", page(0x11))});
  notRiff[0] = 'X';
  Bytes notAms = cpr({chunk("cb00", page(0x11))});
  // Offset 8 is the form type, after "RIFF" and the 4-byte length.
  notAms[8] = 'W';
  const Case cases[] = {
      {"an empty file", {}, "too short"},
      {"another RIFF file", notAms, "not a CPC Plus cartridge"},
      {"no RIFF header", notRiff, "not a CPC Plus cartridge"},
      {"a page cut short", cut, "cut short"},
      {"a page longer than 16 KB", cpr({chunk("cb00", page(0x11, CprFile::pageSize + 1))}), "more than a 16 KB page"},
      {"page 32", cpr({chunk("cb00", page(0x11)), chunk("cb32", page(0x22))}), "past the 32 pages"},
      {"page 0 twice", cpr({chunk("cb00", page(0x11)), chunk("cb00", page(0x22))}), "twice"},
      {"no page 0", cpr({chunk("cb01", page(0x22))}), "no page 0"},
      {"no chunks at all", cpr({}), "no page 0"},
  };
  for (const Case& c : cases) {
    CprFile file;
    // Several bad files begin with a good page 0, so a reader that stored pages as it went would
    // leave it behind. The marker page and the count of 1 below, which is the marker alone, show
    // that nothing was stored.
    file.pages[5] = Bytes(3, 0x55);  // what was there stays there
    const CprResult result = parseCpr(c.file.data(), c.file.size(), file);
    EXPECT_FALSE(result.ok) << c.what;
    EXPECT_NE(result.error.find(c.cause), std::string::npos) << c.what << ": " << result.error;
    EXPECT_EQ(file.pages[5], Bytes(3, 0x55)) << c.what;
    EXPECT_EQ(file.pageCount(), 1) << c.what;
  }
}

TEST(CprFile, TheSystemCartridgeHoldsEightPages) {
  const char* roms = std::getenv("ZUNO_ROMS");
  if (!roms || !*roms) GTEST_SKIP() << "skipped: ZUNO_ROMS is not set, no system cartridge to read";
  std::ifstream in(std::string(roms) + "/cpcplus.cpr", std::ios::binary);
  if (!in) GTEST_SKIP() << "skipped: no cpcplus.cpr in " << roms;
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(looksLikeCpr(bytes.data(), bytes.size()));
  CprFile file;
  const CprResult result = parseCpr(bytes.data(), bytes.size(), file);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(file.pageCount(), 8);
  for (int p = 0; p < 8; ++p) EXPECT_EQ(file.pages[p].size(), CprFile::pageSize) << "page " << p;
  // Page 0 starts with the operating system's first instruction, LD BC,&7F89.
  EXPECT_EQ(file.pages[0][0], 0x01);
  // The Z80 stores a 16-bit operand low byte first, so 0x89 follows the opcode 0x01.
  EXPECT_EQ(file.pages[0][1], 0x89);
}

}  // namespace
