/*
 * Turns the bytes of a snapshot file into an SnaFile and back, and does the same for the ASIC
 * state kept in one of its chunks. Reading goes front to back: identification, header, memory
 * dump, then, in version 3, the chunks, whose memory replaces what the dump gave. The result is
 * built in a local structure and moved to the caller at the very end, so a refusal at any point
 * leaves the output as it was. The field offsets are listed once in two templates, headerFields
 * and plusFields, which run with a writer or a reader object, so both directions share one layout.
 */
#include "formats/sna/sna_file.h"

#include <algorithm>
#include <cstring>

#include "formats/bytes.h"

namespace {

constexpr char identification[8] = {'M', 'V', ' ', '-', ' ', 'S', 'N', 'A'};
// 9 banks of 64 KB give 576. parseSna's refusal message spells this number out, so the two change
// together.
constexpr std::size_t maxMemoryKB = SnaFile::maxBanks * 64;
constexpr std::size_t chunkHeaderSize = 8;
constexpr std::size_t maxChunkNotes = 16;  // further unused chunks are counted in one note
constexpr uint8_t escape = 0xE5;

constexpr std::size_t offVersion = 0x10;
constexpr std::size_t offMemoryKB = 0x6B;

// The header's fields, each once with its offset (the table in sna_file.h):
// io(offset, field) for each, io.fromVersion(v) before those that files of
// version v and later have. A field is a byte, a little-endian word or an
// array of bytes; a bool keeps bit 0. The version and the memory size are
// parseSna's and writeSna's own.
template <class Io, class Snapshot>
void headerFields(Io& io, Snapshot& s) {
  // The field's type picks the overload of io and so how many bytes are moved: changing a type in
  // SnaFile changes the file layout. The 17 inks at 0x2F, for instance, fill 0x2F-0x3F, right up
  // to multiConfig at 0x40.
  io(0x11, s.af);
  io(0x13, s.bc);
  io(0x15, s.de);
  io(0x17, s.hl);
  io(0x19, s.r);
  io(0x1A, s.i);
  io(0x1B, s.iff0);
  io(0x1C, s.iff1);
  io(0x1D, s.ix);
  io(0x1F, s.iy);
  io(0x21, s.sp);
  io(0x23, s.pc);
  io(0x25, s.im);
  io(0x26, s.af2);
  io(0x28, s.bc2);
  io(0x2A, s.de2);
  io(0x2C, s.hl2);
  io(0x2E, s.selectedPen);
  io(0x2F, s.inks);
  io(0x40, s.multiConfig);
  io(0x41, s.ramConfig);
  io(0x42, s.crtcSelected);
  io(0x43, s.crtcRegisters);
  io(0x55, s.upperRom);
  io(0x56, s.ppiA);
  io(0x57, s.ppiB);
  io(0x58, s.ppiC);
  io(0x59, s.ppiControl);
  io(0x5A, s.psgSelected);
  io(0x5B, s.psgRegisters);
  // Holds for the fields that follow until the next fromVersion call, so a new field must go in
  // the group of the version that brought it in.
  io.fromVersion(2);
  io(0x6D, s.machineType);
  io(0x6E, s.interruptNumber);
  io(0x6F, s.interruptModes);
  io.fromVersion(3);
  io(0x9C, s.fdcMotor);
  io(0x9D, s.driveTracks);
  io(0xA1, s.printer);
  io(0xA4, s.crtcType);
  io(0xA9, s.crtcHcc);
  io(0xAB, s.crtcClc);
  io(0xAC, s.crtcRlc);
  io(0xAD, s.crtcVac);
  io(0xAE, s.crtcHsc);
  io(0xAF, s.crtcVsc);
  io(0xB0, s.crtcFlags);
  io(0xB2, s.gaVsyncDelay);
  io(0xB3, s.gaLineCount);
  io(0xB4, s.interruptRequest);
}

// Writes every field into the header h.
class HeaderWriter {
public:
  explicit HeaderWriter(uint8_t* h) : h(h) {}
  // Nothing to skip: writeHeader marks the file as version 3, which has the fields of every group.
  void fromVersion(uint8_t) {}
  void operator()(std::size_t offset, bool value) { h[offset] = value ? 1 : 0; }
  void operator()(std::size_t offset, uint8_t value) { h[offset] = value; }
  void operator()(std::size_t offset, uint16_t value) { putLe16(h + offset, value); }
  // Taking the array by reference lets n come from the field itself, so the length copied can't
  // differ from the field's size.
  template <std::size_t n>
  void operator()(std::size_t offset, const uint8_t (&values)[n]) {
    std::memcpy(h + offset, values, n);
  }

private:
  uint8_t* h;
};

// Reads the fields of a header of the given version; those of a later
// version keep their value.
class HeaderReader {
public:
  HeaderReader(const uint8_t* h, uint8_t version) : h(h), version(version) {}
  // Worked out afresh at each call: a version 2 file reads the group after fromVersion(2) and
  // skips the one after fromVersion(3).
  void fromVersion(uint8_t v) { skip = version < v; }
  void operator()(std::size_t offset, bool& value) {
    // The other bits are dropped, so a stored 2 reads as false.
    if (!skip) value = h[offset] & 1;
  }
  void operator()(std::size_t offset, uint8_t& value) {
    if (!skip) value = h[offset];
  }
  void operator()(std::size_t offset, uint16_t& value) {
    if (!skip) value = static_cast<uint16_t>(readLe16(h + offset));
  }
  template <std::size_t n>
  void operator()(std::size_t offset, uint8_t (&values)[n]) {
    if (!skip) std::memcpy(values, h + offset, n);
  }

private:
  const uint8_t* h;
  uint8_t version;
  bool skip = false;
};

uint16_t word(const uint8_t* p) { return static_cast<uint16_t>(readLe16(p)); }

// The bank a chunk id names (MEM0-MEM8), or -1.
int memoryBank(const std::array<char, 4>& id) {
  // The digit is used as an index into banks, so the upper limit '8' goes with maxBanks = 9.
  // "MEM9" gives -1 and is treated as an ordinary chunk.
  if (id[0] != 'M' || id[1] != 'E' || id[2] != 'M' || id[3] < '0' || id[3] > '8') return -1;
  return id[3] - '0';
}

// A chunk id as a user reads it: in quotes, bytes that are not printable as \xNN.
std::string quoted(const std::array<char, 4>& id) {
  static const char hex[] = "0123456789ABCDEF";
  std::string s = "\"";
  for (char c : id) {
    // A plain char may be signed; without the cast a byte from 0x80 up could be negative and b >>
    // 4 would index outside hex. Byte 0x9A comes out as \x9A.
    const auto b = static_cast<uint8_t>(c);
    if (b >= 0x20 && b < 0x7F && c != '"' && c != '\\') {
      s += c;
    } else {
      s += "\\x";
      s += hex[b >> 4];
      s += hex[b & 15];
    }
  }
  return s + "\"";
}

// An amount of file data too small for what was claimed, in KB when there is
// at least one.
std::string amount(std::size_t bytes) {
  // The division rounds down: 1536 bytes are reported as 1 KB.
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  return std::to_string(bytes / 1024) + " KB";
}

// Decodes a MEM chunk's run-length data into a 64 KB bank; an empty string on
// success, else what is wrong.
std::string decodeBank(const uint8_t* src, std::size_t length, uint8_t* bank) {
  // o counts the bytes written to the bank, i those read from the chunk. E5 03 41 moves i by 3 and
  // o by 3; a plain 41 moves both by 1.
  std::size_t o = 0;
  std::size_t i = 0;
  while (i < length) {
    // Keeps where this code began, since i has moved on by the time an error is reported.
    const std::size_t at = i;
    const uint8_t b = src[i++];
    std::size_t count = 1;
    uint8_t value = b;
    if (b == escape) {
      if (i == length) return "it ends in the middle of a run (at byte " + std::to_string(at) + ")";
      count = src[i++];
      if (count == 0) {
        count = 1;  // E5 00: one E5
      } else {
        if (i == length) return "it ends in the middle of a run (at byte " + std::to_string(at) + ")";
        value = src[i++];
      }
    }
    // Tested before the memset, which would otherwise write past the bank. o never exceeds
    // bankSize, so the subtraction can't wrap: at o = 65530 a run of 10 is refused, because 6
    // bytes are left.
    if (count > SnaFile::bankSize - o)
      return "its data go past 64 KB (at byte " + std::to_string(at) + " of the chunk)";
    std::memset(bank + o, value, count);
    o += count;
  }
  if (o < SnaFile::bankSize) return "it decodes to only " + std::to_string(o) + " bytes; a memory bank needs 65536";
  return {};
}

// Reads exactly 64 KB from bank, so a shorter one must be filled out first. 300 zeros become E5 FF
// 00 and E5 2D 00: a run of 255, then one of 45.
void encodeBank(const uint8_t* bank, std::vector<uint8_t>& out) {
  std::size_t i = 0;
  while (i < SnaFile::bankSize) {
    const uint8_t b = bank[i];
    // A run stops at 255 because its count is one byte, and a count of 0 already means a single
    // E5.
    std::size_t run = 1;
    while (run < 255 && i + run < SnaFile::bankSize && bank[i + run] == b) ++run;
    // An E5 can't be written as itself, even alone or in a pair: one becomes E5 00, two become E5
    // 02 E5.
    if (b == escape && run == 1) {
      out.insert(out.end(), {escape, 0});
    } else if (b == escape || run > 2) {
      out.insert(out.end(), {escape, static_cast<uint8_t>(run), b});
    } else {
      // One or two equal bytes are shorter plain than as a three-byte run.
      out.insert(out.end(), run, b);
    }
    i += run;
  }
}

// A header's fields into s (fields of a later version than the file's stay
// 0, the machine type 3: unknown).
void readHeader(const uint8_t* h, SnaFile& s) {
  // Needs 256 readable bytes at h. The version is not judged here; parseSna refuses an unknown one
  // afterwards.
  s.version = h[offVersion];
  // Set before the fields are read, so that it survives in a version 1 file, where the field is
  // skipped; SnaFile's own default is 2.
  s.machineType = 3;
  HeaderReader reader(h, s.version);
  headerFields(reader, s);
}

void writeHeader(const SnaFile& s, uint8_t* h) {
  std::memcpy(h, identification, sizeof identification);
  h[offVersion] = 3;
  // Must match the two banks that writeSna puts after the header, whichever banks are present.
  putLe16(h + offMemoryKB, 128);
  HeaderWriter writer(h);
  headerFields(writer, s);
}

// Returns a fresh result with ok still false, so notes gathered before the refusal are not passed
// on.
SnaResult refuse(std::string error) {
  SnaResult r;
  r.error = std::move(error);
  return r;
}

}  // namespace

