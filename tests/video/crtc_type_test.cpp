// The CRTC type as a program sees it: the detection that demos run tells
// the type the machine was built with.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "machine/cpc.h"

namespace {

// Which CRTC? Three ways demos tell, each storing 0 or 1 (assembled with
// pasmo, org &4000):
//         di
//   ; 1. Read R12 back: type 0 returns what was written, type 1 returns 0.
//         ld bc,&bc0c / out (c),c / ld bc,&bd30 / out (c),c
//         ld b,&bf / in a,(c) / cp &30 / ld a,0 / jr z,r12done / inc a
//   r12done: ld (&4100),a
//   ; 2. The status port &BExx: type 1 answers with bits 0-4 clear; on
//   ;    type 0 nothing drives the bus and the port reads &FF.
//         ld b,&be / in a,(c) / inc a / jr z,stdone / ld a,1
//   stdone: ld (&4101),a
//   ; 3. Time the VSync through PPI port B bit 0 with R3 = &8E: 8 lines on
//   ;    type 0, always 16 on type 1 (10 units per count).
//         ld bc,&bc03 / out (c),c / ld bc,&bd8e / out (c),c / ld b,&f5
//   vsoff: in a,(c) / rra / jr c,vsoff
//   vson:  in a,(c) / rra / jr nc,vson
//         ld hl,0
//   count: inc hl / in a,(c) / rra / jr c,count
//         ld de,-77 / add hl,de / ld a,0 / adc a,a / ld (&4102),a
//   done:  jr done
const std::vector<uint8_t> detection = {
    0xf3, 0x01, 0x0c, 0xbc, 0xed, 0x49, 0x01, 0x30, 0xbd, 0xed, 0x49, 0x06, 0xbf, 0xed, 0x78, 0xfe,
    0x30, 0x3e, 0x00, 0x28, 0x01, 0x3c, 0x32, 0x00, 0x41, 0x06, 0xbe, 0xed, 0x78, 0x3c, 0x28, 0x02,
    0x3e, 0x01, 0x32, 0x01, 0x41, 0x01, 0x03, 0xbc, 0xed, 0x49, 0x01, 0x8e, 0xbd, 0xed, 0x49, 0x06,
    0xf5, 0xed, 0x78, 0x1f, 0x38, 0xfb, 0xed, 0x78, 0x1f, 0x30, 0xfb, 0x21, 0x00, 0x00, 0x23, 0xed,
    0x78, 0x1f, 0x38, 0xfa, 0x11, 0xb3, 0xff, 0x19, 0x3e, 0x00, 0x8f, 0x32, 0x02, 0x41, 0x18, 0xfe};

TEST(CrtcTypeTest, DetectionRoutinesIdentifyTheTypeTheMachineWasBuiltWith) {
  for (const int type : {0, 1}) {
    CpcConfig config;
    config.crtcType = type;
    auto cpc = std::make_unique<Cpc>(config);
    // RAM everywhere for the Z80, the firmware's CRTC values, the routine.
    cpc->memory.lowerRomOff = 4;
    cpc->memory.upperRomOff = 8;
    cpc->memory.mapRam();
    cpc->memory.mapRoms();
    cpc->refreshPages();
    const int firmware[16] = {63, 40, 46, 0x8E, 38, 0, 25, 30, 0, 7, 0, 0, 0x30, 0, 0, 0};
    for (int r = 0; r < 16; ++r) {
      cpc->portOut(0xBC00, static_cast<uint8_t>(r));
      cpc->portOut(0xBD00, static_cast<uint8_t>(firmware[r]));
    }
    for (std::size_t i = 0; i < detection.size(); ++i) cpc->memory.ram[0x4000 + i] = detection[i];
    for (int i = 0; i < 3; ++i) cpc->memory.ram[0x4100 + i] = 0xEE;
    cpc->z80.PC = 0x4000;
    for (int f = 0; f < 4; ++f) cpc->emulateFrame();

    EXPECT_EQ(cpc->memory.ram[0x4100], type) << "R12 read back, type " << type;
    EXPECT_EQ(cpc->memory.ram[0x4101], type) << "status port, type " << type;
    EXPECT_EQ(cpc->memory.ram[0x4102], type) << "VSync length, type " << type;
    EXPECT_EQ(cpc->z80.PC, 0x4000 + detection.size() - 2) << "the routine ran to its end, type " << type;
  }
}

}  // namespace
