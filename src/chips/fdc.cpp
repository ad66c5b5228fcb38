#include "fdc.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr uint8_t flagMultiTrack = 0x80;
constexpr uint8_t flagSkip = 0x20;

constexpr uint8_t codeWriteDeleted = 0x09;
constexpr uint8_t codeScanEqual = 0x11;
constexpr uint8_t codeScanLowOrEqual = 0x19;
constexpr uint8_t codeScanHighOrEqual = 0x1D;

constexpr uint8_t st0Head = 0x04;
constexpr uint8_t st0NotReady = 0x08;
constexpr uint8_t st0SeekEnd = 0x20;
constexpr uint8_t st0Abnormal = 0x40;
constexpr uint8_t st0Invalid = 0x80;
constexpr uint8_t st0Failed = 0xC0;
constexpr uint8_t st1MissingAddress = 0x01;
constexpr uint8_t st1NotWritable = 0x02;
constexpr uint8_t st1NoData = 0x04;
constexpr uint8_t st1Overrun = 0x10;
constexpr uint8_t st1DataError = 0x20;
constexpr uint8_t st1EndOfCylinder = 0x80;
constexpr uint8_t st2MissingData = 0x01;
constexpr uint8_t st2BadCylinder = 0x02;
constexpr uint8_t st2ScanNotSatisfied = 0x04;
constexpr uint8_t st2ScanHit = 0x08;
constexpr uint8_t st2WrongCylinder = 0x10;
constexpr uint8_t st2DataError = 0x20;
constexpr uint8_t st2ControlMark = 0x40;
constexpr uint8_t st3TwoSided = 0x08;
constexpr uint8_t st3Track0 = 0x10;
constexpr uint8_t st3Ready = 0x20;
constexpr uint8_t st3WriteProtected = 0x40;

// Parameters of the reads, writes and scans.
constexpr int pC = 1, pH = 2, pR = 3, pN = 4, pEot = 5, pDtl = 7;

// Data bytes per sector: 128 << N, or DTL (at most 128) when N is 0.
uint32_t dataLength(uint8_t n, uint8_t dtl) {
  if (n == 0) return dtl == 0 || dtl > 128 ? 128 : dtl;
  return 128u << std::min<uint8_t>(n, 8);
}

// The sector was read with an error when the disk was imaged.
bool recordedError(const FloppySector& s) {
  return (s.st1 & (st1DataError | st1NoData | st1MissingAddress)) || (s.st2 & (st2DataError | st2MissingData));
}

constexpr uint8_t codeReadId = 0x0A;

// SPECIFY's times at the CPC's 4 MHz clock, in units.
uint64_t stepTime(uint8_t srt) { return (16u - (srt & 0x0F)) * 2000u; }
uint64_t headLoadTime(uint8_t hlt) { return (hlt ? hlt : 128u) * 4000u; }
uint64_t headUnloadTime(uint8_t hut) { return (hut ? hut : 16u) * 32000u; }

bool isScan(uint8_t code) { return code == codeScanEqual || code == codeScanLowOrEqual || code == codeScanHighOrEqual; }

}  // namespace

void Fdc::buildCommandTable() {
  for (FdcCommand& c : commands) c = FdcCommand{0, nullptr, nullptr, nullptr, &Fdc::resultInvalid};
  auto set = [&](int code, uint8_t count, void (Fdc::*start)(), void (Fdc::*firstData)(), void (Fdc::*dataIn)(uint8_t),
                 void (Fdc::*result)()) {
    commands[code] = FdcCommand{count, start, firstData, dataIn, result ? result : &Fdc::resultInvalid};
  };
  set(0x02, 8, &Fdc::startReadTrack, &Fdc::fillTransfer, nullptr, &Fdc::resultSeven);
  set(0x03, 2, &Fdc::startSpecify, nullptr, nullptr, nullptr);
  set(0x04, 1, &Fdc::startDefault, nullptr, nullptr, &Fdc::resultSt3);  // SENSE DRIVE STATUS
  set(0x05, 8, &Fdc::startWrite, nullptr, &Fdc::writeByte, &Fdc::resultSeven);
  set(0x06, 8, &Fdc::startReadData, &Fdc::fillTransfer, nullptr, &Fdc::resultSeven);
  set(0x07, 1, &Fdc::startRecalibrate, nullptr, nullptr, nullptr);
  set(0x08, 0, &Fdc::startDefault, nullptr, nullptr, &Fdc::resultInterrupt);  // SENSE INTERRUPT STATUS
  set(0x09, 8, &Fdc::startWrite, nullptr, &Fdc::writeByte, &Fdc::resultSeven);
  set(0x0A, 1, &Fdc::startReadId, nullptr, nullptr, &Fdc::resultSeven);
  set(0x0C, 8, &Fdc::startReadDeleted, &Fdc::fillTransfer, nullptr, &Fdc::resultSeven);
  set(0x0D, 5, &Fdc::startFormat, nullptr, &Fdc::formatByte, &Fdc::resultSeven);
  set(0x0F, 2, &Fdc::startSeek, nullptr, nullptr, nullptr);
  for (int code : {codeScanEqual, codeScanLowOrEqual, codeScanHighOrEqual})
    set(code, 8, &Fdc::startScan, nullptr, &Fdc::scanByte, &Fdc::resultSeven);
}