// A bank that is not empty counts as a full 64 KB, whatever its size. parseSna takes 0 to mean
// that no memory was found.
std::size_t SnaFile::memoryKB() const {
  std::size_t kb = 0;
  for (const auto& bank : banks)
    if (!bank.empty()) kb += 64;
  return kb;
}

bool looksLikeSna(const uint8_t* data, std::size_t size) {
  return size >= sizeof identification && std::memcmp(data, identification, sizeof identification) == 0;
}

SnaResult parseSna(const uint8_t* data, std::size_t size, SnaFile& out) {
  if (size == 0) return refuse("the file is empty: an SNA snapshot begins with a 256-byte header");
  // Compares no more bytes than there are, so a file cut after "MV -" passes here and is reported
  // as cut short, not as another kind of file.
  if (std::memcmp(data, identification, std::min(size, sizeof identification)) != 0)
    return refuse("this is not an SNA snapshot: it does not begin with \"MV - SNA\"");
  if (size < SnaFile::headerSize)
    return refuse("the file is cut short: the header needs 256 bytes, it has " + std::to_string(size));

  SnaResult result;
  SnaFile s;
  readHeader(data, s);
  if (s.version < 1 || s.version > 3)
    return refuse("unknown SNA version " + std::to_string(s.version) + " (versions 1, 2 and 3 can be read)");

  // The memory dump after the header.
  const std::size_t dumpKB = word(data + offMemoryKB);
  const std::size_t available = size - SnaFile::headerSize;
  // Also keeps the loop below inside banks: 576 KB ends at n = 8.
  if (dumpKB > maxMemoryKB)
    return refuse("the header claims " + std::to_string(dumpKB) + " KB of memory; a snapshot holds at most 576 KB");
  const std::size_t dumpBytes = dumpKB * 1024;
  if (dumpBytes > available)
    return refuse("the header claims " + std::to_string(dumpKB) + " KB of memory but the file holds only " +
                  amount(available) + " after its header");
  const uint8_t* dump = data + SnaFile::headerSize;
  // For 100 KB (102400 bytes) bank 0 takes 65536 and bank 1 the other 36864, its rest staying
  // zero. A dump of 0 KB makes no turn and leaves the banks empty.
  for (std::size_t n = 0; n * SnaFile::bankSize < dumpBytes; ++n) {
    std::vector<uint8_t>& bank = s.banks[n];
    bank.assign(SnaFile::bankSize, 0);
    const std::size_t from = n * SnaFile::bankSize;
    std::memcpy(bank.data(), dump + from, std::min(SnaFile::bankSize, dumpBytes - from));
  }
  if (dumpKB % 64 != 0)
    result.notes.push_back("the header's memory size, " + std::to_string(dumpKB) +
                           " KB, is not a whole number of 64 KB banks: the rest of bank " +
                           std::to_string(dumpKB / 64) + " reads as zeros");

  std::size_t pos = SnaFile::headerSize + dumpBytes;
  if (s.version < 3) {
    if (pos < size)
      result.notes.push_back(std::to_string(size - pos) + " bytes after the memory are not read: a version " +
                             std::to_string(s.version) + " snapshot ends with its memory");
  } else {
    std::size_t unusedChunks = 0;
    // pos never passes size, so the subtraction can't wrap, and each turn moves it by at least the
    // 8 header bytes, so the loop ends.
    while (size - pos >= chunkHeaderSize) {
      SnaChunk chunk;
      std::memcpy(chunk.id.data(), data + pos, 4);
      const uint32_t length = readLe32(data + pos + 4);
      const std::size_t start = pos + chunkHeaderSize;
      // Compared with what is left rather than as start + length, a sum that a huge length could
      // overflow.
      if (length > size - start)
        return refuse("chunk " + quoted(chunk.id) + " at byte " + std::to_string(pos) + " claims " +
                      std::to_string(length) + " bytes but only " + std::to_string(size - start) +
                      " remain in the file");
      const uint8_t* body = data + start;
      // Moved on before the chunk is dealt with, because the branch for other chunks leaves by
      // continue.
      pos = start + length;

      const int n = memoryBank(chunk.id);
      if (n < 0) {
        // The counter comes last in the condition, so the two known ids don't use up notes. It
        // goes on counting past the limit: 20 unknown chunks give 16 notes and one more for the
        // other 4.
        if (chunk.id != SnaFile::zunoChunkId && chunk.id != SnaFile::plusChunkId && ++unusedChunks <= maxChunkNotes)
          result.notes.push_back("chunk " + quoted(chunk.id) + " (" + std::to_string(length) +
                                 " bytes) is not used: skipped");
        chunk.data.assign(body, body + length);
        s.chunks.push_back(std::move(chunk));
        continue;
      }
      // Decoded into a buffer of its own, so the bank already read is replaced only once the
      // contents are settled.
      std::vector<uint8_t> contents(SnaFile::bankSize);
      const std::string error = decodeBank(body, length, contents.data());
      if (!error.empty()) {
        // Decoding is tried first, so a 65536-byte chunk that happens to decode to a full bank is
        // taken as compressed.
        if (length != SnaFile::bankSize) return refuse("memory chunk " + quoted(chunk.id) + " is damaged: " + error);
        // Covers the whole buffer, including whatever the failed decoding left in it.
        std::memcpy(contents.data(), body, length);
        result.notes.push_back("memory chunk " + quoted(chunk.id) +
                               " holds 65536 bytes that do not decode: taken as uncompressed");
      }
      // The last one wins, over the dump as well as over an earlier chunk for the same bank.
      if (!s.banks[n].empty())
        result.notes.push_back("memory chunk " + quoted(chunk.id) + " replaces bank " + std::to_string(n) +
                               " read before it");
      s.banks[n] = std::move(contents);
      s.memoryInChunks = true;
    }
    if (unusedChunks > maxChunkNotes)
      result.notes.push_back(std::to_string(unusedChunks - maxChunkNotes) + " more chunks are not used: skipped");
    if (pos < size)
      result.notes.push_back("the last " + std::to_string(size - pos) +
                             " bytes are too few for a chunk and are not read");
  }

  // Checked after the chunks, since a version 3 file may have its memory there alone.
  if (s.memoryKB() == 0)
    return refuse("the snapshot holds no memory: the header's memory size is 0 KB" +
                  std::string(s.version < 3 ? "" : " and there is no memory chunk (MEM0-MEM8)"));

  out = std::move(s);
  result.ok = true;
  return result;
}

