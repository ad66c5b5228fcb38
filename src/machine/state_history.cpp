#include "machine/state_history.h"

#include <algorithm>
#include <cstring>

#include "formats/bytes.h"
#include "formats/sna/sna_file.h"
#include "machine/snapshot.h"

// ---------------------------------------------------------------------------
// Differences: a 32-bit length of the older state, then tokens, each a count
// of zero bytes and a count of literal bytes (7 bits a byte, low first, bit 7
// set while more follow) and the literal bytes. The XOR runs over the longer
// of the two states, the bytes past a state's end reading as zeros.

namespace {

void putCount(std::vector<uint8_t>& out, std::size_t n) {
  while (n >= 0x80) {
    out.push_back(static_cast<uint8_t>(n | 0x80));
    n >>= 7;
  }
  out.push_back(static_cast<uint8_t>(n));
}

bool getCount(const uint8_t*& p, const uint8_t* end, std::size_t& n) {
  n = 0;
  for (int shift = 0; shift < 35; shift += 7) {
    if (p == end) return false;
    const uint8_t b = *p++;
    n |= static_cast<std::size_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) return true;
  }
  return false;
}

// Zero runs shorter than this stay among the literal bytes: a token costs
// two bytes or more.
constexpr std::size_t shortestRun = 8;

// Writes tokens for ranges of the two states, in order; a zero run may go on
// from one range into the next.
class DeltaWriter {
public:
  DeltaWriter(std::vector<uint8_t>& out, std::size_t olderSize) : out(out) {
    out.clear();
    appendLe32(out, static_cast<uint32_t>(olderSize));
  }
  // n bytes of each (null: n zeros).
  void range(const uint8_t* a, const uint8_t* b, std::size_t n) {
    static const uint8_t zero8[8] = {};
    auto at = [](const uint8_t* p, std::size_t i) -> uint8_t { return p ? p[i] : 0; };
    std::size_t i = 0;
    while (i < n) {
      const std::size_t runStart = i;
      while (i + 8 <= n && std::memcmp(a ? a + i : zero8, b ? b + i : zero8, 8) == 0) i += 8;
      while (i < n && at(a, i) == at(b, i)) ++i;
      zeros += i - runStart;
      if (i == n) return;
      const std::size_t litStart = i;
      std::size_t same = 0;
      while (i < n && same < shortestRun) {
        same = at(a, i) == at(b, i) ? same + 1 : 0;
        ++i;
      }
      const std::size_t litEnd = same >= shortestRun ? i - same : i;
      i = litEnd;
      putCount(out, zeros);
      putCount(out, litEnd - litStart);
      for (std::size_t k = litStart; k < litEnd; ++k) out.push_back(static_cast<uint8_t>(at(a, k) ^ at(b, k)));
      zeros = 0;
    }
  }
  // n bytes of the older state, held, and the newer one, now: as range,
  // and held becomes now.
  void rangeInto(uint8_t* held, const uint8_t* now, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
      const std::size_t runStart = i;
      while (i + 8 <= n && std::memcmp(held + i, now + i, 8) == 0) i += 8;
      while (i < n && held[i] == now[i]) ++i;
      zeros += i - runStart;
      if (i == n) return;
      const std::size_t litStart = i;
      std::size_t same = 0;
      while (i < n && same < shortestRun) {
        same = held[i] == now[i] ? same + 1 : 0;
        ++i;
      }
      const std::size_t litEnd = same >= shortestRun ? i - same : i;
      i = litEnd;
      putCount(out, zeros);
      putCount(out, litEnd - litStart);
      for (std::size_t k = litStart; k < litEnd; ++k) {
        out.push_back(static_cast<uint8_t>(held[k] ^ now[k]));
        held[k] = now[k];
      }
      zeros = 0;
    }
  }
  // The rest of two states from here: the common part, then the longer's excess against zeros.
  void rest(const uint8_t* a, std::size_t na, const uint8_t* b, std::size_t nb) {
    const std::size_t common = std::min(na, nb);
    range(a, b, common);
    if (na > common) range(a + common, nullptr, na - common);
    if (nb > common) range(nullptr, b + common, nb - common);
  }

private:
  std::vector<uint8_t>& out;
  std::size_t zeros = 0;
};

}  // namespace

void encodeDelta(const std::vector<uint8_t>& older, const std::vector<uint8_t>& newer, std::vector<uint8_t>& out) {
  DeltaWriter w(out, older.size());
  w.rest(older.data(), older.size(), newer.data(), newer.size());
}

