// The Z80 alone on 64 KB of RAM, run as the frame loop runs it: lines of 64
// units with the overshoot carried and a Gate Array interrupt every 52 lines
// (IM 1). The program loops over a checksum, calls of a multiply routine,
// LDIR/LDDR block moves, an (IX+d)/(IY+d) loop with DD CB/FD CB forms and CB
// register operations. Prints the speed in instructions per second and in
// multiples of real time (1 000 000 units = one emulated second).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "machine/memory_map.h"
#include "chips/gate_array.h"
#include <memory>

#include "machine/cpc.h"

namespace {

// Interrupt handler at 0x0038 (pasmo): counts ticks at 0x8000.
const uint8_t handler[] = {
    0xF5,              // push af
    0xE5,              // push hl
    0x2A, 0x00, 0x80,  // ld hl,(0x8000)
    0x23,              // inc hl
    0x22, 0x00, 0x80,  // ld (0x8000),hl
    0xE1,              // pop hl
    0xF1,              // pop af
    0xFB,              // ei
    0xC9,              // ret
};

// Main program at 0x0100 (pasmo).
const uint8_t program[] = {
    0x31, 0x00, 0xC0,        // start:  ld sp,0xc000
    0xED, 0x56,              //         im 1
    0xFB,                    //         ei
    0x21, 0x00, 0x40,        // main:   ld hl,0x4000
    0x01, 0x00, 0x01,        //         ld bc,0x0100
    0x11, 0x00, 0x00,        //         ld de,0
    0x7E,                    // sum:    ld a,(hl)
    0x83,                    //         add a,e
    0x5F,                    //         ld e,a
    0x7A,                    //         ld a,d
    0xCE, 0x00,              //         adc a,0
    0x57,                    //         ld d,a
    0x23,                    //         inc hl
    0x0B,                    //         dec bc
    0x78,                    //         ld a,b
    0xB1,                    //         or c
    0x20, 0xF3,              //         jr nz,sum
    0x06, 0x10,              //         ld b,16
    0xC5,                    // mulrep: push bc
    0x11, 0xD2, 0x04,        //         ld de,1234
    0x78,                    //         ld a,b
    0xCD, 0x78, 0x01,        //         call mul
    0xC1,                    //         pop bc
    0x10, 0xF5,              //         djnz mulrep
    0x21, 0x00, 0x40,        //         ld hl,0x4000
    0x11, 0x00, 0x50,        //         ld de,0x5000
    0x01, 0x00, 0x01,        //         ld bc,0x0100
    0xED, 0xB0,              //         ldir
    0x21, 0xFF, 0x50,        //         ld hl,0x50ff
    0x11, 0x0F, 0x51,        //         ld de,0x510f
    0x01, 0x00, 0x01,        //         ld bc,0x0100
    0xED, 0xB8,              //         lddr
    0xDD, 0x21, 0x00, 0x40,  //         ld ix,0x4000
    0xFD, 0x21, 0x00, 0x60,  //         ld iy,0x6000
    0x06, 0x40,              //         ld b,64
    0xDD, 0x7E, 0x00,        // idx:    ld a,(ix+0)
    0xDD, 0xAE, 0x01,        //         xor (ix+1)
    0xFD, 0x77, 0x00,        //         ld (iy+0),a
    0xFD, 0xCB, 0x00, 0x06,  //         rlc (iy+0)
    0xFD, 0xCB, 0x00, 0x46,  //         bit 0,(iy+0)
    0x28, 0x03,              //         jr z,noinc
    0xDD, 0x34, 0x02,        //         inc (ix+2)
    0xDD, 0x23,              // noinc:  inc ix
    0xFD, 0x23,              //         inc iy
    0x10, 0xE4,              //         djnz idx
    0x06, 0x20,              //         ld b,32
    0x78,                    // bits:   ld a,b
    0x0F,                    //         rrca
    0xCB, 0x11,              //         rl c
    0xCB, 0x3A,              //         srl d
    0xCB, 0xDB,              //         set 3,e
    0xCB, 0x8B,              //         res 1,e
    0xCB, 0x21,              //         sla c
    0x10, 0xF2,              //         djnz bits
    0xC3, 0x06, 0x01,        //         jp main
    0x21, 0x00, 0x00,        // mul:    ld hl,0
    0x06, 0x08,              //         ld b,8
    0x29,                    // mloop:  add hl,hl
    0x17,                    //         rla
    0x30, 0x01,              //         jr nc,skip
    0x19,                    //         add hl,de
    0x10, 0xF9,              // skip:   djnz mloop
    0xC9,                    //         ret
};

constexpr int lineUnits = 64;
constexpr int linesPerInterrupt = 52;

// The machine the processor runs in: its memory all RAM (both ROMs off).
std::unique_ptr<Cpc> machine;

void setUpMachine() {
  machine = std::make_unique<Cpc>();
  Cpc& cpc = *machine;
  MemoryMap& memoryMap = cpc.memory;
  memoryMap.lowerRomOff = 4;
  memoryMap.upperRomOff = 8;
  memoryMap.mapRam();
  memoryMap.mapRoms();
  cpc.refreshPages();
  for (int a = 0; a < 0x10000; ++a) memoryMap.ram[a] = static_cast<uint8_t>(a * 13 + (a >> 8));
  std::copy(std::begin(handler), std::end(handler), memoryMap.ram + 0x0038);
  std::copy(std::begin(program), std::end(program), memoryMap.ram + 0x0100);

  cpc.z80.reset();
  cpc.z80.PC = 0x0100;
}

// Runs `lines` lines as the frame loop does. With `countSteps`, each run()
// is replaced by the same steps taken one at a time (run(1) is exactly one
// step), to count the instructions and interrupts the timed run executes.
long long runLines(long lines, bool countSteps) {
  Z80& z80 = machine->z80;
  GateArray& gateArray = machine->gateArray;
  int32_t carry = 0;
  long long steps = 0;
  for (long line = 1; line <= lines; ++line) {
    if (line % linesPerInterrupt == 0) gateArray.restoreInterrupt(gateArray.lineCount(), true);
    if (!countSteps) {
      carry = z80.run(lineUnits + carry);
    } else {
      int32_t budget = lineUnits + carry;
      do {
        budget -= 1 - z80.run(1);
        ++steps;
      } while (budget > 0);
      carry = budget;
    }
  }
  return steps;
}

}  // namespace

