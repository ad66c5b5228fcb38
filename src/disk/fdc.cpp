/*
 * Status and data reads give 0xFF; writes change nothing.
 */
#include "disk/fdc.h"

Fdc fdc;

void Fdc::init() {}
void Fdc::reset() {}
void Fdc::shutdown() {}
uint8_t Fdc::readStatus() { return 0xFF; }
uint8_t Fdc::readData() { return 0xFF; }
void Fdc::writeData(uint8_t) {}
void Fdc::writeMotor(uint8_t) {}
