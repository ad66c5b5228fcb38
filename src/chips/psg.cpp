#include "psg.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <numbers>

namespace {

constexpr int fractionBits = 16;  // sample positions in 1/65536ths of a unit
constexpr uint64_t never = std::numeric_limits<uint64_t>::max();

// Level n is 3 dB below level n + 1; level 0 is silent.
constexpr int32_t volumeTable[16] = {0,    128,  181,  256,  362,  512,  724,   1024,
                                     1448, 2048, 2896, 4096, 5793, 8192, 11585, 16384};
// The loudest mix: in stereo 2 x A + B on the left (B + 2 x C on the right),
// in mono A + B + C, with every channel at level 15.
constexpr double fullMix = 3.0 * 16384;
constexpr double highPassHz = 16.0;
constexpr double settled = 1e-3;  // in sample steps: below it the filter output is cut to 0

// A counter keeps the tick at which it next fires; it counts up each tick
// and fires (starting again from 0) on reaching its period. Brings one up to
// the tick `now` and returns how often it fired meanwhile.
inline uint64_t catchUp(uint64_t& fire, uint32_t period, uint64_t now) {
  if (fire > now) return 0;
  const uint64_t n = (now - fire) / period + 1;
  fire += n * period;
  return n;
}

// A new period written at the tick `now` (the counter caught up): the count
// so far stays, and a count already past the new period fires at the next tick.
inline void changePeriod(uint64_t& fire, uint32_t oldPeriod, uint32_t newPeriod, uint64_t now) {
  const uint64_t count = oldPeriod - (fire - now);
  fire = count >= newPeriod ? now + 1 : now + (newPeriod - count);
}

}  // namespace

void Psg::writeRegister(uint8_t index, uint8_t value) {
  if (index > 13) return;
  registers[index] = value;
  switch (index) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5: {
      const int c = index >> 1;
      const uint32_t period = std::max((registers[c * 2 + 1] & 0x0Fu) << 8 | registers[c * 2], 1u);
      syncTone(c);
      changePeriod(toneFire[c], tonePeriod[c], period, tick);
      tonePeriod[c] = period;
      break;
    }
    case 6: {
      const uint32_t period = 2 * std::max(value & 0x1Fu, 1u);
      syncNoise();
      changePeriod(noiseFire, noisePeriod, period, tick);
      noisePeriod = period;
      break;
    }
    case 11:
    case 12: {
      const uint32_t period = 2 * std::max(static_cast<uint32_t>(registers[12] << 8 | registers[11]), 1u);
      syncEnvelope();
      changePeriod(envFire, envPeriod, period, tick);
      envPeriod = period;
      break;
    }
    case 13:
      envShape = value & 0x0F;
      restartEnvelope();
      break;
    default: break;
  }
}

void Psg::restoreRegisters(const uint8_t (&values)[16]) {
  std::copy(std::begin(values), std::end(values), registers);
  for (uint8_t r = 0; r < 14; ++r) writeRegister(r, values[r]);
}

uint8_t Psg::readRegister(uint8_t index, uint8_t ioPortA) const {
  if (index == 14) return ioPortA;
  if (index > 15) return 0xFF;
  return registers[index];
}

void Psg::setSoundOutput(int sampleRate, bool monoOutput) {
  if (sampleRate <= 0) {
    samplePeriod = 0;
    outputRate = 0;
    return;
  }
  const int rate = std::clamp(sampleRate, minSampleRate, maxSampleRate);
  if (rate == outputRate && monoOutput == mono) return;
  outputRate = rate;
  mono = monoOutput;
  // Stereo: 2 x A + B on the left, B + 2 x C on the right; mono: A + B + C.
  for (int c = 0; c < 3; ++c) {
    gainLeft[c] = mono ? 1 : 2 - c;
    gainRight[c] = mono ? 1 : c;
  }
  filterPole = std::exp(-2.0 * std::numbers::pi * highPassHz / rate);
  levelScale = 32767.0 / fullMix;
  samplePhase = 0;
  accLeft = accRight = 0;
  lastInLeft = lastInRight = lastOutLeft = lastOutRight = 0;
  applyRate(rate);
}

void Psg::setSampleRate(double framesPerSecond) {
  if (samplePeriod == 0 || !(framesPerSecond > 0)) return;
  applyRate(framesPerSecond);
}

