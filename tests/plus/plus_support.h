// What the CPC Plus tests share: the system cartridge of the firmware folder
// (and the skip without it), and the Z80 source every test cartridge starts
// with.
#pragma once

#include <filesystem>
#include <string>

#include "support/test_support.h"

// cpcplus.cpr in the firmware folder, or "" when it is not there.
inline std::string systemCartridge() {
  const std::string dir = firmwareDir();
  return !dir.empty() && std::filesystem::exists(dir + "/cpcplus.cpr") ? dir + "/cpcplus.cpr" : "";
}

#define REQUIRE_SYSTEM_CARTRIDGE()                                                                  \
  do {                                                                                              \
    if (systemCartridge().empty())                                                                  \
      GTEST_SKIP() << "skipped: no cpcplus.cpr in the firmware folder (set ZUNO_ROMS to the folder " \
                      "holding it)";                                                                \
  } while (0)

// A test cartridge's start, from &0000 of its page 0: interrupts off, the
// stack below &C000, RST 38 to `handler`, the CRTC as the firmware sets it
// (40 x 25 characters, the screen at &C000), then `afterCrtc`, which the
// cartridge defines. `sequence` holds the ASIC's 17 unlock bytes, and
// `unlock` sends them to the CRTC's select port.
inline const char* const cartridgeStart = R"(
        org 0
        di
        ld sp,0C000h
        jp setup
        org 38h
        jp handler
        org 100h
setup:  ld hl,crtc
        ld bc,0BC00h
        xor a
crtcl:  out (c),a
        inc b
        ld d,(hl)
        out (c),d
        dec b
        inc hl
        inc a
        cp 14
        jr nz,crtcl
        jp afterCrtc
crtc:   db 63,40,46,8Eh,38,0,25,30,0,7,0,0,30h,0
sequence: db 0FFh,0,0FFh,77h,0B3h,51h,0A8h,0D4h,62h,39h,9Ch,46h,2Bh,15h,8Ah,0CDh,0EEh
unlock: ld hl,sequence
        ld bc,0BC00h
        ld e,17
unl:    ld a,(hl)
        out (c),a
        inc hl
        dec e
        jr nz,unl
        ret
)";
