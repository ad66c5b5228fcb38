// Snapshot files: the running machine saved into an SNA file, and SNA files
// read for the front end to restore (Session::loadSnapshot builds the
// machine a snapshot needs and keeps the disks in their drives).
#pragma once

#include <string>
#include <vector>

#include "formats/sna/sna_file.h"

class Cpc;
class Host;

// Writes the machine as a version 3 SNA file, through a temporary file in the
// same folder and a rename. False with the cause in error.
bool saveSnapshotFile(const Cpc& cpc, const std::string& path, std::string& error);

// Reads and parses an SNA file. False with a sentence naming the file and
// the cause in message; the parser's notes go to notes.
bool readSnapshotFile(const std::string& path, SnaFile& snapshot, std::vector<std::string>& notes,
                      std::string& message);

// A new file name in folder for a snapshot taken now:
// folder/zuno-YYYYMMDD-HHMMSS.sna, with -2, -3 ... added where one exists.
// The folder is created when missing; "" with the cause in error if it cannot be.
std::string newSnapshotPath(const std::string& folder, std::string& error);

// True when the file begins as an SNA file does ("MV - SNA").
bool isSnapshotFile(const std::string& path);

// F7: the machine saved into a new file in SNA/; message says where, or why
// not; the file's path goes to *savedAs.
bool saveSnapshotNow(const Cpc& cpc, std::string& message, std::string* savedAs = nullptr);
// The newest SNA file in folder (by modification time), or "".
std::string newestSnapshot(const std::string& folder);
// F8: a snapshot file chosen in the desktop's file dialog, which starts on
// `last` (the snapshot saved or loaded last) when it still exists, else on
// the newest snapshot in SNA/, else in SNA/.
bool chooseSnapshotFile(Host& host, const std::string& last, std::string& chosen);