void Fdc::connect(FloppyDrive* a, FloppyDrive* b) {
  drives[0] = a;
  drives[1] = b;
}

void Fdc::init() {
  buildCommandTable();
  reset();
}

void Fdc::reset() {
  motor = false;
  dataIn = false;
  transferring = false;
  endAt = never;
  phase = FdcPhase::command;
  if (headLoadedUntil == never) headLoadedUntil = clock;
  schedule();
}

// Time: what happens without the CPU, in the order it happens, up to the
// clock. Every change to what is awaited reschedules (schedule), so
// eventAt is never later than the next event; an earlier one is harmless.
void Fdc::runEvents() {
  while (eventAt <= clock) {
    const uint64_t at = eventAt;
    if (seeking && seekEndAt == at) finishSeek();
    else executionEvent(at);
    schedule();
  }
}

void Fdc::schedule() {
  uint64_t next = seeking ? seekEndAt : never;
  if (phase == FdcPhase::execution) {
    const uint64_t execution = transferring ? (noOverrun ? never : byteAt + byteTime) : endAt;
    next = std::min(next, execution);
  }
  eventAt = next;
}

void Fdc::executionEvent(uint64_t at) {
  if (phase != FdcPhase::execution) return;
  if (transferring) {
    overrun(at);
    return;
  }
  const FloppyDrive* d = drives[drive];
  if (diskCommand && !(d && d->diskIn() && d->diskChanges() == searchChanges)) {
    abortNotReady();
    return;
  }
  toResult(at);
}

// The byte under the head was not taken (or not given) before the next one.
void Fdc::overrun(uint64_t at) {
  st0 = static_cast<uint8_t>((st0 & 0x07) | st0Abnormal);
  st1 = st1Overrun;
  st2 = 0;
  idFromParameters();
  if (!dataIn && transferSector < foundCount) resultR = foundR[transferSector];
  toResult(at);
}

// The command ends at `at`: until then the controller is busy.
void Fdc::finishAt(uint64_t at) {
  phase = FdcPhase::execution;
  transferring = false;
  endAt = at;
  schedule();
}

void Fdc::toResult(uint64_t at) {
  phase = FdcPhase::result;
  transferring = false;
  endAt = never;
  if (headLoadedUntil == never) headLoadedUntil = at + headUnloadTime(headUnload);
  schedule();
}

// Where a command that reads or writes begins to look at the disk: once the
// head has loaded. It stays loaded until the command ends.
uint64_t Fdc::searchStart() {
  uint64_t t = clock;
  if (clock >= headLoadedUntil) t += headLoadTime(headLoad);
  headLoadedUntil = never;
  return t;
}

uint64_t Fdc::nextPass(uint64_t t, uint32_t position) const {
  if (t < motorStart) t = motorStart;
  const uint64_t angle = (t - motorStart) % revolution;
  const uint64_t target = static_cast<uint64_t>(position) * byteTime;
  return t + (target > angle ? target - angle : revolution - angle + target);
}

