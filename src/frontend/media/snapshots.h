// Snapshot files for the programs: saving the running machine into an SNA
// file and replacing it by one loaded from a file, the disks staying in
// their drives.
#pragma once

#include <string>

class FrameLoop;
class Cpc;

// Writes the machine as a version 3 SNA file, through a temporary file in the
// same folder and a rename. False with the cause in error.
bool saveSnapshotFile(const Cpc& cpc, const std::string& path, std::string& error);

// Reads an SNA file into a new machine built like the running one and, when
// that succeeded, makes it the running machine, with the disks of the old
// one in its drives. False with the cause in message (the running machine
// untouched); on success message says what was loaded and any notes.
bool loadSnapshotFile(FrameLoop& loop, const std::string& path, std::string& message);

// A new file name in folder for a snapshot taken now:
// folder/zuno-YYYYMMDD-HHMMSS.sna, with -2, -3 ... added where one exists.
// The folder is created when missing; "" with the cause in error if it cannot be.
std::string newSnapshotPath(const std::string& folder, std::string& error);

// True when the file begins as an SNA file does ("MV - SNA").
bool isSnapshotFile(const std::string& path);
