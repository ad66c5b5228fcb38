/*
 * Finds and extracts CPC images from ZIP archives held in memory, and builds changed archives,
 * also in memory. Each read opens the bytes afresh, then survey checks the members and returns the
 * images sorted by name; readImage picks one from that list and inflates it. One bad member can
 * therefore refuse the whole archive, even when another member was wanted. Writing goes through
 * Rewrite, a libzip source that reads the old bytes and collects the new ones, which are handed
 * over only after libzip commits them. Failures come back as false, mostly with a cause worded to
 * follow the file's name.
 */
#include "frontend/files/zip_archive.h"

#include <strings.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "formats/open_file.h"

namespace Zip {

namespace {

// The longest signature kindOf looks for is 23 bytes, so this much of a member is enough to class
// it without inflating the rest.
constexpr std::size_t peekSize = 256;

// Compares without regard to case, so "GAME.DSK" matches ".dsk": 8 - 4 = 4, and the comparison
// starts at the fifth character. The length test must come first, or a name shorter than the
// extension would put the pointer before the string.
bool endsWith(const std::string& name, const char* extension) {
  const std::size_t n = std::strlen(extension);
  return name.size() >= n && strcasecmp(name.c_str() + name.size() - n, extension) == 0;
}

// survey skips Kind::other before it asks for a limit, so the value after the switch is only a
// fallback.
uint64_t limitOf(Kind kind) {
  switch (kind) {
    case Kind::disk: return diskLimit;
    case Kind::snapshot: return snapshotLimit;
    case Kind::tape: return tapeLimit;
    case Kind::cartridge: return cartridgeLimit;
    case Kind::other: break;
  }
  return tapeLimit;
}

// These words are typed by hand: a change to diskLimit, snapshotLimit, tapeLimit or cartridgeLimit
// needs the same change here, or the refusal names the wrong size.
const char* limitText(Kind kind) { return kind == Kind::tape ? "512 MB" : kind == Kind::cartridge ? "1 MB" : "16 MB"; }

// An archive open on bytes in memory; closed (changes dropped) at the end.
struct Archive {
  zip_t* zip = nullptr;
  ~Archive() {
    if (zip) zip_discard(zip);
  }
  // The 0 given to zip_source_buffer_create means libzip neither copies nor frees bytes, so the
  // vector must stay alive and unchanged for as long as this Archive does. Once opened, the
  // archive owns the source; after a failed open the source is still ours and is freed here.
  bool open(const std::vector<uint8_t>& bytes, std::string& cause) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source) zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!zip) {
      if (source) zip_source_free(source);
      const int code = zip_error_code_zip(&error);
      // The text zip_error_strerror returns belongs to error, so it is copied into cause before
      // zip_error_fini releases it.
      cause =
          code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS || code == ZIP_ER_EOF
              ? "it is not a whole ZIP archive (cut short or damaged: " + std::string(zip_error_strerror(&error)) + ")"
              : "it cannot be read as a ZIP archive (" + std::string(zip_error_strerror(&error)) + ")";
      zip_error_fini(&error);
      return false;
    }
    zip_error_fini(&error);
    return true;
  }
};

// Reads at most room bytes of member index into out; false with the cause
// (a corrupt stream, a CRC error) when reading fails.
bool readMember(zip_t* zip, zip_uint64_t index, std::size_t room, std::vector<uint8_t>& out, std::string& cause) {
  out.clear();
  zip_file_t* file = zip_fopen_index(zip, index, 0);
  if (!file) {
    cause = zip_strerror(zip);
    return false;
  }
  uint8_t chunk[16384];
  while (out.size() < room) {
    // Each request is cut to the room left: with a room of 20,000 the first asks for 16,384 bytes
    // and, if that is filled, the second for 3,616. Reaching the room is no error; the caller
    // tells from out.size() whether the member went on.
    const zip_int64_t got = zip_fread(file, chunk, std::min<std::size_t>(sizeof chunk, room - out.size()));
    if (got < 0) {
      cause = zip_file_strerror(file);
      zip_fclose(file);
      return false;
    }
    if (got == 0) break;
    out.insert(out.end(), chunk, chunk + got);
  }
  zip_fclose(file);
  return true;
}

// An image that passed survey. The index is libzip's position in the archive and stays right after
// the list is sorted by name; size is the one the directory states, which readImage later holds
// the inflated data to.
struct Entry {
  zip_uint64_t index;
  std::string name;
  uint64_t size;
  Kind kind;
};

