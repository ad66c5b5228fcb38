// Psg: the AY-3-8912 sound generator.
//
// On the CPC the chip's data bus hangs on PPI port A and its BDIR/BC1 lines on
// PPI port C bits 7 and 6 (ppi.h); its I/O port A (register 14) reads the
// keyboard row that PPI port C selects, which the machine passes in. The chip
// runs from a 1 MHz clock, so one machine unit (1 us) is one chip clock.
//
//   0-1  tone A fine / coarse (12 bits)   7     mixer, active low:
//   2-3  tone B fine / coarse               bits 0-2 tone A B C off
//   4-5  tone C fine / coarse               bits 3-5 noise A B C off
//   6    noise period (5 bits)              bits 6-7 I/O direction (unused)
//   8-10 volume A B C: bits 0-3 level, bit 4 = follow the envelope
//   11-12 envelope period fine / coarse (16 bits)
//   13   envelope shape (4 bits): 3 continue 2 attack 1 alternate 0 hold
//   14   I/O port A: the keyboard row (read only here)
//   15   I/O port B: not wired on the CPC (reads 0)
//
// Registers keep all 8 bits as written; generation takes only the bits the
// chip has (above). The selected register takes the whole latched byte; a
// selected number above 15 reads 0xFF, the value of a floating bus. Indexes
// above 13 cannot be written. Register state survives a machine reset.
//
// Generation. Every 8 clocks the chip ticks its counters:
//   tone     the channel's square wave flips every `period` ticks
//            (1 MHz / (16 x period); period 0 acts as 1)
//   noise    the 17-bit shift register (feedback bit 0 XOR bit 3 into
//            bit 16, output bit 0) shifts every 2 x period ticks
//   envelope steps every 2 x period ticks through 16 levels; writing
//            register 13 restarts it
// A channel sounds (tone bit OR tone off) AND (noise bit OR noise off) at its
// level, 16 logarithmic steps of 3 dB with 0 silent. The outputs are mixed as
// the CPC's stereo socket wires them (A left, B half to each side, C right)
// or, in mono, all three alike as the internal speaker does; like the
// machine's coupling capacitors, a high-pass filter of 16 Hz removes the mix's
// constant part.
//
// How the machine drives it: advance() up to the unit of each register
// write, then writeRegister(), and advance() to the end of every frame, so a
// write is heard from the unit the Z80 makes it (sample playback, speech).
// advance() jumps from one heard counter edge to the next and makes each
// sample the exact average of the levels over its span. Counters that cannot
// be heard (their channel silent or their tone or noise disabled) are not
// run at all: they catch up, exactly, when they matter again; so while every
// channel is silent, advance() costs only its samples, and once the filter
// has settled those are zeros written in one go. The rate may change by a
// little every frame (setSampleRate) without a click. Samples go into a fixed
// buffer of `bufferFrames` stereo frames that the machine empties every
// frame; those that find it full are counted (droppedFrames) and lost,
// while the chip runs on in time. Not emulated: the I/O ports' direction
// bits, the analogue output stage beyond the high-pass filter.
//
// State, private: the selected register and the 16 registers (read through
// selectedRegister and registerValue), the generator's counters and the
// output stage. A snapshot restores the registers (restoreRegisters) and
// keeps the counters through state(); the output stage is the host's.
#pragma once

#include <cstddef>
#include <cstdint>

class Psg {
public:
  static constexpr std::size_t bufferFrames = 8192;  // 170 ms at 48 kHz
  static constexpr int minSampleRate = 1000;
  static constexpr int maxSampleRate = 384000;

  // Indexes above 13 are ignored: registers 14 and 15 cannot be written.
  void writeRegister(uint8_t index, uint8_t value);
  // Register 14 is the chip's I/O port A, whose pins carry ioPortA.
  uint8_t readRegister(uint8_t index, uint8_t ioPortA) const;

  // Output at sampleRate frames per second (clamped to min/maxSampleRate),
  // mono or stereo; 0 (or less) turns generation off, and advance() then does
  // nothing while the chip's counters keep their state. A new rate or mode
  // starts the output afresh; the same one again changes nothing.
  void setSoundOutput(int sampleRate, bool mono);
  // Small corrections of the rate while generating (see audio_rate.h): the
  // position within the current sample is kept, so nothing clicks.
  void setSampleRate(double framesPerSecond);
  bool generating() const { return samplePeriod != 0; }
  // The output as last set (0: off), for a chip that replaces this one.
  int soundOutputRate() const { return outputRate; }
  bool monoOutput() const { return mono; }
  // Nothing can be heard: every channel's amplitude (registers 8-10) is 0
  // and none follows the envelope. (What the firmware leaves when no sound
  // plays; the front end loads at full speed only then.)
  bool silent() const { return ((registers[8] | registers[9] | registers[10]) & 0x1F) == 0; }

  // Runs the generator for `units` clocks, appending samples.
  void advance(uint32_t units);

