// The CPC's I/O port decoder.
//
// The CPC selects its devices by single lines of the 16-bit port address, not
// by whole port numbers, so one address can reach several devices at once.
// IN A,(n) and OUT (n),A put A on the high byte; the (C) forms put B there.
//
//   device            selected when         function (by)
//   CRTC              A14 = 0               A9 A8: 00 select, 01 write, 11 read
//   Gate Array        A15 = 0, A14 = 1      value bits 7-6 (write only)
//   upper ROM select  A13 = 0               (write only)
//   PPI               A11 = 0               A9 A8: port A, B, C, control
//   FDC               A10 = 0, A7 = 0       A8 A0: 0x motor, 10 status, 11 data
//
// Unselected reads give 0xFF; unselected writes are dropped.
#pragma once

#include <cstdint>

namespace Ports {

uint8_t in(uint16_t port);
void out(uint16_t port, uint8_t value);

}  // namespace Ports