// Every member checked as the header describes, and the images classed.
bool survey(zip_t* zip, std::vector<Entry>& images, std::string& cause) {
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
      cause = "its directory is damaged (" + std::string(zip_strerror(zip)) + ")";
      return false;
    }
    const std::string name = st.name;
    if (!name.empty() && name.back() == '/') continue;  // a folder
    const std::string who = "its member " + name;
    // Encryption, method and readability are checked before the member is classed, so an encrypted
    // text file refuses the archive as much as an encrypted disk would.
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
      cause = who + " is encrypted, and ZUNO reads no encrypted archives";
      return false;
    }
    if ((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0)) {
      cause = who + " is compressed with a method ZUNO cannot read (method " + std::to_string(st.comp_method) + ")";
      return false;
    }
    // A size the directory does not give counts as 0: nothing is then read from the member, and
    // kindOf has only the name to go by.
    const uint64_t size = st.valid & ZIP_STAT_SIZE ? st.size : 0;
    const uint64_t packed = st.valid & ZIP_STAT_COMP_SIZE ? st.comp_size : 0;
    std::vector<uint8_t> start;
    std::string why;
    if (!readMember(zip, static_cast<zip_uint64_t>(i), static_cast<std::size_t>(std::min<uint64_t>(size, peekSize)),
                    start, why)) {
      cause = who + " is corrupt (" + why + ")";
      return false;
    }
    const Kind kind = kindOf(start.data(), start.size(), name);
    if (kind == Kind::other) continue;  // a text, a picture: never inflated further
    // The limit is applied to the stated size, before the member is inflated in full. This keeps
    // the buffer readImage fills to at most the kind's limit plus one byte.
    if (size > limitOf(kind)) {
      cause = who + " states " + std::to_string(size) + " bytes, more than a " + kindName(kind) + " can hold (" +
              limitText(kind) + ")";
      return false;
    }
    // The packed size is raised to at least 1 to avoid dividing by zero. For example, 1,000,000
    // bytes packed into 500 give 2000, over 1100, and are refused; 60,000 bytes packed into 10
    // pass, being under the 65,536 floor.
    if (size > ratioFloor && size / std::max<uint64_t>(packed, 1) > maxRatio) {
      cause = who + " would inflate " + std::to_string(size / std::max<uint64_t>(packed, 1)) +
              " times over, a compression ratio beyond what real files reach";
      return false;
    }
    images.push_back({static_cast<zip_uint64_t>(i), name, size, kind});
  }
  // readImage takes the first entry of a kind, so this order decides which image is chosen. Names
  // compare byte by byte, capitals before small letters: "B.DSK" comes before "a.dsk".
  std::sort(images.begin(), images.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return true;
}

}  // namespace

bool looksLikeZip(const uint8_t* bytes, std::size_t size) {
  return size >= 4 && bytes[0] == 'P' && bytes[1] == 'K' &&
         ((bytes[2] == 3 && bytes[3] == 4) || (bytes[2] == 5 && bytes[3] == 6));
}

// A file that cannot be read also gives false, and the cause is dropped.
bool isZipFile(const std::string& path) {
  std::vector<uint8_t> head;
  std::string cause;
  return readRegularFile(path.c_str(), 4, head, cause) && looksLikeZip(head.data(), head.size());
}

// Contents win over the name: a file called game.sna that begins with "EXTENDED" is a disk. The
// extension decides only when no signature matches.
Kind kindOf(const uint8_t* start, std::size_t size, const std::string& name) {
  const auto begins = [&](const char* text, std::size_t n) { return size >= n && std::memcmp(start, text, n) == 0; };
  if (begins("MV - CPC", 8) || begins("EXTENDED", 8)) return Kind::disk;
  if (begins("MV - SNA", 8)) return Kind::snapshot;
  // WAV files and cartridges both begin with "RIFF" and differ in the four letters at offset 8,
  // hence the need for 12 bytes before looking there.
  if (begins("ZXTape!\x1A", 8) || begins("Compressed Square Wave\x1A", 23) ||
      (begins("RIFF", 4) && size >= 12 && std::memcmp(start + 8, "WAVE", 4) == 0))
    return Kind::tape;
  if (begins("RIFF", 4) && size >= 12 && std::memcmp(start + 8, "AMS!", 4) == 0) return Kind::cartridge;
  if (endsWith(name, ".dsk")) return Kind::disk;
  if (endsWith(name, ".sna")) return Kind::snapshot;
  if (endsWith(name, ".cdt") || endsWith(name, ".tzx") || endsWith(name, ".csw") || endsWith(name, ".wav"))
    return Kind::tape;
  if (endsWith(name, ".cpr")) return Kind::cartridge;
  return Kind::other;
}

