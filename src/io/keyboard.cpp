/*
 * Holds no key state: every row reads as 0xFF.
 */
#include "io/keyboard.h"

Keyboard keyboard;

void Keyboard::install() {}
void Keyboard::selectRow(uint8_t) {}
uint8_t Keyboard::readRow() { return 0xFF; }
void Keyboard::scan() {}