  // Interleaved stereo frames generated since the last clearSamples().
  std::size_t sampleFrames() const { return frames; }
  const int16_t* samples() const { return buffer; }
  // The same, for the front end to mix other sounds into (the tape's).
  int16_t* samplesToMix() { return buffer; }
  void clearSamples() { frames = 0; }

  // The envelope's current level, 0-15.
  uint8_t envelopeLevel();
  // Brings every counter up to date: those that cannot be heard are
  // otherwise left behind until they matter (a write to their period, or
  // the registers making them heard).
  void syncCounters();

  // The register number latched from the bus (PPI port A), as latched:
  // a number above 15 selects nothing.
  void selectRegister(uint8_t index) { selected = index; }
  uint8_t selectedRegister() const { return selected; }
  // Register 0-15 as written (14 and 15 as a snapshot left them).
  uint8_t registerValue(int index) const { return registers[index & 15]; }
  // Stereo frames lost because the buffer was full.
  uint64_t droppedFrames() const { return dropped; }

  // All 16 registers as a snapshot recorded them; the generator takes its
  // periods and envelope shape from them (and restarts the envelope).
  void restoreRegisters(const uint8_t (&values)[16]);

  // The generator's counters, which a snapshot keeps (the periods follow
  // from the registers): io(field) for each, in a fixed order (a const chip
  // to save them, a mutable one to read them back, which keeps each to its
  // range).
  template <class Io>
  void state(Io& io) const {
    visit(*this, io);
  }
  template <class Io>
  void state(Io& io) {
    visit(*this, io);
    subTick &= 7;
    for (uint8_t& bit : toneBit) bit &= 1;
    lfsr &= 0x1FFFF;
    if (lfsr == 0) lfsr = 1;  // an empty shift register would stay silent for ever
    envStep &= 15;
    envInvert = envInvert ? 15 : 0;
    envHoldLevel &= 15;
  }

private:
  template <class Self, class Io>
  static void visit(Self& self, Io& io) {
    io(self.tick);
    io(self.subTick);
    io(self.toneFire);
    io(self.toneBit);
    io(self.noiseFire);
    io(self.lfsr);
    io(self.envFire);
    io(self.envStep);
    io(self.envInvert);
    io(self.envHolding);
    io(self.envHoldLevel);
  }

  uint8_t selected = 0;
  uint8_t registers[16] = {};

  // Generator state, taken from the registers as they are written. Time
  // runs in ticks of 8 clocks; each counter holds the tick at which it next
  // fires.
  uint64_t tick = 0;
  uint8_t subTick = 0;                 // clocks since the last tick, 0-7
  uint32_t tonePeriod[3] = {1, 1, 1};  // ticks per half wave
  uint64_t toneFire[3] = {1, 1, 1};
  uint8_t toneBit[3] = {};
  uint32_t noisePeriod = 2;  // ticks per shift
  uint64_t noiseFire = 2;
  uint32_t lfsr = 1;
  uint32_t envPeriod = 2;  // ticks per step
  uint64_t envFire = 2;
  uint8_t envShape = 0;
  uint8_t envStep = 0;      // 0-15 within the cycle
  uint8_t envInvert = 15;   // 0 rising, 15 falling
  bool envHolding = false;  // the cycle ended and the level stays
  uint8_t envHoldLevel = 0;

  uint64_t dropped = 0;

  uint8_t currentEnvelopeLevel() const { return envHolding ? envHoldLevel : static_cast<uint8_t>(envStep ^ envInvert); }
  void applyRate(double framesPerSecond);
  void restartEnvelope();
  void stepEnvelope(uint64_t steps);
  void shiftNoise();
  void syncTone(int channel);
  void syncNoise();
  void syncEnvelope();
  void updateActivity();
  uint64_t nextEdge() const;
  void fireCounters();
  void updateLevels();
  void integrate(uint32_t units);
  void emit(double left, double right);
  static int16_t toSample(double v);

  // Output: one sample lasts samplePeriod 1/65536ths of a unit (0: off).
  int64_t samplePeriod = 0;
  int64_t samplePhase = 0;  // into the current sample
  int64_t accLeft = 0, accRight = 0;
  double sampleScale = 0;  // accumulated level x duration -> sample value
  double levelScale = 0;   // level -> sample value
  double filterPole = 0;
  double lastInLeft = 0, lastInRight = 0, lastOutLeft = 0, lastOutRight = 0;
  int outputRate = 0;  // as last set by setSoundOutput, 0: off
  bool mono = false;
  // What can change the output during the current advance().
  bool toneActive[3] = {}, noiseActive = false, envActive = false;
  uint8_t toneOff[3] = {}, noiseOff[3] = {};
  int32_t fixedLevel[3] = {};  // -1: follows the envelope
  int32_t gainLeft[3] = {}, gainRight[3] = {};
  int32_t levelLeft = 0, levelRight = 0;
  std::size_t frames = 0;
  int16_t buffer[bufferFrames * 2] = {};
};
