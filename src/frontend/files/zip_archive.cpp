#include "frontend/files/zip_archive.h"

#include <strings.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "frontend/files/open_file.h"

namespace Zip {

namespace {

constexpr std::size_t peekSize = 256;

bool endsWith(const std::string& name, const char* extension) {
  const std::size_t n = std::strlen(extension);
  return name.size() >= n && strcasecmp(name.c_str() + name.size() - n, extension) == 0;
}

uint64_t limitOf(Kind kind) {
  switch (kind) {
    case Kind::disk: return diskLimit;
    case Kind::snapshot: return snapshotLimit;
    case Kind::tape: return tapeLimit;
    case Kind::other: break;
  }
  return tapeLimit;
}

const char* limitText(Kind kind) { return kind == Kind::tape ? "512 MB" : "16 MB"; }

// An archive open on bytes in memory; closed (changes dropped) at the end.
struct Archive {
  zip_t* zip = nullptr;
  ~Archive() {
    if (zip) zip_discard(zip);
  }
  bool open(const std::vector<uint8_t>& bytes, std::string& cause) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source) zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!zip) {
      if (source) zip_source_free(source);
      const int code = zip_error_code_zip(&error);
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
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
      cause = who + " is encrypted, and ZUNO reads no encrypted archives";
      return false;
    }
    if ((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0)) {
      cause = who + " is compressed with a method ZUNO cannot read (method " + std::to_string(st.comp_method) + ")";
      return false;
    }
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
    if (size > limitOf(kind)) {
      cause = who + " states " + std::to_string(size) + " bytes, more than a " + kindName(kind) + " can hold (" +
              limitText(kind) + ")";
      return false;
    }
    if (size > ratioFloor && size / std::max<uint64_t>(packed, 1) > maxRatio) {
      cause = who + " would inflate " + std::to_string(size / std::max<uint64_t>(packed, 1)) +
              " times over, a compression ratio beyond what real files reach";
      return false;
    }
    images.push_back({static_cast<zip_uint64_t>(i), name, size, kind});
  }
  std::sort(images.begin(), images.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return true;
}

}  // namespace

bool looksLikeZip(const uint8_t* bytes, std::size_t size) {
  return size >= 4 && bytes[0] == 'P' && bytes[1] == 'K' &&
         ((bytes[2] == 3 && bytes[3] == 4) || (bytes[2] == 5 && bytes[3] == 6));
}

bool isZipFile(const std::string& path) {
  std::vector<uint8_t> head;
  std::string cause;
  return readRegularFile(path.c_str(), 4, head, cause) && looksLikeZip(head.data(), head.size());
}

Kind kindOf(const uint8_t* start, std::size_t size, const std::string& name) {
  const auto begins = [&](const char* text, std::size_t n) { return size >= n && std::memcmp(start, text, n) == 0; };
  if (begins("MV - CPC", 8) || begins("EXTENDED", 8)) return Kind::disk;
  if (begins("MV - SNA", 8)) return Kind::snapshot;
  if (begins("ZXTape!\x1A", 8) || begins("Compressed Square Wave\x1A", 23) ||
      (begins("RIFF", 4) && size >= 12 && std::memcmp(start + 8, "WAVE", 4) == 0))
    return Kind::tape;
  if (endsWith(name, ".dsk")) return Kind::disk;
  if (endsWith(name, ".sna")) return Kind::snapshot;
  if (endsWith(name, ".cdt") || endsWith(name, ".tzx") || endsWith(name, ".csw") || endsWith(name, ".wav"))
    return Kind::tape;
  return Kind::other;
}

const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::disk: return "disk image";
    case Kind::tape: return "tape";
    case Kind::snapshot: return "snapshot";
    case Kind::other: break;
  }
  return "file";
}

bool listKindsInFile(const std::string& path, std::vector<Kind>& kinds) {
  std::vector<uint8_t> archive;
  std::string cause;
  return readRegularFile(path.c_str(), archiveLimit, archive, cause) && listKinds(archive, kinds, cause);
}

bool listKinds(const std::vector<uint8_t>& archive, std::vector<Kind>& kinds, std::string& cause) {
  kinds.clear();
  Archive zip;
  std::vector<Entry> images;
  if (!zip.open(archive, cause) || !survey(zip.zip, images, cause)) return false;
  for (const Entry& e : images) kinds.push_back(e.kind);
  return true;
}

bool readImage(const std::vector<uint8_t>& archive, Kind wanted, Image& image, std::string& cause) {
  image = Image{};
  Archive zip;
  std::vector<Entry> images;
  if (!zip.open(archive, cause) || !survey(zip.zip, images, cause)) return false;
  const Entry* chosen = nullptr;
  const Kind order[] = {Kind::disk, Kind::tape, Kind::snapshot};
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
  image.others = images.size() - 1;
  return true;
}

bool readImageFile(const std::string& path, Kind wanted, Image& image, std::string& cause) {
  std::vector<uint8_t> bytes;
  std::string why;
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

bool replaceMember(const std::vector<uint8_t>& archive, const std::string& member, const std::vector<uint8_t>& bytes,
                   std::vector<uint8_t>& result, std::string& cause) {
  result.clear();
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  zip_t* zip = source ? zip_open_from_source(source, ZIP_CHECKCONS, &error) : nullptr;
  if (!zip) {
    cause = "the archive cannot be opened again (" + std::string(zip_error_strerror(&error)) + ")";
    if (source) zip_source_free(source);
    zip_error_fini(&error);
    return false;
  }
  zip_error_fini(&error);
  // The source outlives the archive: the new archive is written into it.
  zip_source_keep(source);
  const auto fail = [&](const std::string& what) {
    cause = what + " (" + zip_strerror(zip) + ")";
    zip_discard(zip);
    zip_source_free(source);
    return false;
  };
  const zip_int64_t index = zip_name_locate(zip, member.c_str(), 0);
  if (index < 0) return fail("the archive no longer holds " + member);
  zip_source_t* data = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
  if (!data) return fail("the new " + member + " cannot be prepared");
  if (zip_file_replace(zip, static_cast<zip_uint64_t>(index), data, 0) != 0) {
    zip_source_free(data);
    return fail("the new " + member + " cannot be put into the archive");
  }
  zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
  if (zip_close(zip) != 0) return fail("the new archive cannot be built");
  // Read the new archive out of the source.
  zip_stat_t st;
  zip_stat_init(&st);
  bool ok = zip_source_stat(source, &st) == 0 && (st.valid & ZIP_STAT_SIZE) && zip_source_open(source) == 0;
  if (ok) {
    result.resize(static_cast<std::size_t>(st.size));
    ok = zip_source_read(source, result.data(), st.size) == static_cast<zip_int64_t>(st.size);
    zip_source_close(source);
  }
  zip_source_free(source);
  if (!ok) {
    result.clear();
    cause = "the new archive cannot be read back from memory";
  }
  return ok;
}

std::string describe(const std::string& path, const Image& image) {
  std::string text = path + ": " + image.member;
  if (image.others > 0)
    text +=
        " (the archive holds " + std::to_string(image.others) + " other image" + (image.others == 1 ? "" : "s") + ")";
  return text;
}

}  // namespace Zip