const Fdc::TrackLayout& Fdc::layoutTrack(unsigned side) {
  FloppyDrive& d = *drives[drive];
  const uint8_t count = d.sectorCount(side);
  const uint32_t gap = d.gap3(side);
  uint64_t idEnd[256], dataStart[256], dataEnd[256];
  uint64_t at = indexBytes;
  for (unsigned i = 0; i < count; ++i) {
    const FloppySector s = d.sector(side, static_cast<uint8_t>(i));
    idEnd[i] = at + idBytes;
    dataStart[i] = idEnd[i] + dataMarkBytes;
    dataEnd[i] = dataStart[i] + (128u << std::min<uint8_t>(s.n, 8)) + crcBytes;
    at = dataEnd[i] + gap;
  }
  // A track longer than a revolution keeps its proportions within one.
  const uint64_t total = std::max<uint64_t>(at, trackBytes);
  auto fit = [&](uint64_t v) { return static_cast<uint16_t>(v * (trackBytes - 1) / total); };
  layout.count = count;
  for (unsigned i = 0; i < count; ++i) {
    layout.idEnd[i] = total == trackBytes ? static_cast<uint16_t>(idEnd[i]) : fit(idEnd[i]);
    layout.dataStart[i] = total == trackBytes ? static_cast<uint16_t>(dataStart[i]) : fit(dataStart[i]);
    layout.dataEnd[i] = total == trackBytes ? static_cast<uint16_t>(dataEnd[i]) : fit(dataEnd[i]);
  }
  return layout;
}

uint8_t Fdc::readStatus(uint64_t now) {
  catchUp(now);
  if (phase != FdcPhase::command) accessAt = clock;
  const uint8_t seekBits = seeking ? static_cast<uint8_t>(1u << seekDrive) : 0;
  switch (phase) {
    case FdcPhase::command: return 0x80 | seekBits;
    case FdcPhase::parameters: return 0x90 | seekBits;
    case FdcPhase::execution:
      if (transferring && clock >= byteAt) return (dataIn ? 0xB0 : 0xF0) | seekBits;
      return (commandCode == codeReadId ? 0x10 : 0x30) | seekBits;
    case FdcPhase::result: return 0xD0 | seekBits;
  }
  return 0x80;
}

uint8_t Fdc::readData(uint64_t now) {
  catchUp(now);
  if (phase != FdcPhase::command) accessAt = clock;
  if (phase == FdcPhase::execution) {
    // Nothing to give before the byte has passed the head, nor to a CPU
    // that should be sending.
    if (dataIn || !transferring || clock < byteAt) return 0xFF;
    const auto onFirstData = commands[commandCode].onFirstData;
    if (transferIndex == 0 && onFirstData) {
      (this->*onFirstData)();
      if (phase != FdcPhase::execution) return transfer[0];  // the disk changed: no data
    }
    // An empty transfer still hands over the buffer's first byte.
    const uint8_t value = transfer[transferIndex < transferSize ? transferIndex : 0];
    ++transferIndex;
    if (transferIndex >= std::max<uint32_t>(transferLength, 1)) {
      transferring = false;  // the result follows the last sector's CRC (endAt)
    } else if (transferIndex >= foundEnd[transferSector]) {
      while (transferSector + 1 < foundCount && foundEnd[transferSector] <= transferIndex) ++transferSector;
      byteAt = foundAt[transferSector];
    } else {
      byteAt += byteTime;
    }
    schedule();
    return value;
  }
  if (phase == FdcPhase::result) {
    if (resultIndex == 0) {
      const auto onResult = commands[commandCode].onResult;
      (this->*onResult)();
    }
    const uint8_t value = resultIndex < sizeof results ? results[resultIndex] : 0xFF;
    ++resultIndex;
    if (resultIndex >= resultCount) phase = FdcPhase::command;
    return value;
  }
  return 0xFF;
}

void Fdc::writeMotor(uint8_t value, uint64_t now) {
  catchUp(now);
  const bool on = value & 1;
  if (on && !motor) {
    motorStart = clock;
    readyAt = clock + spinUpTime;
  }
  motor = on;
}