void Psg::applyRate(double framesPerSecond) {
  const double rate = std::clamp(framesPerSecond, double(minSampleRate), double(maxSampleRate));
  samplePeriod = std::llround(1e6 * (1 << fractionBits) / rate);
  sampleScale = levelScale / double(samplePeriod);
  // A shorter sample may already be complete: it ends at the next unit,
  // with the average level it has so far.
  if (samplePhase >= samplePeriod) {
    const double keep = double(samplePeriod - 1) / double(samplePhase);
    accLeft = std::llround(double(accLeft) * keep);
    accRight = std::llround(double(accRight) * keep);
    samplePhase = samplePeriod - 1;
  }
}

void Psg::restartEnvelope() {
  envFire = tick + envPeriod;
  envStep = 0;
  envInvert = (envShape & 4) ? 0 : 15;
  envHolding = false;
  envHoldLevel = 0;
}

void Psg::stepEnvelope(uint64_t steps) {
  if (envHolding) return;
  const uint64_t total = envStep + steps;
  if (total < 16) {
    envStep = static_cast<uint8_t>(total);
    return;
  }
  // The first cycle ended: without "continue" the level drops to 0 and
  // stays; with "hold" the last level stays, flipped by "alternate".
  if (!(envShape & 8)) {
    envHolding = true;
    envHoldLevel = 0;
  } else if (envShape & 1) {
    envHolding = true;
    envHoldLevel = static_cast<uint8_t>(15 ^ envInvert ^ ((envShape & 2) ? 15 : 0));
  } else {
    if ((envShape & 2) && ((total / 16) & 1)) envInvert ^= 15;
    envStep = static_cast<uint8_t>(total % 16);
  }
}

inline void Psg::shiftNoise() { lfsr = (lfsr >> 1) | (((lfsr ^ (lfsr >> 3)) & 1) << 16); }

void Psg::syncTone(int c) { toneBit[c] ^= catchUp(toneFire[c], tonePeriod[c], tick) & 1; }

void Psg::syncNoise() {
  // The register repeats after 2^17 - 1 shifts.
  for (uint64_t n = catchUp(noiseFire, noisePeriod, tick) % 131071; n != 0; --n) shiftNoise();
}

void Psg::syncEnvelope() {
  if (const uint64_t steps = catchUp(envFire, envPeriod, tick)) stepEnvelope(steps);
}

void Psg::syncCounters() {
  for (int c = 0; c < 3; ++c) syncTone(c);
  syncNoise();
  syncEnvelope();
}

uint8_t Psg::envelopeLevel() {
  syncEnvelope();
  return currentEnvelopeLevel();
}

// Which counters can change the output while the registers stay as they are
// (a silent channel, at level 0 or with the envelope held at 0, hides its
// tone and noise; a disabled tone or noise does not reach the channel), and
// bringing those up to date: the others wait until they matter.
void Psg::updateActivity() {
  const uint8_t mixer = registers[7];
  envActive = ((registers[8] | registers[9] | registers[10]) & 0x10) != 0;
  if (envActive) syncEnvelope();
  noiseActive = false;
  for (int c = 0; c < 3; ++c) {
    const uint8_t volume = registers[8 + c];
    const bool followsEnvelope = volume & 0x10;
    const bool audible = followsEnvelope ? !(envHolding && envHoldLevel == 0) : (volume & 0x0F) != 0;
    toneOff[c] = (mixer >> c) & 1;
    noiseOff[c] = (mixer >> (3 + c)) & 1;
    fixedLevel[c] = followsEnvelope ? -1 : volumeTable[volume & 0x0F];
    toneActive[c] = audible && !toneOff[c];
    if (toneActive[c]) syncTone(c);
    noiseActive |= audible && !noiseOff[c];
  }
  if (noiseActive) syncNoise();
}

uint64_t Psg::nextEdge() const {
  uint64_t next = never;
  for (int c = 0; c < 3; ++c)
    if (toneActive[c]) next = std::min(next, toneFire[c]);
  if (noiseActive) next = std::min(next, noiseFire);
  if (envActive && !envHolding) next = std::min(next, envFire);
  return next;
}

// The active counters that fire at the tick just reached.
void Psg::fireCounters() {
  for (int c = 0; c < 3; ++c) {
    if (toneActive[c] && toneFire[c] == tick) {
      toneBit[c] ^= 1;
      toneFire[c] += tonePeriod[c];
    }
  }
  if (noiseActive && noiseFire == tick) {
    shiftNoise();
    noiseFire += noisePeriod;
  }
  if (envActive && envFire == tick) {
    stepEnvelope(1);
    envFire += envPeriod;
  }
}

