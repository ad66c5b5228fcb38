/*
 * Defines the shared GateArray; its methods leave irq and GAcnt unchanged.
 */
#include "video/gate_array.h"

GateArray gateArray;

void GateArray::selectPen(uint8_t) {}
void GateArray::setInk(uint8_t) {}
void GateArray::setModeAndRom(uint8_t) {}
void GateArray::lineTick() {}