void Fdc::writeData(uint8_t value, uint64_t now) {
  catchUp(now);
  accessAt = clock;
  switch (phase) {
    case FdcPhase::command:
    case FdcPhase::result: {  // a new command drops the rest of the result
      commandCode = value & 0x1F;
      commandFlags = value & 0xE0;
      parameterIndex = 0;
      transferIndex = 0;
      resultIndex = 0;
      const FdcCommand& command = commands[commandCode];
      if (!command.onStart) {  // not a command: one result byte, 0x80
        phase = FdcPhase::result;
        break;
      }
      phase = FdcPhase::parameters;
      parameterCount = command.parameterCount;
      if (parameterCount == 0) startCommand();
      break;
    }
    case FdcPhase::parameters:
      if (parameterIndex < sizeof parameters) parameters[parameterIndex] = value;
      ++parameterIndex;
      if (parameterIndex >= parameterCount) startCommand();
      break;
    case FdcPhase::execution:
      // A byte for a write, format or scan when the controller asks for one;
      // while it sends or waits, the byte is lost.
      if (dataIn && transferring && clock >= byteAt) {
        const auto onDataIn = commands[commandCode].onDataIn;
        (this->*onDataIn)(value);
      }
      break;
  }
  schedule();
}

void Fdc::startCommand() {
  savedSt0 = st0;
  st1 = 0;
  st2 = 0;
  drive = parameters[0] & 1;  // units 2 and 3 are drives A and B
  head = (parameters[0] >> 2) & 1;
  st0 = static_cast<uint8_t>(head << 2 | drive);
  dataIn = false;
  transferring = false;
  noOverrun = false;
  diskCommand = false;
  endAt = never;
  phase = FdcPhase::execution;
  const auto onStart = commands[commandCode].onStart;
  (this->*onStart)();
}

void Fdc::startDefault() { phase = FdcPhase::result; }

void Fdc::startSpecify() {
  phase = FdcPhase::command;
  stepRate = parameters[0] >> 4;
  headUnload = parameters[0] & 0x0F;
  headLoad = parameters[1] >> 1;
}

uint8_t Fdc::formattedTrack() {
  const uint8_t count = drives[drive]->sectorCount(head);
  if (count != 0) return count;
  st0 |= st0Abnormal;
  st1 |= st1MissingAddress;
  return 0;
}

// What every read, write, scan and format checks first: the drive is ready.
// False when the command has ended; the result phase follows either way.
bool Fdc::readyChecks() {
  phase = FdcPhase::result;
  seekDone = false;
  const FloppyDrive* d = drives[drive];
  if (!ready() || !d || !d->diskIn()) {
    st0 |= st0Failed | st0NotReady;
    return false;
  }
  searchChanges = d->diskChanges();
  diskCommand = true;
  return true;
}

// True, with the command ended as not ready, when the disk the command
// started on is no longer in the drive.
bool Fdc::diskChanged() {
  const FloppyDrive* d = drives[drive];
  if (d && d->diskIn() && d->diskChanges() == searchChanges) return false;
  abortNotReady();
  return true;
}

void Fdc::abortNotReady() {
  st0 = static_cast<uint8_t>((st0 & 0x07) | st0Failed | st0NotReady);
  st1 = 0;
  st2 = 0;
  toResult(clock);
}

void Fdc::idFromParameters() {
  resultC = parameters[pC];
  resultH = parameters[pH];
  resultR = parameters[pR];
  resultN = parameters[pN];
}

// The index of the sector whose ID is the C H R N parameters on the track
// under `side` (count sectors), the first of them to pass the head from time
// t, with t moved to when its ID has passed; or count when the track has
// none: ND, and WC (BC) when IDs of another cylinder (0xFF) passed the head,
// with t moved to the second index hole.
uint8_t Fdc::findSector(unsigned side, uint8_t count, uint64_t& t) {
  FloppyDrive& d = *drives[drive];
  const TrackLayout& l = layoutTrack(side);
  bool otherCylinder = false, badCylinder = false;
  uint8_t best = count;
  uint64_t bestAt = never;
  for (uint8_t i = 0; i < count; ++i) {
    const FloppySector s = d.sector(side, i);
    if (s.c == parameters[pC] && s.h == parameters[pH] && s.r == parameters[pR] && s.n == parameters[pN]) {
      const uint64_t at = nextPass(t, l.idEnd[i]);
      if (at < bestAt) {
        best = i;
        bestAt = at;
      }
      continue;
    }
    if (s.c == parameters[pC]) continue;
    otherCylinder = true;
    if (s.c == 0xFF) badCylinder = true;
  }
  if (best < count) {
    t = bestAt;
    return best;
  }
  st0 |= st0Abnormal;
  st1 |= st1NoData;
  if (otherCylinder) st2 |= st2WrongCylinder;
  if (badCylinder) st2 |= st2BadCylinder;
  t = nextPass(t, 0) + revolution;
  return count;
}