void Psg::updateLevels() {
  const uint32_t noiseBit = lfsr & 1;
  const int32_t envelope = volumeTable[currentEnvelopeLevel()];
  int32_t level[3];
  for (int c = 0; c < 3; ++c) {
    const uint32_t on = (toneBit[c] | toneOff[c]) & (noiseBit | noiseOff[c]);
    const int32_t amplitude = fixedLevel[c] < 0 ? envelope : fixedLevel[c];
    level[c] = amplitude & -static_cast<int32_t>(on);
  }
  levelLeft = gainLeft[0] * level[0] + gainLeft[1] * level[1] + gainLeft[2] * level[2];
  levelRight = gainRight[0] * level[0] + gainRight[1] * level[1] + gainRight[2] * level[2];
}

inline int16_t Psg::toSample(double v) {
  // Rounded to nearest: within the range the shifted value is positive, so
  // truncation rounds down.
  return static_cast<int16_t>(static_cast<int32_t>(std::clamp(v, -32768.0, 32767.0) + 32768.5) - 32768);
}

inline void Psg::emit(double left, double right) {
  // The coupling capacitors' high-pass filter. A tail below any audible
  // value is cut to exactly 0, so that silence costs nothing (and never
  // decays into denormal numbers).
  lastOutLeft = left - lastInLeft + filterPole * lastOutLeft;
  lastInLeft = left;
  lastOutRight = right - lastInRight + filterPole * lastOutRight;
  lastInRight = right;
  if (std::abs(lastOutLeft) < settled) lastOutLeft = 0;
  if (std::abs(lastOutRight) < settled) lastOutRight = 0;
  if (frames == bufferFrames) {
    ++dropped;
    return;
  }
  buffer[frames * 2] = toSample(lastOutLeft);
  buffer[frames * 2 + 1] = toSample(lastOutRight);
  ++frames;
}

// The output holds levelLeft / levelRight for `units` clocks.
void Psg::integrate(uint32_t units) {
  int64_t span = int64_t(units) << fractionBits;
  const int64_t toEnd = samplePeriod - samplePhase;
  if (span < toEnd) {
    accLeft += levelLeft * span;
    accRight += levelRight * span;
    samplePhase += span;
    return;
  }
  accLeft += levelLeft * toEnd;
  accRight += levelRight * toEnd;
  emit(double(accLeft) * sampleScale, double(accRight) * sampleScale);
  span -= toEnd;
  if (span >= samplePeriod) {
    // Computed as a partial sample would be, so that where advance() is cut
    // changes no sample.
    const double left = double(levelLeft * samplePeriod) * sampleScale;
    const double right = double(levelRight * samplePeriod) * sampleScale;
    do {
      if (left == lastInLeft && right == lastInRight && lastOutLeft == 0 && lastOutRight == 0) {
        // A steady level the filter has removed: silence to the end.
        const auto count = static_cast<std::size_t>(span / samplePeriod);
        const std::size_t room = std::min(count, bufferFrames - frames);
        std::fill_n(buffer + frames * 2, room * 2, int16_t{0});
        frames += room;
        dropped += count - room;
        span -= int64_t(count) * samplePeriod;
        break;
      }
      emit(left, right);
      span -= samplePeriod;
    } while (span >= samplePeriod);
  }
  accLeft = levelLeft * span;
  accRight = levelRight * span;
  samplePhase = span;
}

void Psg::advance(uint32_t units) {
  if (samplePeriod == 0) return;
  updateActivity();
  updateLevels();
  while (units != 0) {
    const uint32_t toTick = 8u - subTick;
    if (units < toTick) {
      integrate(units);
      subTick = static_cast<uint8_t>(subTick + units);
      return;
    }
    const uint64_t lastTick = tick + 1 + (units - toTick) / 8;
    const uint64_t next = nextEdge();
    if (next > lastTick) {
      // No edge that is heard before the end: the output stays as it is.
      integrate(units);
      tick = lastTick;
      subTick = static_cast<uint8_t>((subTick + units) & 7);
      return;
    }
    const uint32_t span = toTick + 8 * static_cast<uint32_t>(next - tick - 1);
    integrate(span);
    units -= span;
    subTick = 0;
    tick = next;
    fireCounters();
    updateLevels();
  }
}
