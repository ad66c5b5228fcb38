#include "fdc.h"

#include <algorithm>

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
  motorOn = false;
  dataIn = false;
  phase = FdcPhase::command;
}

uint8_t Fdc::readStatus() const {
  switch (phase) {
    case FdcPhase::command: return 0x80;
    case FdcPhase::parameters: return 0x90;
    case FdcPhase::execution: return dataIn ? 0xB0 : 0xF0;
    case FdcPhase::result: return 0xD0;
  }
  return 0x80;
}

uint8_t Fdc::readData() {
  if (phase == FdcPhase::execution) {
    if (dataIn) return 0xFF;  // the controller is waiting for the CPU's bytes
    const auto onFirstData = commands[commandCode].onFirstData;
    if (transferIndex == 0 && onFirstData) (this->*onFirstData)();
    // transferLength never exceeds the buffer; an empty transfer still
    // hands over the buffer's first byte before the result phase.
    const uint8_t value = transfer[transferIndex < transferSize ? transferIndex : 0];
    ++transferIndex;
    if (transferIndex >= transferLength) phase = FdcPhase::result;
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

void Fdc::writeData(uint8_t value) {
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
      // A byte for a write, format or scan; while the controller sends, it is lost.
      if (dataIn) {
        const auto onDataIn = commands[commandCode].onDataIn;
        (this->*onDataIn)(value);
      }
      break;
  }
}

void Fdc::startCommand() {
  savedSt0 = st0;
  st1 = 0;
  st2 = 0;
  drive = parameters[0] & 1;  // units 2 and 3 are drives A and B
  head = (parameters[0] >> 2) & 1;
  st0 = static_cast<uint8_t>(head << 2 | drive);
  dataIn = false;
  phase = FdcPhase::execution;
  const auto onStart = commands[commandCode].onStart;
  (this->*onStart)();
}

void Fdc::startDefault() { phase = FdcPhase::result; }

void Fdc::startSpecify() { phase = FdcPhase::command; }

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
  if (!motorOn || !d || !d->diskIn()) {
    st0 |= st0Failed | st0NotReady;
    return false;
  }
  searchChanges = d->diskChanges();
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
  phase = FdcPhase::result;
}

void Fdc::idFromParameters() {
  resultC = parameters[pC];
  resultH = parameters[pH];
  resultR = parameters[pR];
  resultN = parameters[pN];
}

// The index of the sector whose ID is the C H R N parameters on the track
// under `side` (count sectors), or count when the track has none: ND, and WC
// (BC) when IDs of another cylinder (0xFF) passed the head. A failed search
// has seen the index hole twice: the head is then before the first sector.
uint8_t Fdc::findSector(unsigned side, uint8_t count) {
  FloppyDrive& d = *drives[drive];
  bool otherCylinder = false, badCylinder = false;
  for (uint8_t i = 0; i < count; ++i) {
    const FloppySector s = d.sector(side, i);
    if (s.c == parameters[pC] && s.h == parameters[pH] && s.r == parameters[pR] && s.n == parameters[pN]) return i;
    if (s.c == parameters[pC]) continue;
    otherCylinder = true;
    if (s.c == 0xFF) badCylinder = true;
  }
  st0 |= st0Abnormal;
  st1 |= st1NoData;
  if (otherCylinder) st2 |= st2WrongCylinder;
  if (badCylinder) st2 |= st2BadCylinder;
  d.passIndex(side);
  return count;
}

void Fdc::startReadData() { startRead(false); }
void Fdc::startReadDeleted() { startRead(true); }

