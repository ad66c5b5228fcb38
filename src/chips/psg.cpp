#include "chips/psg.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr int fractionBits = 16;  // sample positions in 1/65536ths of a unit
constexpr uint32_t never = std::numeric_limits<uint32_t>::max();

// Level n is 3 dB below level n + 1; level 0 is silent.
constexpr int32_t volumeTable[16] = {0,    128,  181,  256,  362,  512,  724,   1024,
                                     1448, 2048, 2896, 4096, 5793, 8192, 11585, 16384};
// The loudest mix: in stereo 2 x A + B on the left (B + 2 x C on the right),
// in mono A + B + C, with every channel at level 15.
constexpr double fullMix = 3.0 * 16384;
constexpr double highPassHz = 16.0;

// Ticks of a counter with the given period until it next fires: it counts up
// and fires (and starts again from 0) once it reaches the period, on the very
// next tick if a shorter period was written meanwhile.
inline uint32_t ticksToFire(uint32_t count, uint32_t period) { return count >= period ? 1 : period - count; }

// Runs a counter for `ticks` ticks and returns how often it fired.
inline uint32_t runCounter(uint32_t& count, uint32_t period, uint32_t ticks) {
  const uint32_t first = ticksToFire(count, period);
  if (ticks < first) {
    count += ticks;
    return 0;
  }
  const uint32_t after = ticks - first;
  count = after % period;
  return 1 + after / period;
}

}  // namespace

void Psg::writeRegister(uint8_t index, uint8_t value) {
  if (index > 13) return;
  registers[index] = value;
  switch (index) {
    case 0: case 1: case 2: case 3: case 4: case 5: {
      const int channel = index >> 1;
      const uint32_t period = (registers[channel * 2 + 1] & 0x0Fu) << 8 | registers[channel * 2];
      tonePeriod[channel] = std::max(period, 1u);
      break;
    }
    case 6:
      noisePeriod = 2 * std::max(value & 0x1Fu, 1u);
      break;
    case 11: case 12:
      envPeriod = 2 * std::max(static_cast<uint32_t>(registers[12] << 8 | registers[11]), 1u);
      break;
    case 13:
      envShape = value & 0x0F;
      restartEnvelope();
      break;
    default:
      break;
  }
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
  envCount = 0;
  envStep = 0;
  envInvert = (envShape & 4) ? 0 : 15;
  envHolding = false;
  envHoldLevel = 0;
}

void Psg::stepEnvelope(uint32_t steps) {
  if (envHolding || steps == 0) return;
  const uint64_t total = uint64_t(envStep) + steps;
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

void Psg::stepNoise(uint32_t shifts) {
  // The register repeats after 2^17 - 1 shifts.
  shifts %= 131071;
  uint32_t r = lfsr;
  for (uint32_t i = 0; i < shifts; ++i) r = (r >> 1) | (((r ^ (r >> 3)) & 1) << 16);
  lfsr = r;
}

void Psg::stepCounters(uint32_t ticks) {
  for (int c = 0; c < 3; ++c) toneBit[c] ^= runCounter(toneCount[c], tonePeriod[c], ticks) & 1;
  if (const uint32_t shifts = runCounter(noiseCount, noisePeriod, ticks)) stepNoise(shifts);
  if (const uint32_t steps = runCounter(envCount, envPeriod, ticks)) stepEnvelope(steps);
}

uint32_t Psg::ticksToNextEdge() const {
  uint32_t ticks = never;
  for (int c = 0; c < 3; ++c)
    if (toneActive[c]) ticks = std::min(ticks, ticksToFire(toneCount[c], tonePeriod[c]));
  if (noiseActive) ticks = std::min(ticks, ticksToFire(noiseCount, noisePeriod));
  if (envActive && !envHolding) ticks = std::min(ticks, ticksToFire(envCount, envPeriod));
  return ticks;
}

// Which counters can change the output while the registers stay as they are:
// a silent channel (level 0, or the envelope held at 0) hides its tone and
// noise, a disabled tone or noise does not reach the channel.
void Psg::updateActivity() {
  const uint8_t mixer = registers[7];
  noiseActive = envActive = false;
  for (int c = 0; c < 3; ++c) {
    const uint8_t volume = registers[8 + c];
    const bool followsEnvelope = volume & 0x10;
    const bool audible = followsEnvelope ? !(envHolding && envHoldLevel == 0) : (volume & 0x0F) != 0;
    toneActive[c] = audible && !(mixer & (1 << c));
    noiseActive |= audible && !(mixer & (8 << c));
    envActive |= followsEnvelope;
  }
}

void Psg::updateLevels() {
  const uint8_t mixer = registers[7];
  const uint32_t noiseBit = lfsr & 1;
  int32_t level[3];
  for (int c = 0; c < 3; ++c) {
    const uint8_t volume = registers[8 + c];
    const bool on = ((toneBit[c] | (mixer >> c)) & (noiseBit | (mixer >> (3 + c))) & 1) != 0;
    level[c] = on ? volumeTable[(volume & 0x10) ? envelopeLevel() : (volume & 0x0F)] : 0;
  }
  if (mono) {
    levelLeft = levelRight = level[0] + level[1] + level[2];
  } else {
    levelLeft = 2 * level[0] + level[1];
    levelRight = level[1] + 2 * level[2];
  }
}

void Psg::emit(double left, double right) {
  // The coupling capacitors' high-pass filter.
  lastOutLeft = left - lastInLeft + filterPole * lastOutLeft;
  lastInLeft = left;
  lastOutRight = right - lastInRight + filterPole * lastOutRight;
  lastInRight = right;
  if (frames == bufferFrames) {
    ++droppedFrames;
    return;
  }
  const auto toSample = [](double v) {
    return static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
  };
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
    const uint32_t ticksInSpan = 1 + (units - toTick) / 8;
    const uint32_t ticks = ticksToNextEdge();
    if (ticks > ticksInSpan) {
      // No edge that is heard before the end: the output stays as it is.
      integrate(units);
      stepCounters(ticksInSpan);
      subTick = static_cast<uint8_t>((subTick + units) & 7);
      return;
    }
    const uint32_t span = toTick + 8 * (ticks - 1);
    integrate(span);
    units -= span;
    subTick = 0;
    stepCounters(ticks);
    updateLevels();
  }
}
