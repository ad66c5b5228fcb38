// The machine's history of states (machine/state_history.h): differences
// that turn a state back into the one before it, the ring's memory bound
// over a long run whose every state differs from the last, and going back
// further than what is kept.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "machine/cpc.h"
#include "machine/state_history.h"

namespace {

std::vector<uint8_t> bytes(std::size_t n, uint8_t fill) { return std::vector<uint8_t>(n, fill); }

TEST(StateDelta, TurnsTheNewerStateBackIntoTheOlder) {
  std::mt19937 random(7);
  std::vector<uint8_t> sparse = bytes(70000, 0x11);
  for (int k = 0; k < 50; ++k) sparse[random() % sparse.size()] ^= static_cast<uint8_t>(1 + random() % 255);
  std::vector<uint8_t> noise(5000);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
  const struct {
    const char* what;
    std::vector<uint8_t> older, newer;
  } cases[] = {
      {"equal", bytes(70000, 0x11), bytes(70000, 0x11)},
      {"sparse changes", sparse, bytes(70000, 0x11)},
      {"older longer", bytes(9000, 0x22), bytes(100, 0x22)},
      {"older shorter", bytes(100, 0x33), bytes(9000, 0x44)},
      {"older empty", {}, bytes(300, 0x55)},
      {"every byte differs", noise, bytes(5000, 0)},
      {"zeros against zeros of another length", bytes(4000, 0), bytes(17, 0)},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> delta;
    encodeDelta(c.older, c.newer, delta);
    std::vector<uint8_t> state = c.newer;
    ASSERT_TRUE(applyDelta(state, delta)) << c.what;
    EXPECT_EQ(state, c.older) << c.what;
  }
  // Equal states cost the length alone; a few changes cost about themselves.
  std::vector<uint8_t> delta;
  encodeDelta(bytes(70000, 0x11), bytes(70000, 0x11), delta);
  EXPECT_EQ(delta.size(), 4u);
  encodeDelta(sparse, bytes(70000, 0x11), delta);
  EXPECT_LT(delta.size(), 50u * 4 + 4);
}

TEST(StateDelta, ADamagedDifferenceIsRefused) {
  std::vector<uint8_t> delta;
  encodeDelta(bytes(1000, 1), bytes(1000, 2), delta);
  const std::vector<std::vector<uint8_t>> damaged = {
      {},                                                  // no length
      {delta.begin(), delta.end() - 10},                   // literal bytes cut off
      {0xE8, 0x03, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 1},  // a zero run past the end
  };
  for (const std::vector<uint8_t>& d : damaged) {
    std::vector<uint8_t> state = bytes(1000, 2);
    EXPECT_FALSE(applyDelta(state, d));
  }
}

// A machine of no firmware (zeroed ROMs: the Z80 runs NOPs), its RAM
// changed by the test between frames.
struct Machine {
  Machine() {
    CpcConfig config;
    cpc = std::make_unique<Cpc>(config);
  }
  std::unique_ptr<Cpc> cpc;
};

TEST(StateHistory, StaysWithinItsMemoryWhenEveryStateDiffers) {
  Machine m;
  Cpc& cpc = *m.cpc;
  StateHistory history;
  history.setSeconds(60);
  std::mt19937_64 random(1);
  // 2 minutes of frames, the whole 128 KB rewritten with noise every frame:
  // each difference is as large as the RAM, far more than 64 MB for 60 s.
  for (int frame = 0; frame < 6000; ++frame) {
    auto* ram = reinterpret_cast<uint64_t*>(cpc.memory.ram);
    for (std::size_t k = 0; k < 2 * 65536 / 8; ++k) ram[k] = random();
    cpc.emulateFrame();
    history.frameDone(cpc);
    ASSERT_LE(history.bytesHeld(), StateHistory::maxBytes) << "frame " << frame;
  }
  EXPECT_GT(history.states(), 100u);
  EXPECT_LT(history.states(), 60u * 50 / StateHistory::interval);
  // Asked for more than is kept, the cursor goes to the oldest state.
  EXPECT_EQ(history.seek(0), history.oldestFrame());
  EXPECT_TRUE(history.atOldest());
  EXPECT_GT(history.oldestFrame(), 0u);
}

TEST(StateHistory, GoesBackToTheStateTakenThenAndDropsTheFutureAfterIt) {
  Machine m;
  Cpc& cpc = *m.cpc;
  StateHistory history;
  history.setSeconds(10);
  std::vector<uint8_t> ramThen;
  uint16_t pcThen = 0;
  for (int frame = 1; frame <= 700; ++frame) {
    cpc.memory.ram[frame % 1000] = static_cast<uint8_t>(frame);
    cpc.memory.ram[0x10000 + frame] = static_cast<uint8_t>(frame * 3);
    cpc.emulateFrame();
    history.frameDone(cpc);
    if (frame == 400) {
      ramThen.assign(cpc.memory.ram, cpc.memory.ram + 2 * 65536);
      pcThen = cpc.z80.PC;
    }
  }
  // 10 s kept: back to frame 200, 400 held (a state every 4 frames).
  EXPECT_EQ(history.seek(150), 200u);
  EXPECT_EQ(history.oldestFrame(), 200u);
  ASSERT_EQ(history.seek(400), 400u);
  PictureStart start;
  std::string error;
  ASSERT_TRUE(history.restoreCursor(cpc, start, error)) << error;
  EXPECT_EQ(std::memcmp(cpc.memory.ram, ramThen.data(), ramThen.size()), 0);
  EXPECT_EQ(cpc.z80.PC, pcThen);
  EXPECT_EQ(history.frame(), 400u);
  EXPECT_EQ(history.newestFrame(), 400u);
  // The history goes on from there.
  for (int frame = 0; frame < 8; ++frame) {
    cpc.emulateFrame();
    history.frameDone(cpc);
  }
  EXPECT_EQ(history.newestFrame(), 408u);
  // Another machine's state is not put into this one.
  Machine other;
  ASSERT_EQ(history.seek(404), 404u);
  EXPECT_FALSE(history.restoreCursor(*other.cpc, start, error));
}

}  // namespace