const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::disk: return "disk image";
    case Kind::tape: return "tape";
    case Kind::snapshot: return "snapshot";
    case Kind::cartridge: return "cartridge";
    case Kind::other: break;
  }
  return "file";
}

// If the file cannot be read, kinds keeps what the caller had in it; listKinds, reached only after
// a good read, starts by emptying it.
bool listKindsInFile(const std::string& path, std::vector<Kind>& kinds) {
  std::vector<uint8_t> archive;
  std::string cause;
  return readRegularFile(path.c_str(), archiveLimit, archive, cause) && listKinds(archive, kinds, cause);
}

// Gives one entry per image in name order, repeats included. A sound archive without images
// returns true with kinds empty.
bool listKinds(const std::vector<uint8_t>& archive, std::vector<Kind>& kinds, std::string& cause) {
  kinds.clear();
  Archive zip;
  std::vector<Entry> images;
  if (!zip.open(archive, cause) || !survey(zip.zip, images, cause)) return false;
  for (const Entry& e : images) kinds.push_back(e.kind);
  return true;
}

// Kind::other tries the kinds in the order below, so an archive with a tape "A.CDT" and a disk
// "Z.DSK" gives the disk; a cartridge comes last. Any other value accepts that kind alone.
bool readImage(const std::vector<uint8_t>& archive, Kind wanted, Image& image, std::string& cause) {
  image = Image{};
  Archive zip;
  std::vector<Entry> images;
  if (!zip.open(archive, cause) || !survey(zip.zip, images, cause)) return false;
  // Points into images, which must not be changed or sorted again while chosen is in use.
  const Entry* chosen = nullptr;
  const Kind order[] = {Kind::disk, Kind::tape, Kind::snapshot, Kind::cartridge};
  for (Kind kind : order) {
    if (wanted != Kind::other && kind != wanted) continue;
    for (const Entry& e : images)
      if (e.kind == kind) {
        chosen = &e;
        break;
      }
    if (chosen) break;
  }
  if (!chosen) {
    cause = wanted == Kind::other ? "the archive holds no disk image, tape or snapshot"
                                  : std::string("the archive holds no ") + kindName(wanted);
    return false;
  }
  std::string why;
  // One byte more than the stated size is asked for, so that a member which inflates further shows
  // itself: for 194,816 stated, 194,817 read means too much and 194,000 too little. Without the
  // extra byte a longer member would pass as exact.
  if (!readMember(zip.zip, chosen->index, static_cast<std::size_t>(chosen->size) + 1, image.bytes, why)) {
    cause = "its member " + chosen->name + " is corrupt (" + why + ")";
    image.bytes.clear();
    return false;
  }
  if (image.bytes.size() != chosen->size) {
    cause = "its member " + chosen->name +
            (image.bytes.size() > chosen->size ? " inflates to more" : " inflates to less") +
            " than its stated size of " + std::to_string(chosen->size) + " bytes";
    image.bytes.clear();
    return false;
  }
  image.member = chosen->name;
  image.kind = chosen->kind;
  // Counts the images of all kinds: two disks and a tape give 2 others when a disk is taken.
  image.others = images.size() - 1;
  return true;
}

bool readImageFile(const std::string& path, Kind wanted, Image& image, std::string& cause) {
  std::vector<uint8_t> bytes;
  std::string why;
  // Reading up to one byte past the limit tells a file of exactly 1 GiB, which is accepted, from a
  // larger one.
  if (!readRegularFile(path.c_str(), archiveLimit + 1, bytes, why)) {
    cause = path + ": " + why;
    return false;
  }
  if (bytes.size() > archiveLimit) {
    cause = path + " is larger than 1 GiB, more than any archive ZUNO reads";
    return false;
  }
  if (!readImage(bytes, wanted, image, why)) {
    cause = "the archive " + path + " is refused: " + why;
    return false;
  }
  return true;
}

