#include "chips/fdc.h"

#include "machine/disk_drive.h"


namespace {

constexpr uint8_t flagSk = 0x20;

constexpr uint8_t st0Abnormal = 0x40;
constexpr uint8_t st0Failed = 0xC0;  // IC = 11: not ready, or no sector
constexpr uint8_t st0NotReady = 0x08;
constexpr uint8_t st0SeekEnd = 0x20;
constexpr uint8_t st1NoData = 0x04;
constexpr uint8_t st1EndOfCylinder = 0x80;
constexpr uint8_t st3TwoSided = 0x08;
constexpr uint8_t st3Track0 = 0x10;
constexpr uint8_t st3Ready = 0x20;

}  // namespace

void Fdc::buildCommandTable() {
  const FdcCommand none{0, &Fdc::startDefault, nullptr, &Fdc::resultSt0};
  for (FdcCommand& c : commands) c = none;
  auto set = [&](int code, uint8_t count, void (Fdc::*start)(), void (Fdc::*firstData)(),
                 void (Fdc::*result)()) {
    commands[code] = FdcCommand{count, start ? start : &Fdc::startDefault, firstData,
                                result ? result : &Fdc::resultSt0};
  };
  set(0x02, 8, nullptr, nullptr, nullptr);  // READ TRACK
  set(0x03, 2, &Fdc::startSpecify, nullptr, nullptr);
  set(0x04, 1, nullptr, nullptr, &Fdc::resultSt3);  // SENSE DRIVE STATUS
  set(0x05, 8, nullptr, nullptr, nullptr);          // WRITE DATA
  set(0x06, 8, &Fdc::startReadData, &Fdc::fillTransfer, &Fdc::resultSeven);
  set(0x07, 1, &Fdc::startRecalibrate, nullptr, nullptr);
  set(0x08, 0, nullptr, nullptr, &Fdc::resultInterrupt);  // SENSE INTERRUPT STATUS
  set(0x09, 8, nullptr, nullptr, nullptr);                // WRITE DELETED DATA
  set(0x0A, 1, &Fdc::startReadId, nullptr, &Fdc::resultSeven);
  set(0x0C, 8, nullptr, nullptr, nullptr);  // READ DELETED DATA
  set(0x0D, 5, nullptr, nullptr, nullptr);  // FORMAT TRACK
  set(0x0F, 2, &Fdc::startSeek, nullptr, nullptr);
  set(0x11, 8, nullptr, nullptr, nullptr);  // SCAN EQUAL
  set(0x19, 8, nullptr, nullptr, nullptr);  // SCAN LOW OR EQUAL
  set(0x1D, 8, nullptr, nullptr, nullptr);  // SCAN HIGH OR EQUAL
}

void Fdc::init() {
  buildCommandTable();
  reset();
}

void Fdc::reset() {
  motorOn = false;
  phase = FdcPhase::command;
}

void Fdc::shutdown() {}

uint8_t Fdc::readStatus() {
  switch (phase) {
    case FdcPhase::command: return 0x80;
    case FdcPhase::parameters: return 0x90;
    case FdcPhase::execution: return 0xF0;
    case FdcPhase::result: return 0xD0;
  }
  return 0x80;
}

uint8_t Fdc::readData() {
  if (phase == FdcPhase::execution) {
    const FdcCommand& command = commands[commandCode];
    if (transferIndex == 0 && command.onFirstData) (this->*command.onFirstData)();
    // transferLength never exceeds the buffer; an empty transfer still
    // hands over the buffer's first byte before the result phase.
    const uint8_t value = transfer[transferIndex < transferSize ? transferIndex : 0];
    ++transferIndex;
    if (transferIndex >= transferLength) phase = FdcPhase::result;
    return value;
  }
  if (phase == FdcPhase::result) {
    if (resultIndex == 0) (this->*commands[commandCode].onResult)();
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
    case FdcPhase::result:  // a new command drops the rest of the result
      commandCode = value & 0x1F;
      commandFlags = value & 0xE0;
      phase = FdcPhase::parameters;
      parameterIndex = 0;
      transferIndex = 0;
      resultIndex = 0;
      parameterCount = commands[commandCode].parameterCount;
      if (parameterCount == 0) startCommand();
      break;
    case FdcPhase::parameters:
      if (parameterIndex < sizeof parameters) parameters[parameterIndex] = value;
      ++parameterIndex;
      if (parameterIndex >= parameterCount) startCommand();
      break;
    case FdcPhase::execution:
      break;  // the controller is sending; the byte is lost
  }
}

void Fdc::writeMotor(uint8_t value) {
  motorOn = value & 1;
}