bool applyDelta(std::vector<uint8_t>& state, const std::vector<uint8_t>& delta) {
  if (delta.size() < 4) return false;
  const std::size_t olderSize = readLe32(delta.data());
  const std::size_t newerSize = state.size();
  if (olderSize > std::max<std::size_t>(newerSize, 64u << 20)) return false;
  state.resize(std::max(olderSize, newerSize), 0);
  const uint8_t* p = delta.data() + 4;
  const uint8_t* end = delta.data() + delta.size();
  std::size_t at = 0;
  while (p != end) {
    std::size_t zeros, literal;
    if (!getCount(p, end, zeros) || !getCount(p, end, literal)) return false;
    if (zeros > state.size() - at || literal > state.size() - at - zeros ||
        literal > static_cast<std::size_t>(end - p))
      return false;
    at += zeros;
    for (std::size_t k = 0; k < literal; ++k) state[at + k] ^= p[k];
    at += literal;
    p += literal;
  }
  state.resize(olderSize);
  return true;
}

// ---------------------------------------------------------------------------
// A state's bytes: the RAM's first banks (its length first: the banks the
// machine has used since the history began), then the SNA file of the rest
// of the machine (its length first), the display list's layout and words,
// the colours the frame started from and the tape's position.

namespace {

constexpr std::size_t bankSize = SnaFile::bankSize;

template <class T>
void putRaw(std::vector<uint8_t>& out, const T& value) {
  const auto* p = reinterpret_cast<const uint8_t*>(&value);
  out.insert(out.end(), p, p + sizeof value);
}

template <class T>
bool getRaw(const uint8_t*& p, const uint8_t* end, T& value) {
  if (static_cast<std::size_t>(end - p) < sizeof value) return false;
  std::memcpy(&value, p, sizeof value);
  p += sizeof value;
  return true;
}

// What follows the RAM.
void writeTail(const Cpc& cpc, const PictureStart& colours, std::vector<uint8_t>& out) {
  out.clear();
  // The snapshot's header and chunks; its memory is the state's RAM.
  const SnaFile sna = takeSnapshot(cpc, false);
  std::size_t snaBytes = SnaFile::headerSize;
  for (const SnaChunk& chunk : sna.chunks) snaBytes += 8 + chunk.data.size();
  appendLe32(out, static_cast<uint32_t>(snaBytes));
  out.resize(out.size() + SnaFile::headerSize);
  writeSnaHeader(sna, out.data() + out.size() - SnaFile::headerSize);
  for (const SnaChunk& chunk : sna.chunks) {
    out.insert(out.end(), chunk.id.begin(), chunk.id.end());
    appendLe32(out, static_cast<uint32_t>(chunk.data.size()));
    out.insert(out.end(), chunk.data.begin(), chunk.data.end());
  }
  const DisplayList& list = cpc.displayList;
  putRaw(out, list.lineLayout);
  putRaw(out, list.syncCentre);
  putRaw(out, list.rowOrigin);
  putRaw(out, list.rowUnits);
  putRaw(out, colours);
  putRaw(out, cpc.tapeDeck.position());
  const uint32_t length = std::min<uint32_t>(list.length, DisplayList::capacity - 1);
  putRaw(out, length);
  const auto* words = reinterpret_cast<const uint8_t*>(list.words);
  out.insert(out.end(), words, words + (length + 1) * sizeof list.words[0]);
}

bool readState(Cpc& cpc, const std::vector<uint8_t>& state, PictureStart& colours, std::string& error) {
  const uint8_t* p = state.data();
  const uint8_t* end = p + state.size();
  uint32_t ramBytes = 0, snaSize = 0;
  if (!getRaw(p, end, ramBytes) || ramBytes > MemoryMap::ramSize || ramBytes % bankSize != 0 ||
      ramBytes > static_cast<std::size_t>(end - p)) {
    error = "the state is damaged";
    return false;
  }
  std::memcpy(cpc.memory.ram, p, ramBytes);
  p += ramBytes;
  if (!getRaw(p, end, snaSize) || snaSize > static_cast<std::size_t>(end - p) || snaSize < SnaFile::headerSize) {
    error = "the state is damaged";
    return false;
  }
  // The SNA file as a snapshot saves it: the header, banks 0 and 1, the chunks.
  std::vector<uint8_t> file(p, p + SnaFile::headerSize);
  file.resize(SnaFile::headerSize + 2 * bankSize, 0);
  std::memcpy(file.data() + SnaFile::headerSize, cpc.memory.ram, std::min<std::size_t>(ramBytes, 2 * bankSize));
  file.insert(file.end(), p + SnaFile::headerSize, p + snaSize);
  SnaFile sna;
  const SnaResult parsed = parseSna(file.data(), file.size(), sna);
  if (!parsed.ok) {
    error = "the state's snapshot cannot be read: " + parsed.error;
    return false;
  }
  p += snaSize;
  // The banks the state holds, for the snapshot's checks (it has them all
  // that its configuration can have in view).
  for (std::size_t bank = 0; bank < ramBytes / bankSize; ++bank) {
    const uint8_t* at = cpc.memory.ram + bank * bankSize;
    sna.banks[bank].assign(at, at + bankSize);
  }
  std::vector<std::string> notes;
  if (!restoreSnapshot(cpc, sna, error, notes)) return false;
  DisplayList& list = cpc.displayList;
  uint32_t length = 0;
  uint64_t tapePosition = 0;
  if (!getRaw(p, end, list.lineLayout) || !getRaw(p, end, list.syncCentre) || !getRaw(p, end, list.rowOrigin) ||
      !getRaw(p, end, list.rowUnits) || !getRaw(p, end, colours) || !getRaw(p, end, tapePosition) ||
      !getRaw(p, end, length) || length >= DisplayList::capacity ||
      static_cast<std::size_t>(end - p) != (length + 1) * sizeof list.words[0]) {
    error = "the state's picture is damaged";
    return false;
  }
  std::memcpy(list.words, p, (length + 1) * sizeof list.words[0]);
  list.length = length;
  list.writeIndex = 0;
  list.lineCounter = 0;
  list.rowOpen = false;
  list.pendingCount = 0;
  // The deck follows the restored port C (motor, write line) from now on.
  TapeDeck& deck = cpc.tapeDeck;
  deck.seek(tapePosition, cpc.now());
  deck.portC(cpc.ppi.portCOutput(), cpc.now());
  return true;
}

// The 64 KB banks from the RAM's start that hold the banks in view.
int banksReaching(const MemoryMap& memory) {
  int banks = 1;
  for (int page = 0; page < 4; ++page) {
    // The page's base is biased by page * 16 KB (memory_map.h).
    const std::size_t block = static_cast<std::size_t>(memory.writePage[page] + page * MemoryMap::blockSize - memory.ram);
    banks = std::max(banks, static_cast<int>(block / bankSize) + 1);
  }
  return banks;
}

// The banks from the RAM's start that hold anything or are the model's own.
int banksHolding(const Cpc& cpc) {
  if (!cpc.ramBanking) return 1;
  int banks = std::max(1, modelTraits(cpc.model).ramKilobytes / 64);
  const uint8_t* ram = cpc.memory.ram;
  for (int bank = SnaFile::maxBanks - 1; bank >= banks; --bank)
    if (std::any_of(ram + bank * bankSize, ram + (bank + 1) * bankSize, [](uint8_t b) { return b != 0; }))
      return bank + 1;
  return banks;
}

PictureStart coloursOf(const Cpc& cpc) {
  PictureStart c;
  c.plus = cpc.plus;
  c.mode = cpc.gateArray.mode();
  std::memcpy(c.inks, cpc.gateArray.inks(), sizeof c.inks);
  if (cpc.plus)
    for (int e = 0; e < 32; ++e) c.plusColours[e] = cpc.asic.colour(e);
  return c;
}

}  // namespace