// READ DATA and READ DELETED DATA: the search for every sector from R to
// EOT, done at once; the data follow at the first read of the data register.
void Fdc::startRead(bool deleted) {
  if (!readyChecks()) return;
  idFromParameters();
  sectorLength = dataLength(parameters[pN], parameters[pDtl]);
  foundCount = 0;
  const bool skip = commandFlags & flagSkip;
  const bool multiTrack = commandFlags & flagMultiTrack;
  // Each round finds one sector or ends; R comes round to EOT within 256
  // rounds on each head.
  FloppyDrive& d = *drives[drive];
  for (int round = 0; round < 512; ++round) {
    const uint8_t count = formattedTrack();
    if (count == 0) break;
    const uint8_t position = findSector(head, count);
    idFromParameters();
    if (position == count) break;
    d.passSector(head, position);
    const FloppySector s = d.sector(head, position);
    const bool otherMark = ((s.st2 & FloppyDrive::deletedMark) != 0) != deleted;
    const bool atEot = parameters[pR] == parameters[pEot];
    const bool last = atEot && !(multiTrack && head == 0);
    if (otherMark) st2 |= st2ControlMark;
    if (!(otherMark && skip)) {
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
  if (foundCount) phase = FdcPhase::execution;
}

// READ TRACK: the sectors in the order they pass the head from the index
// hole, whatever their IDs.
void Fdc::startReadTrack() {
  if (!readyChecks()) return;
  idFromParameters();
  sectorLength = dataLength(parameters[pN], parameters[pDtl]);
  foundCount = 0;
  const uint8_t onTrack = formattedTrack();
  if (onTrack == 0) return;
  FloppyDrive& d = *drives[drive];
  const uint8_t count = std::min(parameters[pEot], onTrack);
  bool mismatch = false;
  for (uint8_t i = 0; i < count; ++i) {
    const FloppySector s = d.sector(head, i);
    const uint8_t r = static_cast<uint8_t>(parameters[pR] + i);
    if (s.c != parameters[pC] || s.h != parameters[pH] || s.r != r || s.n != parameters[pN]) mismatch = true;
    st1 |= s.st1 & st1DataError;  // an error is reported; the read goes on
    st2 |= s.st2 & st2DataError;
    found[foundCount++] = static_cast<uint16_t>(head << 8 | i);
    d.passSector(head, i);
    resultR = r;
  }
  if (mismatch) st1 |= st1NoData;
  st0 |= st0Abnormal;
  st1 |= st1EndOfCylinder;
  if (foundCount) phase = FdcPhase::execution;
}

void Fdc::fillTransfer() {
  transferLength = 0;
  FloppyDrive* d = drives[drive];
  if (!d || !d->diskIn() || d->diskChanges() != searchChanges) {
    // Another disk went in since the search: its sectors are not the ones found.
    abortNotReady();
    phase = FdcPhase::execution;  // the byte being read still comes from the buffer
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
// turn, from R to EOT.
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
  if (!locateStreamSector()) return;
  phase = FdcPhase::execution;
  dataIn = true;
}

// Finds the sector R for a write or a scan; a scan passes over deleted data
// when SK is set. False when the command has ended.
bool Fdc::locateStreamSector() {
  FloppyDrive& d = *drives[drive];
  const bool scan = isScan(commandCode);
  lastSector = false;
  for (int round = 0; round < 512; ++round) {
    const uint8_t count = d.sectorCount(streamHead);
    if (count == 0) {
      st0 |= st0Abnormal;
      st1 |= st1MissingAddress;
      phase = FdcPhase::result;
      return false;
    }
    const uint8_t position = findSector(streamHead, count);
    idFromParameters();
    if (position == count) {
      phase = FdcPhase::result;
      return false;
    }
    d.passSector(streamHead, position);
    streamSector = position;
    streamIndex = 0;
    if (!scan || !(d.sector(streamHead, position).st2 & FloppyDrive::deletedMark)) return true;
    st2 |= st2ControlMark;
    if (!(commandFlags & flagSkip)) {
      lastSector = true;
      return true;
    }
    if (!nextSectorId()) break;
  }
  st2 |= st2ScanNotSatisfied;
  phase = FdcPhase::result;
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
  if (++streamIndex < sectorLength) return;
  // N = 0: the rest of the 128 bytes after DTL are written as zeros.
  if (parameters[pN] == 0)
    for (uint32_t i = sectorLength; i < 128; ++i) d.writeSectorByte(streamHead, streamSector, i, 0);
  d.markWritten(streamHead, streamSector, commandCode == codeWriteDeleted);
  if (!nextSectorId()) {
    st0 |= st0Abnormal;
    st1 |= st1EndOfCylinder;
    phase = FdcPhase::result;
    return;
  }
  locateStreamSector();
}

// SCAN EQUAL, LOW OR EQUAL, HIGH OR EQUAL: the CPU sends bytes to compare
// with each sector's (0xFF matches anything) until a sector meets the
// condition (SH when every byte was equal) or none did by EOT (SN).
void Fdc::startScan() {
  if (!readyChecks()) return;
  idFromParameters();
  sectorLength = dataLength(parameters[pN], 0);
  streamHead = head;
  if (!locateStreamSector()) return;
  scanEqual = true;
  scanMet = true;
  phase = FdcPhase::execution;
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
  if (++streamIndex < sectorLength) return;
  if (scanMet) {
    if (scanEqual) st2 |= st2ScanHit;
    phase = FdcPhase::result;
    return;
  }
  if (lastSector || !nextSectorId()) {
    st2 |= st2ScanNotSatisfied;
    phase = FdcPhase::result;
    return;
  }
  scanEqual = true;
  scanMet = true;
  locateStreamSector();
}

// FORMAT TRACK: N, SC sectors, GPL, filler D; the CPU sends C H R N of each
// sector, then the track under the head is laid out anew.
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
  transferIndex = 0;
  transferLength = 4u * parameters[2];
  if (transferLength == 0) {
    finishFormat();
    return;
  }
  phase = FdcPhase::execution;
  dataIn = true;
}

void Fdc::formatByte(uint8_t value) {
  transfer[transferIndex] = value;  // at most 4 * 255 bytes
  if (++transferIndex >= transferLength) finishFormat();
}

void Fdc::finishFormat() {
  phase = FdcPhase::result;
  if (diskChanged()) return;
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

void Fdc::startRecalibrate() {
  phase = FdcPhase::command;
  seekDone = true;
  pcn = 0;
  st0 |= st0SeekEnd;
  if (FloppyDrive* d = drives[drive]) d->seek(0);
}

void Fdc::startSeek() {
  phase = FdcPhase::command;
  seekDone = true;
  pcn = parameters[1];
  st0 |= st0SeekEnd;
  if (FloppyDrive* d = drives[drive]) d->seek(parameters[1]);
}

void Fdc::startReadId() {
  if (!readyChecks()) return;
  const uint8_t count = formattedTrack();
  if (count == 0) return;
  FloppyDrive& d = *drives[drive];
  const uint8_t next = static_cast<uint8_t>((d.lastSectorPassed(head) + 1) % count);
  d.passSector(head, next);
  const FloppySector s = d.sector(head, next);
  resultC = s.c;
  resultH = s.h;
  resultR = s.r;
  resultN = s.n;
  st1 |= st1EndOfCylinder;
}

void Fdc::resultSt3() {
  st3 = st0 & 0x07;
  const FloppyDrive* d = drives[drive];
  if (motorOn && d && d->diskIn()) {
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
    results[0] = savedSt0;
    results[1] = pcn;
    resultCount = 2;
  } else {
    results[0] = st0Invalid;
    resultCount = 1;
  }
}

void Fdc::resultInvalid() {
  results[0] = st0Invalid;
  resultCount = 1;
}