void Fdc::startReadData() { startRead(false); }
void Fdc::startReadDeleted() { startRead(true); }

// READ DATA and READ DELETED DATA: the search for every sector from R to
// EOT, worked out at once with the time each sector's data pass the head;
// the bytes are handed over at those times, and taken from the disk at the
// first read of the data register.
void Fdc::startRead(bool deleted) {
  if (!readyChecks()) return;
  idFromParameters();
  sectorLength = dataLength(parameters[pN], parameters[pDtl]);
  foundCount = 0;
  const bool skip = commandFlags & flagSkip;
  const bool multiTrack = commandFlags & flagMultiTrack;
  uint64_t t = searchStart();
  // Each round finds one sector or ends; R comes round to EOT within 256
  // rounds on each head.
  FloppyDrive& d = *drives[drive];
  for (int round = 0; round < 512; ++round) {
    const uint8_t count = formattedTrack();
    if (count == 0) {
      t = nextPass(t, 0) + revolution;  // no address mark by the second index hole
      break;
    }
    const uint8_t position = findSector(head, count, t);
    idFromParameters();
    if (position == count) break;
    const FloppySector s = d.sector(head, position);
    const uint64_t dataAt = t + static_cast<uint64_t>(layout.dataStart[position] - layout.idEnd[position]) * byteTime;
    const uint32_t length = std::min(sectorLength, s.size);
    t = std::max(t + static_cast<uint64_t>(layout.dataEnd[position] - layout.idEnd[position]) * byteTime,
                 dataAt + static_cast<uint64_t>(length + crcBytes) * byteTime);
    const bool otherMark = ((s.st2 & FloppyDrive::deletedMark) != 0) != deleted;
    const bool atEot = parameters[pR] == parameters[pEot];
    const bool last = atEot && !(multiTrack && head == 0);
    if (otherMark) st2 |= st2ControlMark;
    if (!(otherMark && skip)) {
      foundR[foundCount] = s.r;
      foundAt[foundCount] = dataAt + byteTime;
      found[foundCount++] = static_cast<uint16_t>(head << 8 | position);
      st1 |= s.st1;
      st2 |= s.st2 & ~FloppyDrive::deletedMark;
      if (recordedError(s)) {
        st0 |= st0Abnormal;
        if (last) st1 |= st1EndOfCylinder;
        break;
      }
      if (otherMark) break;  // the read ends after it
    }
    if (last) {
      st0 |= st0Abnormal;
      st1 |= st1EndOfCylinder;
      break;
    }
    if (atEot) {  // MT: on with sector 1 of head 1
      head = 1;
      st0 |= st0Head;
      parameters[pH] ^= 1;
      parameters[pR] = 1;
    } else {
      ++parameters[pR];
    }
  }
  endAt = t;
  beginTransfer();
}

// The execution phase of a read: the transfer's layout by sectors, then the
// first byte awaited; the command ends at endAt (after the last sector's
// data, or when the search failed).
void Fdc::beginTransfer() {
  FloppyDrive& d = *drives[drive];
  uint32_t total = 0;
  for (uint16_t k = 0; k < foundCount; ++k) {
    const FloppySector s = d.sector(found[k] >> 8, found[k] & 0xFF);
    total += std::min({sectorLength, s.size, transferSize - total});
    foundEnd[k] = total;
  }
  transferLength = total;
  transferIndex = 0;
  transferSector = 0;
  if (foundCount == 0) {
    finishAt(endAt);
    return;
  }
  while (transferSector + 1 < foundCount && foundEnd[transferSector] == 0) ++transferSector;
  phase = FdcPhase::execution;
  dataIn = false;
  transferring = true;
  byteAt = foundAt[transferSector];
  endAt = std::max(endAt, byteAt + static_cast<uint64_t>(crcBytes) * byteTime);
  schedule();
}

