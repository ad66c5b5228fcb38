/*
 * Defines the shared Crtc; its methods change no state, and readRegister() gives 0xFF.
 */
#include "video/crtc.h"

Crtc crtc;

void Crtc::selectRegister(uint8_t) {}
void Crtc::writeRegister(uint8_t) {}
uint8_t Crtc::readRegister() { return 0xFF; }
void Crtc::lineStep() {}
void Crtc::frameEnd() {}