// Bytes that belong to no field are left as they are in header, so the result equals writeSna's
// header when the buffer was zeroed beforehand.
void writeSnaHeader(const SnaFile& s, uint8_t* header) { writeHeader(s, header); }

std::vector<uint8_t> writeSna(const SnaFile& s) {
  // 256 + 131072 = 131328 bytes of zeros; a missing or short bank 0 or 1 then needs no filling.
  std::vector<uint8_t> out(SnaFile::headerSize + 2 * SnaFile::bankSize, 0);
  writeHeader(s, out.data());
  for (int n = 0; n < 2; ++n)
    if (!s.banks[n].empty())
      std::memcpy(out.data() + SnaFile::headerSize + n * SnaFile::bankSize, s.banks[n].data(),
                  std::min(s.banks[n].size(), SnaFile::bankSize));

  // Shared by the short banks in the loop, hence cleared for each: otherwise the end of one would
  // show up in the next.
  std::vector<uint8_t> full(SnaFile::bankSize);
  for (int n = 2; n < SnaFile::maxBanks; ++n) {
    const std::vector<uint8_t>& bank = s.banks[n];
    if (bank.empty()) continue;
    const uint8_t* source = bank.data();
    if (bank.size() < SnaFile::bankSize) {  // a short bank is filled out with zeros
      std::fill(full.begin(), full.end(), 0);
      std::memcpy(full.data(), bank.data(), bank.size());
      source = full.data();
    }
    out.insert(out.end(), {'M', 'E', 'M', static_cast<uint8_t>('0' + n)});
    // An offset, not a pointer, as appending may move the vector's storage. The length is not
    // known until the bank is encoded, so four bytes are reserved and filled in afterwards; the -
    // 4 leaves them out of the count.
    const std::size_t lengthAt = out.size();
    appendLe32(out, 0);
    encodeBank(source, out);
    const auto length = static_cast<uint32_t>(out.size() - lengthAt - 4);
    for (int b = 0; b < 4; ++b) out[lengthAt + b] = static_cast<uint8_t>(length >> (8 * b));
  }

  for (const SnaChunk& chunk : s.chunks) {
    // Written out, such a chunk would replace a bank when the file is read again.
    if (memoryBank(chunk.id) >= 0) continue;
    out.insert(out.end(), chunk.id.begin(), chunk.id.end());
    appendLe32(out, static_cast<uint32_t>(chunk.data.size()));
    out.insert(out.end(), chunk.data.begin(), chunk.data.end());
  }
  return out;
}

