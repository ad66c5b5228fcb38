#include "asic.h"

void Asic::powerOn() {}
void Asic::reset() {}
void Asic::crtcSelectWritten(uint8_t) {}
int Asic::write(uint16_t, uint8_t) { return -1; }
uint16_t Asic::colour(int) const { return 0; }
void Asic::setInk(int, uint8_t) {}
uint16_t Asic::hardwareColour12(uint8_t) { return 0; }
int16_t Asic::spriteX(int) const { return 0; }
int16_t Asic::spriteY(int) const { return 0; }
void Asic::lineTick(uint8_t) {}
int Asic::dmaLine(const uint8_t*, SoundWrite*) { return 0; }
uint8_t Asic::acknowledge(bool) { return 0xFF; }
void Asic::restorePageByte(uint16_t, uint8_t) {}
void Asic::refreshDcsrByte() {}
