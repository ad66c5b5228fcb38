/*
 * Turns the settings into "key = value" text and back. Reading splits the bytes into lines, hands
 * each settings line to apply and gathers remappings into two lists, all in a working copy that
 * replaces the caller's settings only at the end. A bad line adds a sentence to the problems and
 * is skipped, while a file that cannot be read leaves the caller's settings as they were. Writing
 * builds the whole text first, then makes the folders and replaces the file in one step. The key
 * names in apply and settingsText have to agree, or a saved value does not come back.
 */
#include "frontend/files/settings_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "frontend/files/file_io.h"
#include "formats/open_file.h"

namespace {

// The most a settings file is read of: far more than it ever holds.
constexpr std::size_t settingsFileLimit = 1 << 20;

// Stripping "\r" as well lets files with CRLF line ends read the same. Blank text gives "".
std::string trim(const std::string& s) {
  const std::size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// The words match in lower case only; on any other word out keeps its value.
bool parseYesNo(const std::string& value, bool& out) {
  if (value == "yes" || value == "on" || value == "true" || value == "1") out = true;
  else if (value == "no" || value == "off" || value == "false" || value == "0") out = false;
  else return false;
  return true;
}

// Digits only, so "-1" and "+5" are refused, and at most four of them, so atoi cannot overflow:
// "0050" gives 50, "00050" is refused. out changes only on success.
bool parseNumber(const std::string& value, int low, int high, int& out) {
  if (value.empty() || value.size() > 4 || value.find_first_not_of("0123456789") != std::string::npos) return false;
  const int n = std::atoi(value.c_str());
  if (n < low || n > high) return false;
  out = n;
  return true;
}

const char* yesNo(bool b) { return b ? "yes" : "no"; }

// Applies one key's value; "" when it was taken, else what is wrong with it.
std::string apply(Settings& s, const std::string& key, const std::string& value) {
  const auto flag = [&](bool& field) { return parseYesNo(value, field) ? "" : "takes yes or no"; };
  if (key == "model")
    return modelFromNumber(value, s.model) ? "" : "takes 464, 664, 6128, 464plus, 6128plus or gx4000";
  if (key == "crtc") return parseNumber(value, 0, 1, s.crtcType) ? "" : "takes 0 or 1";
  if (key == "scale") return parseNumber(value, 1, 8, s.scale) ? "" : "takes 1 to 8";
  if (key == "volume") return parseNumber(value, 0, 100, s.volume) ? "" : "takes 0 to 100";
  if (key == "rewind") return parseNumber(value, 0, 600, s.rewindSeconds) ? "" : "takes the seconds kept, 0 to 600";
  if (key == "fullscreen") return flag(s.fullScreen);
  if (key == "sound") return flag(s.sound);
  if (key == "mono") return flag(s.mono);
  if (key == "fast-tape") return flag(s.fastTape);
  if (key == "fast-disk") return flag(s.fastDisk);
  if (key == "autorun") return flag(s.autorun);
  if (key == "protect-a") return flag(s.protectA);
  if (key == "protect-b") return flag(s.protectB);
  if (key == "keyboard") {
    if (value == "typing") s.typingMode = true;
    else if (value == "positional") s.typingMode = false;
    else return "takes typing or positional";
    return "";
  }
  // A bare "rom" falls through to the unknown keys.
  if (key.rfind("rom", 0) == 0 && key.size() > 3) {
    int slot = 0;
    // The range check keeps slot a valid ROM number before it indexes roms. A leading zero is
    // refused, so "rom07" is not a second spelling of "rom7".
    if (!parseNumber(key.substr(3), 1, 15, slot) || key[3] == '0')
      return "is not a setting ZUNO knows (the expansion ROMs are rom1 to rom15)";
    if (value.empty()) return "needs a ROM file";
    s.roms[slot] = value;
    return "";
  }
  if (key.rfind("folder.", 0) == 0 && key.size() > 7) {
    if (value.empty()) return "needs a folder";
    // The rest of the key names the dialog: "folder.disk" stores under "disk". A later line for
    // the same one replaces the earlier.
    s.lastFolders[key.substr(7)] = value;
    return "";
  }
  return "is not a setting ZUNO knows";
}

}  // namespace

// A variable that is set but empty counts as unset. The result is "" when neither gives a folder.
std::string settingsPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && *config) return std::string(config) + "/zuno/zuno.ini";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.config/zuno/zuno.ini";
  return "";
}

