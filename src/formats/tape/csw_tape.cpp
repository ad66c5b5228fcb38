/*
 * Plays a CSW file by pulling pulse lengths from its data one at a time. openCswTape checks the
 * header and hands the file's bytes to a CswTape, whose CswStream reads them directly or through
 * zlib; the tape then turns sample counts into levels and units of time. The stream only points
 * into the tape's bytes, so these must stay in place while it lives. Errors found in the data end
 * the pulses and stay set until a rewind.
 */
#include "formats/tape/csw_tape.h"

#include <zlib.h>

#include <cstring>

#include "formats/bytes.h"

namespace {

constexpr char signature[] = "Compressed Square Wave\x1A";
constexpr std::size_t signatureSize = sizeof signature - 1;  // 23
constexpr std::size_t window = 65536;
// Pulses that take no time in a row before the tape is given up as empty.
constexpr uint64_t emptyPulseLimit = 1u << 24;

}  // namespace

// One decompression run: zlib's state and the window it decodes into. `open` is set only after
// inflateInit succeeds, so the destructor ends only a state that was started.
struct CswStream::Inflater {
  z_stream z{};
  bool open = false;
  bool finished = false;
  std::vector<uint8_t> out = std::vector<uint8_t>(window);
  std::size_t have = 0;  // decoded bytes in out
  std::size_t used = 0;  // of which taken

  ~Inflater() {
    if (open) inflateEnd(&z);
  }
};

CswStream::CswStream(const uint8_t* bytes, std::size_t count, Compression kind)
    : data(bytes), size(count), compression(kind) {
  rewind();
}

// Defined here because unique_ptr needs the complete Inflater type to delete it.
CswStream::~CswStream() = default;

// Also does the constructor's setup. RLE data need only the offset reset; Z-RLE gets a fresh
// Inflater, and replacing the old one frees its zlib state.
void CswStream::rewind() {
  error.clear();
  offset = 0;
  if (compression != Compression::zrle) return;
  inflater = std::make_unique<Inflater>();
  inflater->z.next_in = const_cast<Bytef*>(data);
  // zlib counts its input in 32 bits: longer data go in through refill().
  inflater->z.avail_in = static_cast<uInt>(size > 0x40000000u ? 0x40000000u : size);
  // For Z-RLE, offset counts the bytes handed to zlib, not the bytes it has consumed.
  offset = inflater->z.avail_in;
  if (inflateInit(&inflater->z) != Z_OK) {
    error = "zlib cannot be started";
    // With nothing decoded and finished set, byte() returns false without calling inflate on a
    // state that never started.
    inflater->finished = true;
    return;
  }
  inflater->open = true;
}

// Decodes the next windowful over the previous one, so it may run only when every decoded byte has
// been taken. It can succeed with no output, which is why byte() calls it in a loop.
void CswStream::refill() {
  Inflater& in = *inflater;
  if (in.z.avail_in == 0 && offset < size) {
    const std::size_t piece = size - offset > 0x40000000u ? 0x40000000u : size - offset;
    in.z.next_in = const_cast<Bytef*>(data + offset);
    in.z.avail_in = static_cast<uInt>(piece);
    offset += piece;
  }
  in.z.next_out = in.out.data();
  in.z.avail_out = static_cast<uInt>(in.out.size());
  const int status = inflate(&in.z, Z_NO_FLUSH);
  in.have = in.out.size() - in.z.avail_out;
  in.used = 0;
  if (status == Z_STREAM_END) {
    in.finished = true;
  } else if (status != Z_OK) {
    in.finished = true;
    in.have = 0;  // what a failing call decoded is not to be trusted
    if (status == Z_BUF_ERROR && in.z.avail_in == 0 && offset >= size)
      error = "the compressed pulse data are cut short";
    else error = std::string("the compressed pulse data are damaged (") + (in.z.msg ? in.z.msg : "zlib error") + ")";
  } else if (in.have == 0 && in.z.avail_in == 0 && offset >= size) {
    in.finished = true;
    error = "the compressed pulse data are cut short";
  }
}

