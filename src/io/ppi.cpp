/*
 * Keeps no port state: writes are dropped and ports A, B and C read 0xFF.
 */
#include "io/ppi.h"

Ppi ppi;

void Ppi::init() {}
void Ppi::shutdown() {}
uint8_t Ppi::readPortA() { return 0xFF; }
uint8_t Ppi::readPortB() { return 0xFF; }
uint8_t Ppi::readPortC() { return 0xFF; }
void Ppi::writePortA(uint8_t) {}
void Ppi::writePortC(uint8_t) {}
void Ppi::writeControl(uint8_t) {}