namespace {

// The source a rebuilt archive is read from and written to: it reads the
// archive's bytes as they are (never changing them) and writes the new
// archive into bytes of its own. libzip owns no memory of ours this way:
// a buffer source over the caller's bytes is written by cloning its start
// when the changed member is not the first, and the clone then frees the
// caller's buffer as its own.
struct Rewrite {
  // Held by reference, so the old archive's bytes must outlive this object, and this object must
  // outlive the zip_t opened on it.
  const std::vector<uint8_t>& in;
  std::vector<uint8_t> out;
  uint64_t readAt = 0, writeAt = 0;
  // Set only when libzip commits; putMember takes out only then.
  bool committed = false;
  zip_error_t error;

  explicit Rewrite(const std::vector<uint8_t>& bytes) : in(bytes) { zip_error_init(&error); }
  ~Rewrite() { zip_error_fini(&error); }
  Rewrite(const Rewrite&) = delete;
  Rewrite& operator=(const Rewrite&) = delete;

  // libzip calls a plain function with a user pointer; this turns that pointer back into the
  // object.
  static zip_int64_t callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    return static_cast<Rewrite*>(self)->run(data, length, command);
  }

  zip_int64_t run(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_OPEN: readAt = 0; return 0;
      case ZIP_SOURCE_READ: {
        // Past the end n is 0, which tells libzip the data are over. With 1000 bytes in and readAt
        // at 900, a request for 300 gets 100 and the next gets 0.
        const uint64_t n = std::min<uint64_t>(length, in.size() - std::min<uint64_t>(readAt, in.size()));
        if (n > 0) std::memcpy(data, in.data() + readAt, static_cast<std::size_t>(n));
        readAt += n;
        return static_cast<zip_int64_t>(n);
      }
      case ZIP_SOURCE_CLOSE: return 0;
      case ZIP_SOURCE_STAT: {
        if (length < sizeof(zip_stat_t)) return fail(ZIP_ER_INVAL);
        zip_stat_t* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = in.size();
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      // After a command returns -1, libzip asks for the reason this way; it is what fail or seek
      // left in error.
      case ZIP_SOURCE_ERROR: return zip_error_to_data(&error, data, length);
      case ZIP_SOURCE_FREE: return 0;  // the caller owns this
      case ZIP_SOURCE_SEEK: return seek(readAt, in.size(), data, length);
      case ZIP_SOURCE_TELL: return static_cast<zip_int64_t>(readAt);
      case ZIP_SOURCE_BEGIN_WRITE:
        out.clear();
        writeAt = 0;
        return 0;
      case ZIP_SOURCE_WRITE: {
        if (writeAt + length > archiveLimit) return fail(ZIP_ER_MEMORY);
        const std::size_t at = static_cast<std::size_t>(writeAt);
        // Grows only when the write passes the end, since libzip may seek back and overwrite: 4
        // bytes written at 10 in an output of 1000 leave its size at 1000.
        if (out.size() < at + length) out.resize(at + length);
        if (length > 0) std::memcpy(out.data() + at, data, static_cast<std::size_t>(length));
        writeAt += length;
        return static_cast<zip_int64_t>(length);
      }
      case ZIP_SOURCE_SEEK_WRITE: return seek(writeAt, out.size(), data, length);
      case ZIP_SOURCE_TELL_WRITE: return static_cast<zip_int64_t>(writeAt);
      case ZIP_SOURCE_COMMIT_WRITE: committed = true; return 0;
      case ZIP_SOURCE_ROLLBACK_WRITE: out.clear(); return 0;
      case ZIP_SOURCE_REMOVE: out.clear(); return 0;
      case ZIP_SOURCE_SUPPORTS:
        // libzip decides from this list whether the archive can be written, so it has to agree
        // with the cases above. The -1 ends the argument list.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE,
                                              ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE,
                                              ZIP_SOURCE_REMOVE, ZIP_SOURCE_SUPPORTS, -1);
      default: return fail(ZIP_ER_OPNOTSUPP);
    }
  }

  zip_int64_t seek(uint64_t& at, uint64_t size, void* data, zip_uint64_t length) {
    // Works out the new position from libzip's seek arguments and refuses one outside 0 to size;
    // the position is then left where it was.
    const zip_int64_t to = zip_source_seek_compute_offset(at, size, data, length, &error);
    if (to < 0) return -1;
    at = static_cast<uint64_t>(to);
    return 0;
  }
  zip_int64_t fail(int code) {
    zip_error_set(&error, code, 0);
    return -1;
  }
};

