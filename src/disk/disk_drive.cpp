/*
 * Both drives refuse every insertion and report no file name.
 */
#include "disk/disk_drive.h"

DiskDrive diskDrives[2];

bool DiskDrive::insert(const char*) { return false; }
void DiskDrive::eject() {}
const char* DiskDrive::fileName() const { return nullptr; }