bool readSettings(const std::string& path, Settings& settings, std::vector<std::string>& problems) {
  std::vector<uint8_t> bytes;
  std::string cause;
  InputFile file;
  if (!file.open(path.c_str(), cause)) {
    // The cause is compared as text, so this has to match InputFile's wording; otherwise a first
    // start would report a problem.
    if (cause == "no such file") return true;  // nothing saved yet: the defaults
    problems.push_back("the settings file " + path + " cannot be read (" + cause + "); the defaults are used");
    return false;
  }
  // One byte over the limit is asked for so that a file of exactly 1048576 bytes passes and a
  // longer one shows.
  file.append(bytes, settingsFileLimit + 1);
  if (file.failed || bytes.size() > settingsFileLimit) {
    problems.push_back("the settings file " + path + " cannot be read (" +
                       (file.failed ? file.cause : std::string("it is larger than 1 MB")) + "); the defaults are used");
    return false;
  }
  const std::string text(bytes.begin(), bytes.end());
  // Settings the file does not name keep the caller's values. The remappings are cleared because
  // lines are appended to them, and a second read would otherwise double them.
  Settings read = settings;
  read.keys.clear();
  read.buttons.clear();
  std::vector<Settings::Remap>* section = nullptr;  // null: the settings
  std::size_t start = 0;
  // The number goes up for blank, comment and faulty lines too, so messages give the line an
  // editor shows.
  for (int number = 1; start < text.size(); ++number) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    const std::string where = path + " line " + std::to_string(number) + ": ";
    if (line[0] == '[') {
      // A lone "[" fails the test for "]", so size() - 2 is taken only from two characters up.
      const std::string name = line.back() == ']' ? trim(line.substr(1, line.size() - 2)) : "";
      if (name == "keys") section = &read.keys;
      else if (name == "joystick") section = &read.buttons;
      else if (name == "settings") section = nullptr;
      else
        problems.push_back(where + "\"" + line +
                           "\" is not a section ZUNO knows ([settings], [keys], [joystick]); the lines up to the "
                           "next section are read as before it");
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) {
      problems.push_back(where + "\"" + line + "\" is not \"key = value\"; the line is ignored");
      continue;
    }
    // The split is at the first "=", so a value may hold more of them, as a file path can.
    const std::string key = trim(line.substr(0, equals)), value = trim(line.substr(equals + 1));
    if (section) {
      // Checked where the names are known (controls/key_map.h).
      section->push_back({key, value, number});
      continue;
    }
    const std::string wrong = apply(read, key, value);
    // apply took the key, so what follows "rom" is a number from 1 to 15 and stoul cannot throw.
    if (wrong.empty() && key.rfind("rom", 0) == 0)
      read.origins.rom[std::stoul(key.substr(3))] = path + " line " + std::to_string(number);
    if (!wrong.empty())
      problems.push_back(where + "\"" + key + "\" " + wrong + ", not \"" + value + "\"; the line is ignored");
  }
  settings = read;
  return true;
}

std::string settingsText(const Settings& s) {
  std::string text = "# ZUNO's settings, written when they change (the command line wins over them).\n";
  const auto line = [&](const std::string& key, const std::string& value) { text += key + " = " + value + "\n"; };
  line("model", modelTraits(s.model).number);
  line("crtc", std::to_string(s.crtcType));
  line("scale", std::to_string(s.scale));
  line("fullscreen", yesNo(s.fullScreen));
  line("sound", yesNo(s.sound));
  line("volume", std::to_string(s.volume));
  line("rewind", std::to_string(s.rewindSeconds));
  line("mono", yesNo(s.mono));
  line("fast-tape", yesNo(s.fastTape));
  line("fast-disk", yesNo(s.fastDisk));
  line("autorun", yesNo(s.autorun));
  line("keyboard", s.typingMode ? "typing" : "positional");
  line("protect-a", yesNo(s.protectA));
  line("protect-b", yesNo(s.protectB));
  // Empty slots are left out because apply refuses an empty ROM. A path with a line end in it
  // would read back as two lines.
  for (int slot = 1; slot < static_cast<int>(s.roms.size()); ++slot)
    if (!s.roms[slot].empty() && s.roms[slot].find_first_of("\n\r") == std::string::npos)
      line("rom" + std::to_string(slot), s.roms[slot]);
  // A "=" in the dialog would move the split: "folder.a=b = /x" reads back as the key "folder.a"
  // with the value "b = /x".
  for (const auto& [dialog, folder] : s.lastFolders)
    if (!dialog.empty() && !folder.empty() && dialog.find_first_of("=\n\r") == std::string::npos &&
        folder.find_first_of("\n\r") == std::string::npos)
      line("folder." + dialog, folder);
  // The remappings as they were read, the ones found wrong too (the user
  // mends them in the file).
  const auto section = [&](const char* name, const std::vector<Settings::Remap>& remaps) {
    if (remaps.empty()) return;
    text += std::string("\n[") + name + "]\n";
    // A name starting with "[" would read back as a section heading.
    for (const Settings::Remap& r : remaps)
      if (r.from.find_first_of("=\n\r[") == std::string::npos && r.to.find_first_of("\n\r") == std::string::npos)
        line(r.from, r.to);
  };
  // The sections come last: the settings above have no heading of their own, and after "[keys]"
  // they would be read as remappings.
  section("keys", s.keys);
  section("joystick", s.buttons);
  return text;
}

bool writeSettings(const std::string& path, const Settings& settings, std::string& error) {
  // The folder and its parents, as mkdir -p makes them.
  const std::string folder = FileIo::folderOf(path);
  // Makes one folder per pass, parents first: for "/home/u/.config" that is "/home", "/home/u",
  // then the whole path, when find returns npos and substr takes everything. Starting past the
  // first character keeps a leading "/" from giving an empty name.
  for (std::size_t slash = 1; slash != std::string::npos;) {
    slash = folder.find('/', slash + 1);
    const std::string part = folder.substr(0, slash);
    // EEXIST is the usual answer for the upper folders and does not stop the loop.
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
      error = "cannot make the folder " + part + " for the settings file (" + std::strerror(errno) + ")";
      return false;
    }
  }
  const std::string text = settingsText(settings);
  return FileIo::writeFileAtomically(path, std::vector<uint8_t>(text.begin(), text.end()), error);
}
