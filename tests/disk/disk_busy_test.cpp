// What the machine tells the front end for its fast loading: the disk is in
// use from the motor's start (the firmware waits for the drives' speed) and
// from each command to a few frames after it.
#include <gtest/gtest.h>

#include "machine/cpc.h"

namespace {

// Frames until done() holds, for at most `limit` units of the machine's time.
template <class Done>
bool runUntil(Cpc& cpc, Done done, uint64_t limit) {
  const uint64_t end = cpc.now() + limit;
  while (!done()) {
    if (cpc.now() > end) return false;
    cpc.emulateFrame();
  }
  return true;
}

TEST(DiskBusyTest, FromTheMotorsStartAndEachCommandToAFewFramesAfter) {
  Cpc cpc;  // blank firmware: the test drives the controller's ports itself
  cpc.emulateFrame();
  EXPECT_FALSE(cpc.diskBusy());

  cpc.portOut(0xFA7E, 1);  // motor on
  const uint64_t motorOn = cpc.now();
  EXPECT_TRUE(cpc.diskBusy());
  ASSERT_TRUE(runUntil(
      cpc, [&] { return !cpc.diskBusy(); }, 10 * Cpc::diskMotorWait));
  EXPECT_GE(cpc.now() - motorOn, Cpc::diskMotorWait);
  EXPECT_TRUE(cpc.diskMotorOn());

  // SEEK drive A to cylinder 5: busy while the head steps and a while after.
  for (uint8_t b : {0x0F, 0x00, 0x05}) cpc.portOut(0xFB7F, b);
  const uint64_t sent = cpc.now();
  EXPECT_TRUE(cpc.diskBusy());
  ASSERT_TRUE(runUntil(
      cpc, [&] { return !cpc.fdc.seekUnderWay(); }, 10 * Cpc::diskBusyWindow));
  EXPECT_EQ(cpc.drives[0].currentCylinder, 5);
  ASSERT_TRUE(runUntil(
      cpc, [&] { return !cpc.diskBusy(); }, 10 * Cpc::diskBusyWindow));
  EXPECT_GE(cpc.now() - sent, Cpc::diskBusyWindow);
}

}  // namespace
