#include "formats/sna/sna_file.h"

#include <algorithm>
#include <cstring>

#include "formats/bytes.h"

namespace {

constexpr char identification[8] = {'M', 'V', ' ', '-', ' ', 'S', 'N', 'A'};
constexpr std::size_t maxMemoryKB = SnaFile::maxBanks * 64;
constexpr std::size_t chunkHeaderSize = 8;
constexpr std::size_t maxChunkNotes = 16;  // further unused chunks are counted in one note
constexpr uint8_t escape = 0xE5;

// Header offsets.
enum : std::size_t {
  offVersion = 0x10,
  offAF = 0x11,
  offBC = 0x13,
  offDE = 0x15,
  offHL = 0x17,
  offR = 0x19,
  offI = 0x1A,
  offIFF0 = 0x1B,
  offIFF1 = 0x1C,
  offIX = 0x1D,
  offIY = 0x1F,
  offSP = 0x21,
  offPC = 0x23,
  offIM = 0x25,
  offAF2 = 0x26,
  offBC2 = 0x28,
  offDE2 = 0x2A,
  offHL2 = 0x2C,
  offPen = 0x2E,
  offInks = 0x2F,
  offMultiConfig = 0x40,
  offRamConfig = 0x41,
  offCrtcSelected = 0x42,
  offCrtcRegisters = 0x43,
  offUpperRom = 0x55,
  offPpiA = 0x56,
  offPpiB = 0x57,
  offPpiC = 0x58,
  offPpiControl = 0x59,
  offPsgSelected = 0x5A,
  offPsgRegisters = 0x5B,
  offMemoryKB = 0x6B,
  offMachineType = 0x6D,
  offInterruptNumber = 0x6E,
  offInterruptModes = 0x6F,
  offFdcMotor = 0x9C,
  offDriveTracks = 0x9D,
  offPrinter = 0xA1,
  offCrtcType = 0xA4,
  offCrtcHcc = 0xA9,
  offCrtcClc = 0xAB,
  offCrtcRlc = 0xAC,
  offCrtcVac = 0xAD,
  offCrtcHsc = 0xAE,
  offCrtcVsc = 0xAF,
  offCrtcFlags = 0xB0,
  offGaVsyncDelay = 0xB2,
  offGaLineCount = 0xB3,
  offInterruptRequest = 0xB4,
};

uint16_t word(const uint8_t* p) { return static_cast<uint16_t>(readLe16(p)); }

// The bank a chunk id names (MEM0-MEM8), or -1.
int memoryBank(const std::array<char, 4>& id) {
  if (id[0] != 'M' || id[1] != 'E' || id[2] != 'M' || id[3] < '0' || id[3] > '8') return -1;
  return id[3] - '0';
}

// A chunk id as a user reads it: in quotes, bytes that are not printable as \xNN.
std::string quoted(const std::array<char, 4>& id) {
  static const char hex[] = "0123456789ABCDEF";
  std::string s = "\"";
  for (char c : id) {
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
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  return std::to_string(bytes / 1024) + " KB";
}

// Decodes a MEM chunk's run-length data into a 64 KB bank; an empty string on
// success, else what is wrong.
std::string decodeBank(const uint8_t* src, std::size_t length, uint8_t* bank) {
  std::size_t o = 0;
  std::size_t i = 0;
  while (i < length) {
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
    if (count > SnaFile::bankSize - o)
      return "its data go past 64 KB (at byte " + std::to_string(at) + " of the chunk)";
    std::memset(bank + o, value, count);
    o += count;
  }
  if (o < SnaFile::bankSize) return "it decodes to only " + std::to_string(o) + " bytes; a memory bank needs 65536";
  return {};
}

void encodeBank(const uint8_t* bank, std::vector<uint8_t>& out) {
  std::size_t i = 0;
  while (i < SnaFile::bankSize) {
    const uint8_t b = bank[i];
    std::size_t run = 1;
    while (run < 255 && i + run < SnaFile::bankSize && bank[i + run] == b) ++run;
    if (b == escape && run == 1) {
      out.insert(out.end(), {escape, 0});
    } else if (b == escape || run > 2) {
      out.insert(out.end(), {escape, static_cast<uint8_t>(run), b});
    } else {
      out.insert(out.end(), run, b);
    }
    i += run;
  }
}

void readHeader(const uint8_t* h, SnaFile& s) {
  s.version = h[offVersion];
  s.af = word(h + offAF);
  s.bc = word(h + offBC);
  s.de = word(h + offDE);
  s.hl = word(h + offHL);
  s.r = h[offR];
  s.i = h[offI];
  s.iff0 = h[offIFF0] & 1;
  s.iff1 = h[offIFF1] & 1;
  s.ix = word(h + offIX);
  s.iy = word(h + offIY);
  s.sp = word(h + offSP);
  s.pc = word(h + offPC);
  s.im = h[offIM];
  s.af2 = word(h + offAF2);
  s.bc2 = word(h + offBC2);
  s.de2 = word(h + offDE2);
  s.hl2 = word(h + offHL2);
  s.selectedPen = h[offPen];
  std::memcpy(s.inks, h + offInks, sizeof s.inks);
  s.multiConfig = h[offMultiConfig];
  s.ramConfig = h[offRamConfig];
  s.crtcSelected = h[offCrtcSelected];
  std::memcpy(s.crtcRegisters, h + offCrtcRegisters, sizeof s.crtcRegisters);
  s.upperRom = h[offUpperRom];
  s.ppiA = h[offPpiA];
  s.ppiB = h[offPpiB];
  s.ppiC = h[offPpiC];
  s.ppiControl = h[offPpiControl];
  s.psgSelected = h[offPsgSelected];
  std::memcpy(s.psgRegisters, h + offPsgRegisters, sizeof s.psgRegisters);

  s.machineType = 3;  // unknown, before version 2
  if (s.version >= 2) {
    s.machineType = h[offMachineType];
    s.interruptNumber = h[offInterruptNumber];
    std::memcpy(s.interruptModes, h + offInterruptModes, sizeof s.interruptModes);
  }
  if (s.version >= 3) {
    s.fdcMotor = h[offFdcMotor];
    std::memcpy(s.driveTracks, h + offDriveTracks, sizeof s.driveTracks);
    s.printer = h[offPrinter];
    s.crtcType = h[offCrtcType];
    s.crtcHcc = h[offCrtcHcc];
    s.crtcClc = h[offCrtcClc];
    s.crtcRlc = h[offCrtcRlc];
    s.crtcVac = h[offCrtcVac];
    s.crtcHsc = h[offCrtcHsc];
    s.crtcVsc = h[offCrtcVsc];
    s.crtcFlags = word(h + offCrtcFlags);
    s.gaVsyncDelay = h[offGaVsyncDelay];
    s.gaLineCount = h[offGaLineCount];
    s.interruptRequest = h[offInterruptRequest];
  }
}

void writeHeader(const SnaFile& s, uint8_t* h) {
  std::memcpy(h, identification, sizeof identification);
  h[offVersion] = 3;
  putLe16(h + offAF, s.af);
  putLe16(h + offBC, s.bc);
  putLe16(h + offDE, s.de);
  putLe16(h + offHL, s.hl);
  h[offR] = s.r;
  h[offI] = s.i;
  h[offIFF0] = s.iff0;
  h[offIFF1] = s.iff1;
  putLe16(h + offIX, s.ix);
  putLe16(h + offIY, s.iy);
  putLe16(h + offSP, s.sp);
  putLe16(h + offPC, s.pc);
  h[offIM] = s.im;
  putLe16(h + offAF2, s.af2);
  putLe16(h + offBC2, s.bc2);
  putLe16(h + offDE2, s.de2);
  putLe16(h + offHL2, s.hl2);
  h[offPen] = s.selectedPen;
  std::memcpy(h + offInks, s.inks, sizeof s.inks);
  h[offMultiConfig] = s.multiConfig;
  h[offRamConfig] = s.ramConfig;
  h[offCrtcSelected] = s.crtcSelected;
  std::memcpy(h + offCrtcRegisters, s.crtcRegisters, sizeof s.crtcRegisters);
  h[offUpperRom] = s.upperRom;
  h[offPpiA] = s.ppiA;
  h[offPpiB] = s.ppiB;
  h[offPpiC] = s.ppiC;
  h[offPpiControl] = s.ppiControl;
  h[offPsgSelected] = s.psgSelected;
  std::memcpy(h + offPsgRegisters, s.psgRegisters, sizeof s.psgRegisters);
  putLe16(h + offMemoryKB, 128);
  h[offMachineType] = s.machineType;
  h[offInterruptNumber] = s.interruptNumber;
  std::memcpy(h + offInterruptModes, s.interruptModes, sizeof s.interruptModes);
  h[offFdcMotor] = s.fdcMotor;
  std::memcpy(h + offDriveTracks, s.driveTracks, sizeof s.driveTracks);
  h[offPrinter] = s.printer;
  h[offCrtcType] = s.crtcType;
  h[offCrtcHcc] = s.crtcHcc;
  h[offCrtcClc] = s.crtcClc;
  h[offCrtcRlc] = s.crtcRlc;
  h[offCrtcVac] = s.crtcVac;
  h[offCrtcHsc] = s.crtcHsc;
  h[offCrtcVsc] = s.crtcVsc;
  putLe16(h + offCrtcFlags, s.crtcFlags);
  h[offGaVsyncDelay] = s.gaVsyncDelay;
  h[offGaLineCount] = s.gaLineCount;
  h[offInterruptRequest] = s.interruptRequest;
}

SnaResult refuse(std::string error) {
  SnaResult r;
  r.error = std::move(error);
  return r;
}

}  // namespace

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
  if (dumpKB > maxMemoryKB)
    return refuse("the header claims " + std::to_string(dumpKB) + " KB of memory; a snapshot holds at most 576 KB");
  const std::size_t dumpBytes = dumpKB * 1024;
  if (dumpBytes > available)
    return refuse("the header claims " + std::to_string(dumpKB) + " KB of memory but the file holds only " +
                  amount(available) + " after its header");
  const uint8_t* dump = data + SnaFile::headerSize;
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
    while (size - pos >= chunkHeaderSize) {
      SnaChunk chunk;
      std::memcpy(chunk.id.data(), data + pos, 4);
      const uint32_t length = readLe32(data + pos + 4);
      const std::size_t start = pos + chunkHeaderSize;
      if (length > size - start)
        return refuse("chunk " + quoted(chunk.id) + " at byte " + std::to_string(pos) + " claims " +
                      std::to_string(length) + " bytes but only " + std::to_string(size - start) +
                      " remain in the file");
      const uint8_t* body = data + start;
      pos = start + length;

      const int n = memoryBank(chunk.id);
      if (n < 0) {
        if (chunk.id != SnaFile::zunoChunkId && ++unusedChunks <= maxChunkNotes)
          result.notes.push_back("chunk " + quoted(chunk.id) + " (" + std::to_string(length) +
                                 " bytes) is not used: skipped");
        chunk.data.assign(body, body + length);
        s.chunks.push_back(std::move(chunk));
        continue;
      }
      std::vector<uint8_t> contents(SnaFile::bankSize);
      const std::string error = decodeBank(body, length, contents.data());
      if (!error.empty()) {
        if (length != SnaFile::bankSize) return refuse("memory chunk " + quoted(chunk.id) + " is damaged: " + error);
        std::memcpy(contents.data(), body, length);
        result.notes.push_back("memory chunk " + quoted(chunk.id) +
                               " holds 65536 bytes that do not decode: taken as uncompressed");
      }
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

  if (s.memoryKB() == 0)
    return refuse("the snapshot holds no memory: the header's memory size is 0 KB" +
                  std::string(s.version < 3 ? "" : " and there is no memory chunk (MEM0-MEM8)"));

  out = std::move(s);
  result.ok = true;
  return result;
}

std::vector<uint8_t> writeSna(const SnaFile& s) {
  std::vector<uint8_t> out(SnaFile::headerSize + 2 * SnaFile::bankSize, 0);
  writeHeader(s, out.data());
  for (int n = 0; n < 2; ++n)
    if (!s.banks[n].empty())
      std::memcpy(out.data() + SnaFile::headerSize + n * SnaFile::bankSize, s.banks[n].data(),
                  std::min(s.banks[n].size(), SnaFile::bankSize));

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
    const std::size_t lengthAt = out.size();
    appendLe32(out, 0);
    encodeBank(source, out);
    const auto length = static_cast<uint32_t>(out.size() - lengthAt - 4);
    for (int b = 0; b < 4; ++b) out[lengthAt + b] = static_cast<uint8_t>(length >> (8 * b));
  }

  for (const SnaChunk& chunk : s.chunks) {
    if (memoryBank(chunk.id) >= 0) continue;
    out.insert(out.end(), chunk.id.begin(), chunk.id.end());
    appendLe32(out, static_cast<uint32_t>(chunk.data.size()));
    out.insert(out.end(), chunk.data.begin(), chunk.data.end());
  }
  return out;
}