// False means no more bytes; error tells whether that is damage or the plain end. Compressed input
// left after the end of the zlib stream is not read.
bool CswStream::byte(uint8_t& value) {
  if (compression == Compression::rle) {
    if (offset >= size) return false;
    value = data[offset++];
    return true;
  }
  Inflater& in = *inflater;
  while (in.used >= in.have) {
    if (in.finished) return false;
    refill();
  }
  value = in.out[in.used++];
  return true;
}

// Ending before a pulse's first byte is a normal end, ending within its four length bytes is an
// error. For example, 00 2C 01 00 00 is one pulse of 300 samples.
bool CswStream::next(uint32_t& samples) {
  if (!error.empty()) return false;
  uint8_t first = 0;
  if (!byte(first)) return false;
  if (first != 0) {
    samples = first;
    return true;
  }
  uint8_t b[4];
  for (uint8_t& v : b)
    if (!byte(v)) {
      // A cause already set by refill() says more, so it is kept.
      if (error.empty()) error = "the pulse data end inside a pulse's length";
      return false;
    }
  samples = readLe32(b);
  return true;
}

CswStream::Count CswStream::count(const uint8_t* bytes, std::size_t size, Compression compression) {
  CswStream counter(bytes, size, compression);
  Count n;
  uint32_t s = 0;
  for (; counter.next(s); ++n.pulses) {
    if (n.pulses == (uint64_t{1} << 28)) {
      n.complete = false;
      return n;
    }
    // The last edge is where the latest pulse begins: pulses of 10, 20 and 30 samples give 60
    // samples and a last edge at 30.
    n.lastEdge = n.samples;
    n.samples += s;
  }
  n.error = counter.error;
  return n;
}

std::size_t CswStream::memoryHeld() const {
  // zlib's own state and its 32 KB window beside the decoded bytes.
  constexpr std::size_t zlibState = 48 * 1024;
  return sizeof *this + error.capacity() + (inflater ? sizeof *inflater + inflater->out.capacity() + zlibState : 0);
}

bool looksLikeCsw(const uint8_t* data, std::size_t size) {
  return size >= signatureSize && std::memcmp(data, signature, signatureSize) == 0;
}

namespace {

// The stream is built from `bytes` in the initialiser list, so `bytes` and `start` must stay
// declared before it.
class CswTape : public Tape {
public:
  // promised: the pulses a version 2 header says the data hold (0: not
  // said). The data are counted through once, for the length and for the
  // damage that will end the tape early, said among the notes.
  CswTape(std::vector<uint8_t> file, std::size_t dataStart, uint32_t sampleRate, CswStream::Compression kind,
          bool firstLevel, int version, uint64_t promised)
      : bytes(std::move(file)),
        start(dataStart),
        rate(sampleRate),
        initialLevel(firstLevel),
        major(version),
        promisedPulses(promised),
        stream(bytes.data() + start, bytes.size() - start, kind),
        clock(sampleRate) {
    // Counting uses a stream of its own and leaves the playing one alone.
    const CswStream::Count n = CswStream::count(bytes.data() + start, bytes.size() - start, kind);
    const UnitClock units(rate);
    total = {units.unitsAt(n.samples), units.unitsAt(n.lastEdge), n.complete};
    if (!n.error.empty()) notes.push_back(n.error + "; the tape ends there");
    else if (n.complete && n.pulses < promisedPulses) notes.push_back(cutShort(n.pulses) + "; the tape ends there");
    rewind();
  }

  bool next(TapePulse& pulse) override {
    if (ended) return false;
    uint64_t empty = 0;
    for (;;) {
      uint32_t samples = 0;
      if (!stream.next(samples)) {
        failure = stream.error;
        // Damage found by the stream takes precedence over a pulse count that falls short of the
        // header's.
        if (failure.empty() && pulses < promisedPulses) failure = cutShort(pulses);
        ended = true;
        return false;
      }
      ++pulses;
      // The level flips for pulses that take no time too. With a low start, lengths 100, 0 and 50
      // come out as two low pulses in a row, the high one between them being skipped.
      level = started ? !level : initialLevel;
      started = true;
      const uint64_t units = clock.advance(samples);
      if (units > 0) {
        pulse = {level, units};
        return true;
      }
      // The count starts again at each call, so only an unbroken run of empty pulses reaches the
      // limit.
      if (++empty >= emptyPulseLimit) {
        failure = "the pulse data hold only pulses that take no time from here on";
        ended = true;
        return false;
      }
    }
  }

