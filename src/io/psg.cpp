/*
 * Drops register writes and reads every register as 0xFF.
 */
#include "io/psg.h"

Psg psg;

void Psg::writeRegister(uint8_t, uint8_t) {}
uint8_t Psg::readRegister(uint8_t) { return 0xFF; }