// ---------------------------------------------------------------------------
// The ring

void StateHistory::setSeconds(int seconds) {
  keptSeconds = std::max(seconds, 0);
  ring.clear();
  ring.shrink_to_fit();
  ring.resize(static_cast<std::size_t>(keptSeconds) * framesPerSecond / interval);
  clear();
}

void StateHistory::clear() {
  first = entryCount = 0;
  deltaBytes = 0;
  newest.clear();
  newestAt = 0;
  cursor = 0;
  cursorLoaded = false;
  frames = 0;
  recorded = nullptr;
  haveColours = false;
}

uint64_t StateHistory::oldestFrame() const { return entryCount ? entry(0).frame : newestAt; }

std::size_t StateHistory::bytesHeld() const {
  std::size_t bytes = newest.capacity() + scratch.capacity() + tail.capacity() + cursorState.capacity() + ring.capacity() * sizeof(Entry);
  for (const Entry& e : ring) bytes += e.delta.capacity();
  return bytes;
}

void StateHistory::dropOldest(bool release) {
  deltaBytes -= entry(0).delta.size();
  if (release) std::vector<uint8_t>().swap(entry(0).delta);  // over the budget: its memory goes too
  first = (first + 1) % ring.size();
  --entryCount;
}

void StateHistory::frameDone(const Cpc& cpc) {
  if (!on()) return;
  if (recorded != &cpc || recordedModel != cpc.model) {
    clear();
    recorded = &cpc;
    recordedModel = cpc.model;
    ramBanks = banksHolding(cpc);
  }
  if (cpc.ramBanking) ramBanks = std::max(ramBanks, banksReaching(cpc.memory));
  ++frames;
  if (frames % interval == 0 || !holding()) capture(cpc);
  lastColours = coloursOf(cpc);
  haveColours = true;
}