// READ TRACK: from the index hole, the sectors in the order they pass the
// head, whatever their IDs.
void Fdc::startReadTrack() {
  if (!readyChecks()) return;
  idFromParameters();
  sectorLength = dataLength(parameters[pN], parameters[pDtl]);
  foundCount = 0;
  const uint64_t index = nextPass(searchStart(), 0);
  const uint8_t onTrack = formattedTrack();
  if (onTrack == 0) {
    finishAt(index + revolution);
    return;
  }
  FloppyDrive& d = *drives[drive];
  layoutTrack(head);
  const uint8_t count = std::min(parameters[pEot], onTrack);
  bool mismatch = false;
  uint64_t t = index;
  for (uint8_t i = 0; i < count; ++i) {
    const FloppySector s = d.sector(head, i);
    const uint8_t r = static_cast<uint8_t>(parameters[pR] + i);
    if (s.c != parameters[pC] || s.h != parameters[pH] || s.r != r || s.n != parameters[pN]) mismatch = true;
    st1 |= s.st1 & st1DataError;  // an error is reported; the read goes on
    st2 |= s.st2 & st2DataError;
    const uint64_t dataAt = std::max(t, index + static_cast<uint64_t>(layout.dataStart[i]) * byteTime);
    const uint32_t length = std::min(sectorLength, s.size);
    t = std::max(index + static_cast<uint64_t>(layout.dataEnd[i]) * byteTime,
                 dataAt + static_cast<uint64_t>(length + crcBytes) * byteTime);
    foundR[foundCount] = r;
    foundAt[foundCount] = dataAt + byteTime;
    found[foundCount++] = static_cast<uint16_t>(head << 8 | i);
    resultR = r;
  }
  if (mismatch) st1 |= st1NoData;
  st0 |= st0Abnormal;
  st1 |= st1EndOfCylinder;
  endAt = t;
  beginTransfer();
}

void Fdc::fillTransfer() {
  transferLength = 0;
  FloppyDrive* d = drives[drive];
  if (!d || !d->diskIn() || d->diskChanges() != searchChanges) {
    // Another disk went in since the search: its sectors are not the ones found.
    abortNotReady();
    return;
  }
  // A sector no longer on the track gives nothing.
  for (uint16_t i = 0; i < foundCount && transferLength < transferSize; ++i) {
    const unsigned side = found[i] >> 8;
    const uint8_t position = found[i] & 0xFF;
    if (position >= d->sectorCount(side)) continue;
    const std::size_t room = std::min<std::size_t>(sectorLength, transferSize - transferLength);
    transferLength += static_cast<uint32_t>(d->readSector(side, position, transfer + transferLength, room));
  }
}

// WRITE DATA and WRITE DELETED DATA: the CPU sends each sector's bytes in
// turn, from R to EOT, as the sector passes the head.
void Fdc::startWrite() {
  if (!readyChecks()) return;
  idFromParameters();
  if (drives[drive]->diskWriteProtected()) {
    st0 |= st0Abnormal;
    st1 |= st1NotWritable;
    return;
  }
  sectorLength = dataLength(parameters[pN], parameters[pDtl]);
  streamHead = head;
  if (!locateStreamSector(searchStart())) return;
  dataIn = true;
}

// Finds the sector R for a write or a scan from time `from`; a scan passes
// over deleted data when SK is set. True with its first byte awaited; false
// when the command ends (at the time the search did).
bool Fdc::locateStreamSector(uint64_t from) {
  FloppyDrive& d = *drives[drive];
  const bool scan = isScan(commandCode);
  lastSector = false;
  uint64_t t = from;
  for (int round = 0; round < 512; ++round) {
    const uint8_t count = d.sectorCount(streamHead);
    if (count == 0) {
      st0 |= st0Abnormal;
      st1 |= st1MissingAddress;
      finishAt(nextPass(t, 0) + revolution);
      return false;
    }
    const uint8_t position = findSector(streamHead, count, t);
    idFromParameters();
    if (position == count) {
      finishAt(t);
      return false;
    }
    const uint64_t dataAt = t + static_cast<uint64_t>(layout.dataStart[position] - layout.idEnd[position]) * byteTime;
    streamEndAt = std::max(t + static_cast<uint64_t>(layout.dataEnd[position] - layout.idEnd[position]) * byteTime,
                           dataAt + static_cast<uint64_t>(sectorLength + crcBytes) * byteTime);
    streamSector = position;
    streamIndex = 0;
    const bool deletedData = d.sector(streamHead, position).st2 & FloppyDrive::deletedMark;
    if (!scan || !deletedData || !(commandFlags & flagSkip)) {
      if (scan && deletedData) {
        st2 |= st2ControlMark;
        lastSector = true;
      }
      phase = FdcPhase::execution;
      transferring = true;
      byteAt = dataAt;
      schedule();
      return true;
    }
    st2 |= st2ControlMark;
    t = streamEndAt;
    if (!nextSectorId()) break;
  }
  st2 |= st2ScanNotSatisfied;
  finishAt(t);
  return false;
}