// Opens an archive on rewrite (flags as zip_open's); null with the cause.
zip_t* openForRewrite(Rewrite& rewrite, int flags, std::string& cause) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(&Rewrite::callback, &rewrite, &error);
  zip_t* zip = source ? zip_open_from_source(source, flags, &error) : nullptr;
  if (!zip) {
    cause = "the archive cannot be opened again (" + std::string(zip_error_strerror(&error)) + ")";
    // A successful open hands the source to the archive; after a failed one it must be freed here.
    if (source) zip_source_free(source);
  }
  zip_error_fini(&error);
  return zip;
}

// Puts bytes into the archive as member (replacing the member at index, or
// added when index is negative), deflated, and builds the new archive into
// result; the archive is closed either way. False with the cause.
bool putMember(zip_t* zip, Rewrite& rewrite, zip_int64_t index, const std::string& member,
               const std::vector<uint8_t>& bytes, std::vector<uint8_t>& result, std::string& cause) {
  // The message is read before zip_discard, because it belongs to the archive being freed.
  const auto fail = [&](const std::string& what) {
    cause = what + " (" + zip_strerror(zip) + ")";
    zip_discard(zip);
    return false;
  };
  // The new contents are not copied: libzip reads them during zip_close, so bytes must stay
  // unchanged until then.
  zip_source_t* data = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
  if (!data) return fail("the new " + member + " cannot be prepared");
  // Both ways end with index at -1 on failure, so one check serves both. Until one of them
  // succeeds, data is still ours to free.
  if (index < 0) index = zip_file_add(zip, member.c_str(), data, ZIP_FL_ENC_GUESS);
  else if (zip_file_replace(zip, static_cast<zip_uint64_t>(index), data, 0) != 0) index = -1;
  if (index < 0) {
    zip_source_free(data);
    return fail("the new " + member + " cannot be put into the archive");
  }
  zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
  // A failed zip_close leaves the archive open, so fail may still read its error and discard it.
  // After a successful one zip is gone, which is why the next check sets cause itself instead of
  // calling fail.
  if (zip_close(zip) != 0) return fail("the new archive cannot be built");
  if (!rewrite.committed) {
    cause = "the new archive was not completed";
    return false;
  }
  result = std::move(rewrite.out);
  return true;
}

}  // namespace

// The archive and result must be different vectors, since result is emptied before the archive is
// read. The member is looked up by name in these bytes, not by an index remembered from an earlier
// read, because the archive may have changed in between.
bool replaceMember(const std::vector<uint8_t>& archive, const std::string& member, const std::vector<uint8_t>& bytes,
                   std::vector<uint8_t>& result, std::string& cause) {
  result.clear();
  Rewrite rewrite(archive);
  zip_t* zip = openForRewrite(rewrite, ZIP_CHECKCONS, cause);
  if (!zip) return false;
  const zip_int64_t index = zip_name_locate(zip, member.c_str(), 0);
  if (index < 0) {
    cause = "the archive no longer holds " + member;
    zip_discard(zip);
    return false;
  }
  return putMember(zip, rewrite, index, member, bytes, result, cause);
}

bool newArchive(const std::string& member, const std::vector<uint8_t>& bytes, std::vector<uint8_t>& result,
                std::string& cause) {
  result.clear();
  // Declared before rewrite, which refers to it, so that it is destroyed after it. ZIP_TRUNCATE
  // makes libzip start from an empty archive instead of parsing these zero bytes.
  const std::vector<uint8_t> nothing;
  Rewrite rewrite(nothing);
  zip_t* zip = openForRewrite(rewrite, ZIP_CREATE | ZIP_TRUNCATE, cause);
  if (!zip) return false;
  return putMember(zip, rewrite, -1, member, bytes, result, cause);
}

std::string describe(const std::string& path, const Image& image) {
  std::string text = path + ": " + image.member;
  // With no other image the bracket is left out; with one it reads "1 other image", with two "2
  // other images".
  if (image.others > 0)
    text +=
        " (the archive holds " + std::to_string(image.others) + " other image" + (image.others == 1 ? "" : "s") + ")";
  return text;
}

}  // namespace Zip