void StateHistory::capture(const Cpc& cpc) {
  writeTail(cpc, haveColours ? lastColours : coloursOf(cpc), tail);
  const std::size_t ramBytes = static_cast<std::size_t>(ramBanks) * bankSize;
  const uint8_t* ram = cpc.memory.ram;
  // The RAM in the newest state is brought up to date as it is compared.
  bool sameRam = false;
  if (holding() && !ring.empty()) {
    if (entryCount == ring.size()) dropOldest();
    Entry& e = entry(entryCount);
    e.frame = newestAt;
    sameRam = readLe32(newest.data()) == ramBytes;
    if (sameRam) {
      // The same banks: the RAM compared in place, then what follows.
      DeltaWriter w(e.delta, newest.size());
      w.range(newest.data(), newest.data(), 4);
      w.rangeInto(newest.data() + 4, ram, ramBytes);
      const std::size_t at = 4 + ramBytes;
      w.rest(newest.data() + at, newest.size() - at, tail.data(), tail.size());
    } else {
      scratch.clear();
      appendLe32(scratch, static_cast<uint32_t>(ramBytes));
      scratch.insert(scratch.end(), ram, ram + ramBytes);
      scratch.insert(scratch.end(), tail.begin(), tail.end());
      encodeDelta(newest, scratch, e.delta);
    }
    deltaBytes += e.delta.size();
    ++entryCount;
    while (entryCount > 0 && bytesHeld() > maxBytes) dropOldest(true);
  }
  if (!sameRam) {
    newest.resize(4 + ramBytes);
    const auto length = static_cast<uint32_t>(ramBytes);
    std::memcpy(newest.data(), &length, 4);
    std::memcpy(newest.data() + 4, ram, ramBytes);
  }
  newest.resize(4 + ramBytes + tail.size());
  std::memcpy(newest.data() + 4 + ramBytes, tail.data(), tail.size());
  newestAt = frames;
  cursor = entryCount;
  cursorLoaded = false;
}

void StateHistory::loadCursor() {
  if (cursorLoaded) return;
  cursor = entryCount;
  cursorState = newest;
  cursorLoaded = true;
}

uint64_t StateHistory::cursorFrame() const { return cursor == entryCount ? newestAt : entry(cursor).frame; }

uint64_t StateHistory::seek(uint64_t target) {
  cursorLoaded = false;
  loadCursor();
  while (cursor > 0 && cursorFrame() > target)
    if (!stepBack()) break;
  return cursorFrame();
}

bool StateHistory::stepBack() {
  loadCursor();
  if (cursor == 0) return false;
  if (!applyDelta(cursorState, entry(cursor - 1).delta)) return false;
  --cursor;
  return true;
}

bool StateHistory::restoreCursor(Cpc& cpc, PictureStart& start, std::string& error) {
  if (!holding() || recorded != &cpc || recordedModel != cpc.model) {
    error = "no state of this machine is held";
    return false;
  }
  loadCursor();
  if (!readState(cpc, cursorState, start, error)) return false;
  // The states after the cursor's are another future now.
  const uint64_t at = cursorFrame();
  while (entryCount > cursor) {
    --entryCount;
    deltaBytes -= entry(entryCount).delta.size();
  }
  newest.swap(cursorState);
  cursorLoaded = false;
  newestAt = at;
  frames = at;
  lastColours = coloursOf(cpc);
  haveColours = true;
  return true;
}