// Moves R on to the next sector (MT: from EOT on head 0 to sector 1 of head
// 1). False at the end of the cylinder.
bool Fdc::nextSectorId() {
  uint8_t& r = parameters[pR];
  const uint8_t eot = parameters[pEot];
  const bool scan = isScan(commandCode);
  const unsigned step = scan ? std::max<uint8_t>(parameters[pDtl], 1) : 1;
  const bool atEnd = scan ? r >= eot || r + step > 0xFF : r == eot;
  if (!atEnd) {
    r = static_cast<uint8_t>(r + step);
    return true;
  }
  if ((commandFlags & flagMultiTrack) && streamHead == 0) {
    streamHead = 1;
    head = 1;
    st0 |= st0Head;
    parameters[pH] ^= 1;
    r = 1;
    return true;
  }
  return false;
}

void Fdc::writeByte(uint8_t value) {
  if (diskChanged()) return;
  FloppyDrive& d = *drives[drive];
  if (streamSector >= d.sectorCount(streamHead)) {
    abortNotReady();
    return;
  }
  d.writeSectorByte(streamHead, streamSector, streamIndex, value);
  if (++streamIndex < sectorLength) {
    byteAt += byteTime;
    return;
  }
  // N = 0: the rest of the 128 bytes after DTL are written as zeros.
  if (parameters[pN] == 0)
    for (uint32_t i = sectorLength; i < 128; ++i) d.writeSectorByte(streamHead, streamSector, i, 0);
  d.markWritten(streamHead, streamSector, commandCode == codeWriteDeleted);
  if (!nextSectorId()) {
    st0 |= st0Abnormal;
    st1 |= st1EndOfCylinder;
    finishAt(streamEndAt);
    return;
  }
  locateStreamSector(streamEndAt);
}

// SCAN EQUAL, LOW OR EQUAL, HIGH OR EQUAL: the CPU sends bytes to compare
// with each sector's (0xFF matches anything) until a sector meets the
// condition (SH when every byte was equal) or none did by EOT (SN).
void Fdc::startScan() {
  if (!readyChecks()) return;
  idFromParameters();
  sectorLength = dataLength(parameters[pN], 0);
  streamHead = head;
  if (!locateStreamSector(searchStart())) return;
  scanEqual = true;
  scanMet = true;
  dataIn = true;
}

void Fdc::scanByte(uint8_t value) {
  if (diskChanged()) return;
  FloppyDrive& d = *drives[drive];
  if (streamSector >= d.sectorCount(streamHead)) {
    abortNotReady();
    return;
  }
  if (value != 0xFF) {
    const uint8_t disk = d.sectorByte(streamHead, streamSector, streamIndex);
    if (disk != value) scanEqual = false;
    const bool fails = commandCode == codeScanEqual        ? disk != value
                       : commandCode == codeScanLowOrEqual ? disk > value
                                                           : disk < value;
    if (fails) scanMet = false;
  }
  if (++streamIndex < sectorLength) {
    byteAt += byteTime;
    return;
  }
  if (scanMet) {
    if (scanEqual) st2 |= st2ScanHit;
    finishAt(streamEndAt);
    return;
  }
  if (lastSector || !nextSectorId()) {
    st2 |= st2ScanNotSatisfied;
    finishAt(streamEndAt);
    return;
  }
  scanEqual = true;
  scanMet = true;
  locateStreamSector(streamEndAt);
}

// FORMAT TRACK: N, SC sectors, GPL, filler D; from the index hole the CPU
// sends C H R N of each sector, then the track under the head is laid out
// anew; the command ends at the next index hole.
void Fdc::startFormat() {
  if (!readyChecks()) return;
  const FloppyDrive& d = *drives[drive];
  if (d.diskWriteProtected()) {
    st0 |= st0Abnormal;
    st1 |= st1NotWritable;
    return;
  }
  if (!d.canFormat()) {
    st0 |= st0Abnormal;
    st1 |= st1MissingAddress;
    return;
  }
  byteAt = nextPass(searchStart(), 0);  // the revolution formatted starts here
  transferIndex = 0;
  transferLength = 4u * parameters[2];
  if (transferLength == 0) {
    finishFormat();
    return;
  }
  phase = FdcPhase::execution;
  dataIn = true;
  transferring = true;
  noOverrun = true;
}