void Fdc::startCommand() {
  savedSt0 = st0;
  st1 = 0;
  st2 = 0;
  drive = parameters[0] & 1;  // units 2 and 3 are drives A and B
  head = (parameters[0] >> 2) & 1;
  st0 = static_cast<uint8_t>(head << 2 | drive);
  phase = FdcPhase::execution;
  (this->*commands[commandCode].onStart)();
}

void Fdc::startDefault() { phase = FdcPhase::result; }

void Fdc::startSpecify() { phase = FdcPhase::command; }

// The checks READ DATA and READ ID share; false when the command has ended.
bool Fdc::commonReadChecks() {
  phase = FdcPhase::result;
  seekDone = false;
  DiskDrive& d = *drives[drive];
  if (!motorOn || !d.loaded) {
    st0 |= st0Failed | st0NotReady;
    return false;
  }
  const Track* track = d.image.track(d.currentCylinder, head);
  if (!track || track->sectorCount == 0) {
    st0 |= st0Failed;
    st1 |= st1NoData;
    return false;
  }
  return true;
}

void Fdc::startReadData() {
  if (!commonReadChecks()) return;
  DiskDrive& d = *drives[drive];
  Track& track = *d.image.track(d.currentCylinder, head);
  if (!(commandFlags & flagSk)) st0 |= st0Abnormal;
  foundCount = 0;
  searchInsertions = d.insertions;
  // R counts up to EOT; with at most 29 sectors on a track a search fails
  // long before R could come round again, and 256 rounds bound it anyway.
  for (int round = 0; round < 256 && parameters[3] <= parameters[5]; ++round) {
    uint8_t position = 0;
    while (position < track.sectorCount) {
      const Sector& s = track.sectors[position];
      if (s.c == parameters[1] && s.h == parameters[2] && s.r == parameters[3] && s.n == parameters[4])
        break;
      ++position;
    }
    track.rotation = position;
    resultC = parameters[1];
    resultH = parameters[2];
    resultR = parameters[3];
    resultN = parameters[4];
    if (position == track.sectorCount) {
      st0 |= st0Failed;
      st1 |= st1NoData;
      if (foundCount == 0) return;  // nothing to transfer: straight to the result
      break;
    }
    const Sector& s = track.sectors[position];
    found[foundCount++] = position;
    st1 = s.st1 | st1EndOfCylinder;
    st2 = s.st2;
    ++parameters[3];
  }
  phase = FdcPhase::execution;
}

void Fdc::fillTransfer() {
  transferLength = 0;
  DiskDrive& d = *drives[drive];
  const Track* track = d.loaded ? d.image.track(d.currentCylinder, head) : nullptr;
  if (d.insertions != searchInsertions || !track) {
    // Another disk went in since the search: its sectors are not the ones found.
    st0 = static_cast<uint8_t>((st0 & 0x07) | st0Failed | st0NotReady);
    st1 = 0;
    st2 = 0;
    return;
  }
  for (uint16_t i = 0; i < foundCount && transferLength < transferSize; ++i) {
    if (found[i] >= track->sectors.size()) continue;
    transferLength += static_cast<uint32_t>(d.image.readSector(
        track->sectors[found[i]], transfer + transferLength, transferSize - transferLength));
  }
}

void Fdc::startRecalibrate() {
  phase = FdcPhase::command;
  seekDone = true;
  pcn = 0;
  st0 |= st0SeekEnd;
  drives[drive]->currentCylinder = 0;
}

void Fdc::startSeek() {
  phase = FdcPhase::command;
  seekDone = true;
  pcn = parameters[1];
  st0 |= st0SeekEnd;
  drives[drive]->currentCylinder = parameters[1];
}

void Fdc::startReadId() {
  if (!commonReadChecks()) return;
  DiskDrive& d = *drives[drive];
  Track& track = *d.image.track(d.currentCylinder, head);
  track.rotation = static_cast<uint8_t>((track.rotation + 1) % track.sectorCount);
  const Sector& s = track.sectors[track.rotation];
  resultC = s.c;
  resultH = s.h;
  resultR = s.r;
  resultN = s.n;
  st1 |= st1EndOfCylinder;
}

void Fdc::resultSt0() {
  results[0] = st0;
  resultCount = 1;
}

void Fdc::resultSt3() {
  st3 = st0 & 0x07;
  const DiskDrive& d = *drives[drive];
  if (motorOn && d.loaded) {
    st3 |= st3Ready;
    if (d.image.doubleSided) st3 |= st3TwoSided;
    if (d.currentCylinder == 0) st3 |= st3Track0;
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
    results[0] = 0x80;
    resultCount = 1;
  }
}