namespace {

constexpr std::size_t plusAttributes = 0x800;
constexpr std::size_t plusPalette = 0x880;
constexpr std::size_t plusRegisters = 0x8C0;
constexpr std::size_t plusAnalogue = 0x8C8;
constexpr std::size_t plusDma = 0x8D0;
constexpr std::size_t plusDcsr = 0x8DF;
constexpr std::size_t plusDmaState = 0x8E0;
constexpr std::size_t plusLock = 0x8F5;

// The chunk's fields, each once with its offset: io(offset, field) for a
// byte or a little-endian word, io.pixels(offset, sprite) for a sprite's
// 256 pixels in 128 bytes.
template <class Io, class Plus>
void plusFields(Io& io, Plus& p) {
  // 16 sprites of 128 bytes end at 0x800, where the attributes begin.
  for (int s = 0; s < SnaPlus::sprites; ++s) io.pixels(static_cast<std::size_t>(s) * 128, p.spritePixels[s]);
  for (int s = 0; s < SnaPlus::sprites; ++s)
    for (int k = 0; k < 8; ++k) io(plusAttributes + 8 * static_cast<std::size_t>(s) + k, p.spriteAttributes[s][k]);
  for (std::size_t k = 0; k < sizeof p.palette; ++k) io(plusPalette + k, p.palette[k]);
  io(plusRegisters + 0, p.pri);
  io(plusRegisters + 1, p.splt);
  // Moved as two single bytes because the high one comes first; the word overload would swap them.
  io(plusRegisters + 2, p.ssaHigh);
  io(plusRegisters + 3, p.ssaLow);
  io(plusRegisters + 4, p.sscr);
  io(plusRegisters + 5, p.ivr);
  for (std::size_t k = 0; k < sizeof p.analogue; ++k) io(plusAnalogue + k, p.analogue[k]);
  for (std::size_t n = 0; n < SnaPlus::dmaChannels; ++n) {
    // Channel 2 has its address at 0x8D8 and its prescaler at 0x8DA; the fourth byte of each
    // channel is not touched.
    io(plusDma + 4 * n, p.dma[n].address);
    io(plusDma + 4 * n + 2, p.dma[n].prescaler);
  }
  io(plusDcsr, p.dcsr);
  for (std::size_t n = 0; n < SnaPlus::dmaChannels; ++n) {
    // Channel 2 starts at 0x8EE and its seventh byte is 0x8F4, just before the lock.
    const std::size_t at = plusDmaState + 7 * n;
    io(at, p.dma[n].loopCount);
    io(at + 2, p.dma[n].loopAddress);
    io(at + 4, p.dma[n].pause);
    io(at + 6, p.dma[n].prescaleCount);
  }
  io(plusLock, p.unlocked);
  io(plusLock + 1, p.rmr2);
  io(plusLock + 2, p.lowerRomPage);
}

class PlusWriter {
public:
  explicit PlusWriter(uint8_t* c) : c(c) {}
  void operator()(std::size_t at, uint8_t value) { c[at] = value; }
  void operator()(std::size_t at, uint16_t value) { putLe16(c + at, value); }
  void pixels(std::size_t at, const uint8_t (&pixels)[256]) {
    // The even pixel goes in the high half: 3 and 12 become 0x3C. The masks keep a value above 15
    // from spilling into its neighbour.
    for (std::size_t k = 0; k < 128; ++k)
      c[at + k] = static_cast<uint8_t>((pixels[2 * k] & 15) << 4 | (pixels[2 * k + 1] & 15));
  }

private:
  uint8_t* c;
};

class PlusReader {
public:
  explicit PlusReader(const uint8_t* c) : c(c) {}
  void operator()(std::size_t at, uint8_t& value) { value = c[at]; }
  void operator()(std::size_t at, uint16_t& value) { value = word(c + at); }
  void pixels(std::size_t at, uint8_t (&pixels)[256]) {
    for (std::size_t k = 0; k < 128; ++k) {
      pixels[2 * k] = c[at + k] >> 4;
      pixels[2 * k + 1] = c[at + k] & 15;
    }
  }

private:
  const uint8_t* c;
};

}  // namespace

bool parseSnaPlus(const std::vector<uint8_t>& data, SnaPlus& out, std::string& error) {
  // PlusReader checks no bounds, so this test is what keeps its reads inside the data; the last
  // offset used is 0x8F7. It also comes before anything is stored in out.
  if (data.size() < SnaPlus::chunkSize) {
    error = "the CPC+ chunk holds " + std::to_string(data.size()) + " bytes, where the ASIC's state takes " +
            std::to_string(SnaPlus::chunkSize);
    return false;
  }
  PlusReader reader(data.data());
  plusFields(reader, out);
  return true;
}

SnaChunk writeSnaPlus(const SnaPlus& plus) {
  // The zero fill supplies the unused bytes, which plusFields passes over.
  SnaChunk chunk{SnaFile::plusChunkId, std::vector<uint8_t>(SnaPlus::chunkSize, 0)};
  PlusWriter writer(chunk.data.data());
  plusFields(writer, plus);
  return chunk;
}