void Fdc::formatByte(uint8_t value) {
  transfer[transferIndex] = value;  // at most 4 * 255 bytes
  if (++transferIndex >= transferLength) finishFormat();
}

void Fdc::finishFormat() {
  if (diskChanged()) return;
  finishAt(std::max(clock, byteAt + revolution));
  FloppyDrive& d = *drives[drive];
  const uint8_t count = parameters[2];
  if (!d.formatTrack(head, transfer, count, parameters[1], parameters[3], parameters[4])) {
    st0 |= st0Abnormal;
    st1 |= st1MissingAddress;
    return;
  }
  if (count == 0) return;
  const uint8_t* id = transfer + 4 * (count - 1);
  resultC = id[0];
  resultH = id[1];
  resultR = id[2];
  resultN = id[3];
}

// SEEK and RECALIBRATE: the controller is free at once; the drive steps
// its head a cylinder per step time and reports at the end.
void Fdc::startSeekTo(uint8_t target) {
  phase = FdcPhase::command;
  if (seeking) finishSeek();
  seekDone = false;
  seekDrive = drive;
  seekHead = head;
  seekTarget = target;
  const FloppyDrive* d = drives[drive];
  const int steps = d ? std::abs(static_cast<int>(target) - static_cast<int>(d->cylinder())) : 0;
  seeking = true;
  seekEndAt = clock + static_cast<uint64_t>(steps) * stepTime(stepRate);
  schedule();
}

void Fdc::finishSeek() {
  seeking = false;
  seekEndAt = never;
  seekDone = true;
  pcn = seekTarget;
  interruptSt0 = static_cast<uint8_t>(st0SeekEnd | seekHead << 2 | seekDrive);
  if (FloppyDrive* d = drives[seekDrive]) d->seek(seekTarget);
}

void Fdc::startRecalibrate() { startSeekTo(0); }

void Fdc::startSeek() { startSeekTo(parameters[1]); }

// READ ID: the ID of the next sector to pass the head, once it has passed.
void Fdc::startReadId() {
  if (!readyChecks()) return;
  const uint64_t t = searchStart();
  const uint8_t count = formattedTrack();
  if (count == 0) {
    finishAt(nextPass(t, 0) + revolution);
    return;
  }
  FloppyDrive& d = *drives[drive];
  const TrackLayout& l = layoutTrack(head);
  uint8_t next = 0;
  uint64_t at = never;
  for (uint8_t i = 0; i < count; ++i) {
    const uint64_t passes = nextPass(t, l.idEnd[i]);
    if (passes < at) {
      at = passes;
      next = i;
    }
  }
  const FloppySector s = d.sector(head, next);
  resultC = s.c;
  resultH = s.h;
  resultR = s.r;
  resultN = s.n;
  st1 |= st1EndOfCylinder;
  finishAt(at);
}

void Fdc::resultSt3() {
  st3 = st0 & 0x07;
  const FloppyDrive* d = drives[drive];
  if (ready() && d && d->diskIn()) {
    st3 |= st3Ready;
    if (d->diskTwoSided()) st3 |= st3TwoSided;
    if (d->cylinder() == 0) st3 |= st3Track0;
    if (d->diskWriteProtected()) st3 |= st3WriteProtected;
  }
  results[0] = st3;
  resultCount = 1;
}

void Fdc::resultSeven() {
  results[0] = st0;
  results[1] = st1;
  results[2] = st2;
  results[3] = resultC;
  results[4] = resultH;
  results[5] = resultR;
  results[6] = resultN;
  resultCount = 7;
}

void Fdc::resultInterrupt() {
  if (seekDone) {
    results[0] = interruptSt0;
    results[1] = pcn;
    resultCount = 2;
    interruptSt0 &= 0x07;  // the seek end is reported once
  } else {
    results[0] = st0Invalid;
    resultCount = 1;
  }
}

void Fdc::resultInvalid() {
  results[0] = st0Invalid;
  resultCount = 1;
}
