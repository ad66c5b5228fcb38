// Input recordings through zuno-batch: a run recorded with --record and
// replayed with --replay gives the same pictures, sound and snapshots, byte
// for byte; a replay on other firmware or with another disk is refused with
// its cause; a recording that is damaged or altered is refused, or its
// replay says where it left the recording. And the file format itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/recording/recording_file.h"
#include "support/test_support.h"

namespace {

std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

CommandResult batch(const TempDir& dir, std::vector<std::string> args, const std::string& roms = firmwareDir()) {
  args.insert(args.begin(), {batchProgram(), "--roms", roms});
  return runProgram(args, dir.path);
}

void expectSameFile(const TempDir& dir, const std::string& a, const std::string& b) {
  const std::vector<uint8_t> first = readBytes(dir.file(a)), second = readBytes(dir.file(b));
  EXPECT_FALSE(first.empty()) << a;
  EXPECT_TRUE(first == second) << a << " and " << b << " differ";
}

// A BASIC program typed and run (with a sound), its picture and sound;
// then the replay, cut at frame 800 (the typing done) into a snapshot as the
// recording run saved one there.
TEST(RecordingBatch, TypedProgramReplaysToTheSamePictureSoundAndSnapshot) {
  REQUIRE_FIRMWARE();
  TempDir dir;
  const CommandResult made =
      batch(dir, {"--record", "typed.zrec", "--wav", "made.wav", "--type",
                  "10 FOR I=1 TO 30:PRINT I*I;:SOUND 1,100+I*10,5:NEXT\\n20 PRINT \\\"DONE\\\"\\nRUN\\n",
                  "--until-frame", "800", "--save-sna", "made800.sna", "--until-frame", "1000", "--screenshot",
                  "made.png"});
  ASSERT_EQ(made.status, 0) << made.err;
  const CommandResult replayed = batch(dir, {"--replay", "typed.zrec", "--wav", "replayed.wav", "--until-frame",
                                             "800", "--save-sna", "replayed800.sna", "--until-end", "--screenshot",
                                             "replayed.png"});
  ASSERT_EQ(replayed.status, 0) << replayed.err;
  expectSameFile(dir, "made.png", "replayed.png");
  expectSameFile(dir, "made.wav", "replayed.wav");
  expectSameFile(dir, "made800.sna", "replayed800.sna");

  // Cut at frame 800 with nothing else asked: the same snapshot (the sound
  // chip's output state is the machine's too, so both runs record sound).
  const CommandResult cut =
      batch(dir, {"--replay", "typed.zrec", "--wav", "cut.wav", "--until-frame", "800", "--save-sna", "cut800.sna"});
  ASSERT_EQ(cut.status, 0) << cut.err;
  expectSameFile(dir, "made800.sna", "cut800.sna");
}

// A game from disk: the command that starts it typed by --run, keys pressed
// over frames, the reset button (F5) in the middle.
TEST(RecordingBatch, GameKeysAndResetOnDiskReplayToTheSamePictureAndSound) {
  REQUIRE_FIRMWARE();
  const std::string disks = sharedDisksDir();
  if (disks.empty() || !std::filesystem::exists(disks + "/boulderdash.dsk"))
    GTEST_SKIP() << "skipped: boulderdash.dsk was not found beside the firmware";
  TempDir dir;
  std::filesystem::copy_file(disks + "/boulderdash.dsk", dir.file("game.dsk"));
  const CommandResult made =
      batch(dir, {"--record", "game.zrec", "--wav", "made.wav", "--run", "game.dsk", "--frames", "1200", "--key",
                  "Return", "--frames", "150", "--key", "Space", "--frames", "80", "--key", "Right", "--key", "Right",
                  "--key", "Down", "--frames", "100", "--key", "F5", "--frames", "200", "--screenshot", "made.png"});
  ASSERT_EQ(made.status, 0) << made.err;
  RecordingFile file;
  std::string cause;
  const std::vector<uint8_t> bytes = readBytes(dir.file("game.zrec"));
  ASSERT_TRUE(parseRecording(bytes.data(), bytes.size(), file, cause)) << cause;
  bool reset = false, disk = false;
  for (const RecordingFile::Event& e : file.events) {
    reset |= e.kind == RecordingFile::EventKind::reset;
    disk |= e.kind == RecordingFile::EventKind::diskIn && e.disk.image.name == "game.dsk";
  }
  EXPECT_TRUE(reset && disk) << "the reset and the disk put in are events of the recording";

  const CommandResult replayed =
      batch(dir, {"--replay", "game.zrec", "--wav", "replayed.wav", "--until-end", "--screenshot", "replayed.png"});
  ASSERT_EQ(replayed.status, 0) << replayed.err;
  expectSameFile(dir, "made.png", "replayed.png");
  expectSameFile(dir, "made.wav", "replayed.wav");

  // The same game on a disk with one byte changed, named for drive A, or
  // found at the recorded name: refused, naming the file and the drive.
  std::vector<uint8_t> changed = readBytes(dir.file("game.dsk"));
  changed[0x1000] ^= 1;
  dir.write("other.dsk", changed);
  CommandResult refused = batch(dir, {"--replay", "game.zrec", "--disk-a", "other.dsk"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("other.dsk is not the disk the recording was made with"), std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("drive A at frame 0"), std::string::npos) << refused.err;
  refused = batch(dir, {"--replay", "game.zrec", "--disk-b", "game.dsk"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("puts no disk into drive B"), std::string::npos) << refused.err;
  dir.write("game.dsk", changed);
  refused = batch(dir, {"--replay", "game.zrec"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("game.dsk is not the disk"), std::string::npos) << refused.err;
}

// A snapshot loaded while recording goes into the recording: the replay
// needs no file for it.
TEST(RecordingBatch, SnapshotLoadedWhileRecordingReplaysWithoutItsFile) {
  REQUIRE_FIRMWARE();
  TempDir dir;
  ASSERT_EQ(batch(dir, {"--until", "Ready", "--type", "A=6*7\\n", "--frames", "20", "--save-sna", "a.sna"}).status, 0);
  const CommandResult made = batch(dir, {"--record", "r.zrec", "--type", "PRINT 1\\n", "--load-sna", "a.sna", "--type",
                                         "PRINT A\\n", "--frames", "50", "--screenshot", "made.png"});
  ASSERT_EQ(made.status, 0) << made.err;
  std::filesystem::remove(dir.file("a.sna"));
  const CommandResult replayed =
      batch(dir, {"--replay", "r.zrec", "--until-end", "--expect", "42", "--screenshot", "replayed.png"});
  ASSERT_EQ(replayed.status, 0) << replayed.out << replayed.err;
  expectSameFile(dir, "made.png", "replayed.png");
}

// Gone back in time while recording (--rewind): the state gone back to is
// in the recording, and the replay's sound goes on as the run's did.
TEST(RecordingBatch, RewindWhileRecordingReplaysToTheSamePictureAndSound) {
  REQUIRE_FIRMWARE();
  TempDir dir;
  const CommandResult made =
      batch(dir, {"--record", "r.zrec", "--wav", "made.wav", "--until", "Ready", "--type", "PRINT 4321\\n", "--frames",
                  "50", "--rewind", "0.8", "--frames", "100", "--screenshot", "made.png"});
  ASSERT_EQ(made.status, 0) << made.err;
  const CommandResult replayed =
      batch(dir, {"--replay", "r.zrec", "--wav", "replayed.wav", "--until-end", "--screenshot", "replayed.png"});
  ASSERT_EQ(replayed.status, 0) << replayed.err;
  expectSameFile(dir, "made.png", "replayed.png");
  expectSameFile(dir, "made.wav", "replayed.wav");
}

TEST(RecordingBatch, ReplayOnOtherFirmwareIsRefusedNamingTheImage) {
  REQUIRE_FIRMWARE();
  TempDir dir;
  ASSERT_EQ(batch(dir, {"--record", "r.zrec", "--type", "PRINT 1\\n"}).status, 0);
  std::filesystem::create_directory(dir.file("roms"));
  for (const char* name : {"cpc6128.rom", "cpcados.rom"})
    std::filesystem::copy_file(firmwareDir() + "/" + name, dir.file(std::string("roms/") + name));
  struct Case {
    const char* file;
    std::size_t at;
    const char* said;
  } cases[] = {{"cpc6128.rom", 100, "lower ROM (cpc6128.rom)"},
               {"cpc6128.rom", 0x4000 + 100, "upper ROM 0 (cpc6128.rom)"},
               {"cpcados.rom", 100, "upper ROM 7 (cpcados.rom)"}};
  for (const Case& c : cases) {
    const std::string path = dir.file(std::string("roms/") + c.file);
    std::vector<uint8_t> rom = readBytes(path);
    rom[c.at] ^= 0x80;
    dir.write(std::string("roms/") + c.file, rom);
    const CommandResult refused = batch(dir, {"--replay", "r.zrec"}, dir.file("roms"));
    EXPECT_EQ(refused.status, 2) << c.said;
    EXPECT_NE(refused.err.find(std::string(c.said) + " in " + dir.file("roms") + " differs"), std::string::npos)
        << refused.err;
    rom[c.at] ^= 0x80;
    dir.write(std::string("roms/") + c.file, rom);
  }
  EXPECT_EQ(batch(dir, {"--replay", "r.zrec"}, dir.file("roms")).status, 0);
}

// A recording whose times were altered is replayed, but the replay says
// where it left the recording and fails; a file that is no recording or is
// cut short is refused with its cause.
TEST(RecordingBatch, AlteredOrDamagedRecordingsAreToldApart) {
  REQUIRE_FIRMWARE();
  TempDir dir;
  ASSERT_EQ(batch(dir, {"--record", "r.zrec", "--type", "PRINT 1\\n", "--frames", "10"}).status, 0);
  const std::vector<uint8_t> bytes = readBytes(dir.file("r.zrec"));
  RecordingFile file;
  std::string cause;
  ASSERT_TRUE(parseRecording(bytes.data(), bytes.size(), file, cause)) << cause;
  ASSERT_GT(file.events.size(), 2u);
  file.events[2].unit += 1;
  dir.write("altered.zrec", writeRecording(file));
  const CommandResult altered = batch(dir, {"--replay", "altered.zrec"});
  EXPECT_EQ(altered.status, 1);
  EXPECT_NE(altered.err.find("left the recording at frame " + std::to_string(file.events[2].frame)),
            std::string::npos)
      << altered.err;

  dir.write("short.zrec", std::vector<uint8_t>(bytes.begin(), bytes.end() - 3));
  dir.write("other.zrec", std::vector<uint8_t>{'M', 'V', ' ', '-', ' ', 'S', 'N', 'A', 0, 0, 0, 0});
  for (const char* name : {"short.zrec", "other.zrec", "missing.zrec"}) {
    const CommandResult refused = batch(dir, {"--replay", name});
    EXPECT_EQ(refused.status, 2) << name;
    EXPECT_NE(refused.err.find(std::string("the recording ") + name), std::string::npos) << refused.err;
  }
}

// A tape loaded on a 464: the tape put in, PLAY, RUN" and a key typed, the
// load to its end. The replay puts the same tape in at the same frame and
// reaches the same picture; with another tape under the recorded file's
// name it is refused before the first frame, naming the file and its bytes.
TEST(RecordingBatch, TapeLoadOn464ReplaysToTheSamePictureAndAnotherTapeIsRefused) {
  REQUIRE_FIRMWARE();
  const std::string tapes = (std::filesystem::path(sharedDisksDir()).parent_path() / "tapes").string();
  if (sharedDisksDir().empty() || !std::filesystem::exists(tapes + "/hello-2000baud.cdt"))
    GTEST_SKIP() << "skipped: the shared tapes (hello-2000baud.cdt) were not found beside the firmware";
  TempDir dir;
  std::filesystem::copy_file(tapes + "/hello-2000baud.cdt", dir.file("load.cdt"));
  const CommandResult made =
      batch(dir, {"--model", "464", "--record", "tape.zrec", "--tape", "load.cdt", "--tape-play", "--until", "Ready",
                  "--type", "RUN\\\"\\n", "--until", "any key", "--type", " ", "--until-tape-end", "--until",
                  "hello", "--frames", "50", "--screenshot", "made.png"});
  ASSERT_EQ(made.status, 0) << made.err;
  RecordingFile file;
  std::string cause;
  const std::vector<uint8_t> bytes = readBytes(dir.file("tape.zrec"));
  ASSERT_TRUE(parseRecording(bytes.data(), bytes.size(), file, cause)) << cause;
  bool tapeIn = false, play = false;
  for (const RecordingFile::Event& e : file.events) {
    tapeIn |= e.kind == RecordingFile::EventKind::tapeIn && e.media.name == "load.cdt" && e.media.size > 0;
    play |= e.kind == RecordingFile::EventKind::tapePlay;
  }
  EXPECT_TRUE(tapeIn && play) << "the tape and its PLAY are not in the recording";

  const CommandResult replayed = batch(dir, {"--replay", "tape.zrec", "--until-end", "--screenshot", "replayed.png"});
  ASSERT_EQ(replayed.status, 0) << replayed.err;
  EXPECT_EQ(replayed.err.find("left the recording"), std::string::npos) << replayed.err;
  expectSameFile(dir, "made.png", "replayed.png");

  std::filesystem::copy_file(tapes + "/basic-1000baud.cdt", dir.file("load.cdt"),
                             std::filesystem::copy_options::overwrite_existing);
  const CommandResult other = batch(dir, {"--replay", "tape.zrec", "--until-end", "--screenshot", "other.png"});
  EXPECT_NE(other.status, 0);
  EXPECT_NE(other.err.find("load.cdt is not the tape the recording was made with"), std::string::npos) << other.err;
  EXPECT_NE(other.err.find("CRC-32"), std::string::npos) << other.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("other.png")));
}

RecordingFile sample() {
  RecordingFile r;
  r.model = 2;
  r.crtcType = 1;
  r.firmware = {{"lower ROM (cpc6128.rom)", 0x12345678, 16384}, {"upper ROM 7 (cpcados.rom)", 0x9ABCDEF0, 16384}};
  r.disks = {{1, {"b.dsk", 7, 194816}}};
  r.snapshot = {'M', 'V', ' ', '-', ' ', 'S', 'N', 'A'};
  RecordingFile::Event key;
  key.frame = 3;
  key.unit = 60000;
  key.rows.fill(0xFF);
  key.rows[8] = 0xDF;
  RecordingFile::Event reset = key;
  reset.kind = RecordingFile::EventKind::reset;
  reset.rows = {};
  RecordingFile::Event in = reset;
  in.kind = RecordingFile::EventKind::diskIn;
  in.disk = {0, {"a.dsk", 5, 1000}};
  RecordingFile::Event out = reset;
  out.frame = 9;
  out.kind = RecordingFile::EventKind::diskOut;
  out.disk.drive = 1;
  RecordingFile::Event sna = out;
  sna.kind = RecordingFile::EventKind::snapshot;
  sna.sna = {1, 2, 3};
  sna.disk = {};
  RecordingFile::Event rewound = sna;
  rewound.kind = RecordingFile::EventKind::rewound;
  r.events = {key, reset, in, out, sna, rewound};
  // The tape at the start, the deck's keys, a cartridge and a ROM: each kind once.
  r.tapeAtStart = true;
  r.tape = {{"game.cdt", 0xCAFE, 30000}, 4000000, true};
  using Kind = RecordingFile::EventKind;
  for (Kind kind : {Kind::tapeWhere, Kind::tapeIn, Kind::tapePlay, Kind::tapeStop, Kind::tapeRewind, Kind::tapeOut,
                    Kind::tapeWind, Kind::cartridge, Kind::expansionRom}) {
    RecordingFile::Event e = out;
    e.frame = 10;
    e.disk = {};
    e.kind = kind;
    if (kind == Kind::tapeIn || kind == Kind::cartridge || kind == Kind::expansionRom)
      e.media = {"file " + std::to_string(static_cast<int>(kind)), static_cast<uint32_t>(kind) * 3u, 77};
    if (kind == Kind::tapeWhere) e.number = 1ull << 40;
    if (kind == Kind::tapeWind) e.number = 4;
    if (kind == Kind::expansionRom) e.number = 15;
    e.play = kind == Kind::tapeIn;
    r.events.push_back(e);
  }
  r.endFrame = 12;
  r.endUnit = 240000;
  return r;
}

TEST(RecordingFormat, WrittenRecordingReadsBackAndEveryCutIsRefused) {
  const RecordingFile r = sample();
  const std::vector<uint8_t> bytes = writeRecording(r);
  RecordingFile back;
  std::string cause;
  ASSERT_TRUE(parseRecording(bytes.data(), bytes.size(), back, cause)) << cause;
  EXPECT_TRUE(back == r);
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    RecordingFile out;
    EXPECT_FALSE(parseRecording(bytes.data(), size, out, cause)) << size;
    EXPECT_FALSE(cause.empty());
    EXPECT_TRUE(out == RecordingFile{}) << "a refused file changed the output";
  }
}

TEST(RecordingFormat, DamagedRecordsAreRefusedWithTheirCause) {
  const std::vector<uint8_t> good = writeRecording(sample());
  // Offsets into the file: the version, the machine record's model, the
  // first event's kind byte... found from the layout (header 10, records 5 + body).
  const std::size_t machineBody = 10 + 5;
  struct Case {
    const char* what;
    std::size_t at;
    uint8_t value;
    const char* cause;
  } cases[] = {{"version", 8, 3, "version 3"},
               {"version 0", 8, 0, "version 0"},
               {"magic", 0, 'X', "not a ZUNO input recording"},
               {"model", machineBody, 9, "machine record is damaged"},
               {"record length", 10 + 4, 0x7F, "runs past the end"}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    bytes[c.at] = c.value;
    RecordingFile out;
    std::string cause;
    EXPECT_FALSE(parseRecording(bytes.data(), bytes.size(), out, cause)) << c.what;
    EXPECT_NE(cause.find(c.cause), std::string::npos) << c.what << ": " << cause;
  }
  // Events out of order, and an event past the end.
  RecordingFile r = sample();
  r.events[1].frame = 1;
  std::vector<uint8_t> bytes = writeRecording(r);
  RecordingFile out;
  std::string cause;
  EXPECT_FALSE(parseRecording(bytes.data(), bytes.size(), out, cause));
  EXPECT_NE(cause.find("go back in time"), std::string::npos) << cause;
  r = sample();
  r.endFrame = 5;
  bytes = writeRecording(r);
  EXPECT_FALSE(parseRecording(bytes.data(), bytes.size(), out, cause));
  EXPECT_NE(cause.find("after its end"), std::string::npos) << cause;
}

}  // namespace
