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

}  // namespace

void encodeDelta(const std::vector<uint8_t>& older, const std::vector<uint8_t>& newer, std::vector<uint8_t>& out) {
  out.clear();
  appendLe32(out, static_cast<uint32_t>(older.size()));
  const std::size_t common = std::min(older.size(), newer.size());
  const std::size_t total = std::max(older.size(), newer.size());
  const uint8_t* a = older.data();
  const uint8_t* b = newer.data();
  auto x = [&](std::size_t i) -> uint8_t {
    return static_cast<uint8_t>((i < older.size() ? a[i] : 0) ^ (i < newer.size() ? b[i] : 0));
  };
  std::size_t i = 0;
  while (i < total) {
    // The zero run: eight bytes at a time where both states have them.
    const std::size_t runStart = i;
    while (i + 8 <= common) {
      uint64_t u, v;
      std::memcpy(&u, a + i, 8);
      std::memcpy(&v, b + i, 8);
      if (u != v) break;
      i += 8;
    }
    while (i < total && x(i) == 0) ++i;
    if (i == total) break;  // trailing zeros need no token
    // The literal bytes, up to the next run of zeros worth a token.
    const std::size_t litStart = i;
    std::size_t zeros = 0;
    while (i < total && zeros < shortestRun) {
      zeros = x(i) == 0 ? zeros + 1 : 0;
      ++i;
    }
    const std::size_t litEnd = zeros >= shortestRun ? i - zeros : i;
    i = litEnd;
    putCount(out, litStart - runStart);
    putCount(out, litEnd - litStart);
    for (std::size_t k = litStart; k < litEnd; ++k) out.push_back(x(k));
  }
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
// A state's bytes: the SNA file of the machine (its length first), the
// display list's layout and words, and the colours the frame started from.

namespace {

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

void writeState(const Cpc& cpc, const PictureStart& colours, std::vector<uint8_t>& out) {
  out.clear();
  const std::vector<uint8_t> sna = writeSna(takeSnapshot(cpc));
  appendLe32(out, static_cast<uint32_t>(sna.size()));
  out.insert(out.end(), sna.begin(), sna.end());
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
  uint32_t snaSize = 0;
  if (!getRaw(p, end, snaSize) || snaSize > static_cast<std::size_t>(end - p)) {
    error = "the state is damaged";
    return false;
  }
  SnaFile sna;
  const SnaResult parsed = parseSna(p, snaSize, sna);
  if (!parsed.ok) {
    error = "the state's snapshot cannot be read: " + parsed.error;
    return false;
  }
  p += snaSize;
  // The banks a snapshot leaves out are those that held only zeros then.
  const int banks = cpc.ramBanking ? SnaFile::maxBanks : 1;
  for (int bank = 0; bank < banks; ++bank)
    if (sna.banks[bank].size() != SnaFile::bankSize)
      std::memset(cpc.memory.ram + static_cast<std::size_t>(bank) * SnaFile::bankSize, 0, SnaFile::bankSize);
  std::vector<std::string> notes;
  if (!restoreSnapshot(cpc, sna, error, notes)) return false;
  DisplayList& list = cpc.displayList;
  uint32_t length = 0;
  uint64_t tapePosition = 0;
  if (!getRaw(p, end, list.lineLayout) || !getRaw(p, end, list.syncCentre) || !getRaw(p, end, list.rowOrigin) ||
      !getRaw(p, end, list.rowUnits) || !getRaw(p, end, colours) || !getRaw(p, end, tapePosition) || !getRaw(p, end, length) ||
      length >= DisplayList::capacity || static_cast<std::size_t>(end - p) != (length + 1) * sizeof list.words[0]) {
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
  std::size_t bytes = newest.capacity() + scratch.capacity() + cursorState.capacity() + ring.capacity() * sizeof(Entry);
  for (const Entry& e : ring) bytes += e.delta.capacity();
  return bytes;
}

void StateHistory::dropOldest() {
  deltaBytes -= entry(0).delta.size();
  first = (first + 1) % ring.size();
  --entryCount;
}

void StateHistory::frameDone(const Cpc& cpc) {
  if (!on()) return;
  if (recorded != &cpc || recordedModel != cpc.model) {
    clear();
    recorded = &cpc;
    recordedModel = cpc.model;
  }
  ++frames;
  if (frames % interval == 0 || !holding()) capture(cpc);
  lastColours = coloursOf(cpc);
  haveColours = true;
}

void StateHistory::capture(const Cpc& cpc) {
  writeState(cpc, haveColours ? lastColours : coloursOf(cpc), scratch);
  if (holding() && !ring.empty()) {
    if (entryCount == ring.size()) dropOldest();
    Entry& e = entry(entryCount);
    e.frame = newestAt;
    encodeDelta(newest, scratch, e.delta);
    deltaBytes += e.delta.size();
    ++entryCount;
    while (entryCount > 0 && bytesHeld() > maxBytes) dropOldest();
  }
  newest.swap(scratch);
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