int main(int argc, char** argv) {
  // Emulated seconds per pass (default 200: 3 125 000 lines of 64 units).
  const double seconds = argc > 1 ? std::atof(argv[1]) : 200.0;
  const long lines = static_cast<long>(seconds * 1e6 / lineUnits);

  setUpMachine();
  const long long steps = runLines(lines, true);
  const uint16_t ticksCounted = static_cast<uint16_t>(machine->memory.ram[0x8000] | machine->memory.ram[0x8001] << 8);
  const uint16_t pcCounted = machine->z80.PC;

  double best = 1e30;
  for (int pass = 0; pass < 3; ++pass) {
    setUpMachine();
    const auto start = std::chrono::steady_clock::now();
    runLines(lines, false);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, elapsed);
    const uint16_t ticks = static_cast<uint16_t>(machine->memory.ram[0x8000] | machine->memory.ram[0x8001] << 8);
    if (ticks != ticksCounted || machine->z80.PC != pcCounted) {
      std::fprintf(stderr, "zuno-bench-z80: the timed run diverged from the counted run\n");
      return 1;
    }
  }
  const double units = static_cast<double>(lines) * lineUnits;
  std::printf("BENCH z80_mips %.1f Minstr/s\n", static_cast<double>(steps) / best / 1e6);
  std::printf("BENCH z80_speed %.0f x_realtime\n", units / 1e6 / best);
  std::printf("BENCH z80_units_per_instruction %.2f units\n", units / static_cast<double>(steps));
  return 0;
}