  void rewind() override {
    stream.rewind();
    clock.reset();
    failure.clear();
    pulses = 0;
    // Makes the next pulse take the initial level instead of toggling from it.
    started = false;
    ended = false;
    level = initialLevel;
  }

  int blockCount() const override { return 1; }
  int currentBlock() const override { return 0; }

  TapeLength length() override { return total; }

  std::string format() const override { return "CSW v" + std::to_string(major); }
  std::size_t memoryHeld() const override {
    // The stream's own size is taken off because its memoryHeld() includes it.
    return sizeof *this - sizeof stream + stream.memoryHeld() + bytes.capacity() + notesHeld();
  }

private:
  std::string cutShort(uint64_t held) const {
    return "the CSW file is cut short: its header says " + std::to_string(promisedPulses) +
           " pulses and the file holds " + std::to_string(held);
  }

  std::vector<uint8_t> bytes;
  std::size_t start;
  uint32_t rate;
  bool initialLevel;
  int major;
  uint64_t promisedPulses;
  CswStream stream;
  UnitClock clock;
  uint64_t pulses = 0;  // taken from the data since the start
  bool level = false;
  bool started = false;
  bool ended = false;
  TapeLength total;
};

}  // namespace

// The checks run from the signature onwards, each making sure the bytes read next are there.
std::unique_ptr<Tape> openCswTape(std::vector<uint8_t> bytes, std::string& error) {
  const std::size_t size = bytes.size();
  if (!looksLikeCsw(bytes.data(), size) || size < 0x20) {
    error = "the CSW header is cut short";
    return nullptr;
  }
  const uint8_t major = bytes[0x17];
  uint32_t rate = 0;
  uint8_t compression = 0;
  uint8_t flags = 0;
  uint32_t pulses = 0;
  std::size_t dataStart = 0;
  if (major == 1) {
    rate = readLe16(&bytes[0x19]);
    compression = bytes[0x1B];
    flags = bytes[0x1C];
    dataStart = 0x20;
  } else if (major == 2) {
    if (size < 0x34) {
      error = "the CSW header is cut short";
      return nullptr;
    }
    rate = readLe32(&bytes[0x19]);
    pulses = readLe32(&bytes[0x1D]);
    compression = bytes[0x21];
    flags = bytes[0x22];
    // The extension moves the data: a length of 16 puts them at 0x44. Data starting exactly at the
    // end of the file are accepted as a tape without pulses.
    dataStart = 0x34 + bytes[0x23];
    if (dataStart > size) {
      error = "the CSW header's extension reaches past the end of the file";
      return nullptr;
    }
  } else {
    error = "CSW version " + std::to_string(major) + "." + std::to_string(bytes[0x18]) +
            " is not known (versions 1 and 2 are)";
    return nullptr;
  }
  if (rate == 0) {
    error = "the CSW header gives a sample rate of 0";
    return nullptr;
  }
  CswStream::Compression kind;
  // Z-RLE is accepted in version 2 only; a version 1 file naming it is refused.
  if (compression == 1) {
    kind = CswStream::Compression::rle;
  } else if (compression == 2 && major == 2) {
    kind = CswStream::Compression::zrle;
  } else {
    error = "the CSW file's compression " + std::to_string(compression) + " is not known (1 RLE" +
            (major == 2 ? ", 2 Z-RLE)" : ")");
    return nullptr;
  }
  // For version 1, `pulses` is still 0, which turns off the check against the header's count.
  return std::make_unique<CswTape>(std::move(bytes), dataStart, rate, kind, flags & 1, major, pulses);
}
