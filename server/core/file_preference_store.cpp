/*
 * Keeps preference nodes as text files below a root folder, with the values of each opened node
 * held in memory. The store maps a node path to a file name and creates the node on first request,
 * which loads its file. A change updates the map, writes the whole node to a temporary file and
 * renames that over the old one; if this fails, the map gets its old content back and the caller
 * sees the error. Folder entries changed by such writes are collected and reach the disk at flush.
 */
#include "core/file_preference_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "core/logging.h"
#include "core/map_preference_node.h"
#include "core/preference_values.h"
#include "core/write_failure.h"

namespace tavo::core {
namespace {

constexpr std::string_view kExtension = ".prefs";
// Leaves room for what is appended to the finished name: ".tmp-XXXXXX" adds 11 bytes, so 240
// becomes 251, still within the 255 bytes that common Linux file systems allow for a name.
constexpr std::size_t kMaxFileNameBytes = 240;

// Reads errno at the time of the call, so a caller that cleans up first must save errno and put it
// back.
std::string systemError(const std::string& what, const std::filesystem::path& path) {
  return what + " " + path.string() + ": " + systemErrorText(errno);
}

// Writes a byte outside the plain set as "%" and two hex digits: "." is 0x2E, so "a.b" becomes
// "a%2Eb". "%" is itself encoded, which keeps two different names from getting the same file name.
std::string encodeName(const std::string& name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  // The limit applies to the encoded length, where one byte can take three, and counts the
  // extension for folder names too.
  if (out.size() + kExtension.size() > kMaxFileNameBytes) {
    throw std::invalid_argument("Node name too long for a file name: " + name);
  }
  return out;
}

// Keys escape "=" (the separator) and "#" (a comment at line start); both escape line breaks and "\".
std::string escape(std::string_view text, bool isKey) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '=':
        // A value may keep its "=" because parseLine splits at the first unescaped one, which is
        // the separator after the key.
        out += isKey ? "\\=" : "=";
        break;
      case '#':
        out += isKey ? "\\#" : "#";
        break;
      default:
        out += c;
    }
  }
  return out;
}

struct ParsedLine {
  std::string key;
  std::string value;
};

// Reverses escape: the line a\=b=c=d gives the key "a=b" and the value "c=d". Answers nullopt for
// a line without an unescaped "=", with an unknown escape, or with a backslash at its end.
std::optional<ParsedLine> parseLine(std::string_view line) {
  ParsedLine parsed;
  std::string* target = &parsed.key;
  bool separated = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '=' && !separated) {
      separated = true;
      target = &parsed.value;
      continue;
    }
    if (c != '\\') {
      *target += c;
      continue;
    }
    if (++i == line.size()) return std::nullopt;
    switch (line[i]) {
      case '\\':
        *target += '\\';
        break;
      case 'n':
        *target += '\n';
        break;
      case 'r':
        *target += '\r';
        break;
      case '=':
        *target += '=';
        break;
      case '#':
        *target += '#';
        break;
      default:
        return std::nullopt;
    }
  }
  if (!separated) return std::nullopt;
  return parsed;
}

// A rename changes the folder, not the file, so the folder needs an fsync of its own before the
// new entry is sure to survive a power loss.
void syncFolder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw PreferenceStoreError(systemError("Cannot open preferences folder", folder));
  int result = ::fsync(fd);
  // close may overwrite errno, which the message below still needs from fsync.
  int savedErrno = errno;
  ::close(fd);
  errno = savedErrno;
  if (result != 0) throw PreferenceStoreError(systemError("Cannot flush preferences folder", folder));
}

// Creates `folder` and missing parents for the user alone, noting in `changed` each folder that gained an entry.
void makeFolders(const std::filesystem::path& folder, std::set<std::filesystem::path>& changed) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return;
    // stat succeeded and left no error to report, so the reason is set by hand for systemError.
    errno = ENOTDIR;
    throw PreferenceStoreError(systemError("Cannot create preferences folder", folder));
  }
  // Parents come first, since mkdir creates one level; the recursion stops at a folder that exists
  // or at the root.
  if (folder.has_relative_path()) makeFolders(folder.parent_path(), changed);
  // EEXIST is accepted because another process may create the folder between stat and mkdir.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    throw PreferenceStoreError(systemError("Cannot create preferences folder", folder));
  }
  changed.insert(folder.parent_path());
}

}  // namespace

// One node with its file. The constructor loads the file, and afterwards reads are answered from
// the inherited map, so a change made to the file by others is not seen. Changes and flush hold
// the mutex throughout, which keeps two writes of the same node from overlapping.
class FilePreferenceStore::Node final : public MapPreferenceNode {
 public:
  Node(std::string path, std::filesystem::path file) : MapPreferenceNode(std::move(path)), file_(std::move(file)) {
    load();
  }

  // PreferenceNode
  void put(std::string_view key, std::string_view value) override {
    checkPreferenceKey(key);
    checkPreferenceValue(value);
    std::lock_guard lock(mutex_);
    auto found = values_.find(key);
    std::optional<std::string> previous;
    if (found != values_.end()) {
      // An unchanged value costs no write and sends no notification.
      if (found->second == value) return;
      previous = found->second;
    }
    values_.insert_or_assign(std::string(key), std::string(value));
    writeOrRestore(key, std::move(previous));
    notifyChanged(key);
  }

  void remove(std::string_view key) override {
    checkPreferenceKey(key);
    std::lock_guard lock(mutex_);
    auto found = values_.find(key);
    if (found == values_.end()) return;
    // The value is moved out before erase destroys it, so that a failed write can put it back.
    std::optional<std::string> previous = std::move(found->second);
    values_.erase(found);
    writeOrRestore(key, std::move(previous));
    notifyChanged(key);
  }

  void flush() override {
    std::lock_guard lock(mutex_);
    // The file's data was synced before its rename; what remains is the folder entries that changed since.
    while (!unsyncedFolders_.empty()) {
      // The entry is dropped after its sync succeeded; if syncFolder throws, the folder stays
      // listed and a later flush tries it again.
      syncFolder(*unsyncedFolders_.begin());
      unsyncedFolders_.erase(unsyncedFolders_.begin());
    }
  }

 private:
  // A missing file leaves the node empty and creates nothing on disk.
  void load() {
    std::error_code error;
    if (!std::filesystem::exists(file_, error)) return;
    std::ifstream in(file_, std::ios::binary);
    if (!in) throw PreferenceStoreError(systemError("Cannot read preferences file", file_));
    std::string line;
    int number = 0;
    bool malformed = false;
    while (std::getline(in, line)) {
      ++number;
      // No entry is lost here: a key that starts with "#" is stored as "\#", and even an empty key
      // with an empty value is stored as "=".
      if (line.empty() || line.front() == '#') continue;
      auto parsed = parseLine(line);
      if (!parsed) {
        Logger("tavo.core").warn("Ignoring malformed line %d of preferences file %s", number, file_.c_str());
        malformed = true;
        continue;
      }
      // When a key occurs twice, the later line wins.
      values_.insert_or_assign(std::move(parsed->key), std::move(parsed->value));
    }
    // Tests bad rather than fail, because reaching the end of the file also sets the fail state.
    if (in.bad()) throw PreferenceStoreError(systemError("Cannot read preferences file", file_));
    if (malformed) keepCopyOfMalformedFile();
  }

  // The next write replaces the file with what could be read; the copy keeps the rest for a person to see.
  void keepCopyOfMalformedFile() {
    auto copy = file_;
    copy += ".bad";
    std::error_code error;
    // Replaces an earlier copy. A failure is only logged, so the node still opens with the lines
    // that could be read.
    std::filesystem::copy_file(file_, copy, std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
      Logger("tavo.core").warn("Cannot keep a copy of %s: %s", file_.c_str(), error.message().c_str());
    } else {
      Logger("tavo.core").warn("Kept the malformed preferences file as %s", copy.c_str());
    }
  }

  // Expects the map to hold the change already. If the write throws, the previous value returns,
  // or the key goes when it had none, so memory matches the file again before the error is passed
  // on.
  void writeOrRestore(std::string_view key, std::optional<std::string> previous) {
    try {
      write();
    } catch (...) {
      if (previous) {
        values_.insert_or_assign(std::string(key), std::move(*previous));
      } else {
        values_.erase(values_.find(key));
      }
      throw;
    }
  }

  std::string serialise() const {
    // The path is escaped so that a line break in a node name cannot end the comment line.
    std::string text = "# TavoSuite preferences of node " + escape(path_, false) + "\n";
    for (const auto& [key, value] : values_) {
      text += escape(key, true);
      text += '=';
      text += escape(value, false);
      text += '\n';
    }
    return text;
  }

  // Writes a temporary file beside the node's file, syncs it and renames it over the old one.
  void write() {
    auto folder = file_.parent_path();
    makeFolders(folder, unsyncedFolders_);
    // The temporary file lies in the same folder because rename replaces atomically only within
    // one file system. mkstemp fills in the X characters and creates the file for the user alone.
    std::string temp = file_.string() + ".tmp-XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) throw PreferenceStoreError(systemError("Cannot create preferences file in", folder));
    // Cleans up and throws, so control does not return to the caller. errno is kept across close
    // and unlink, which may change it.
    auto fail = [&](const char* what) {
      int savedErrno = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      errno = savedErrno;
      throw PreferenceStoreError(systemError(what, file_));
    };
    auto text = serialise();
    for (std::size_t written = 0; written < text.size();) {
      auto n = ::write(fd, text.data() + written, text.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail("Cannot write preferences file");
      // write may take fewer bytes than asked; the loop goes on with the rest.
      written += static_cast<std::size_t>(n);
    }
    // The data must be on disk before the rename, or a power loss could leave the new name on an
    // incomplete file.
    if (::fsync(fd) != 0) fail("Cannot sync preferences file");
    if (::close(fd) != 0) {
      ::unlink(temp.c_str());
      throw PreferenceStoreError(systemError("Cannot write preferences file", file_));
    }
    if (::rename(temp.c_str(), file_.c_str()) != 0) {
      int savedErrno = errno;
      ::unlink(temp.c_str());
      errno = savedErrno;
      throw PreferenceStoreError(systemError("Cannot replace preferences file", file_));
    }
    // The rename is not yet durable; flush syncs this folder.
    unsyncedFolders_.insert(folder);
  }

  const std::filesystem::path file_;
  std::set<std::filesystem::path> unsyncedFolders_;  // whose entries changed since the last flush
};

namespace {
// Drops a trailing slash, so "/x/config/" and "/x/config" give the same root, while "/" stays as
// it is.
std::filesystem::path normalisedFolder(const std::filesystem::path& folder) {
  auto normal = folder.lexically_normal();
  return normal.has_filename() || normal == normal.root_path() ? normal : normal.parent_path();
}
}  // namespace

// Touches nothing on disk; folders appear with the first write. A relative root is refused because
// it would depend on the working directory.
FilePreferenceStore::FilePreferenceStore(std::filesystem::path root) : root_(normalisedFolder(root)) {
  if (!root_.is_absolute()) throw std::invalid_argument("Preference folder must be absolute: " + root_.string());
}

// Defaulted here because destroying the map needs the complete Node type, which the header only
// declares.
FilePreferenceStore::~FilePreferenceStore() = default;

std::filesystem::path FilePreferenceStore::defaultRoot() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  std::string homeText = home ? home : "";
  if (homeText.empty()) {
    // Without a usable HOME, the home folder comes from the user's entry in the password database.
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) homeText = entry->pw_dir;
  }
  return defaultRoot(xdg ? xdg : "", homeText);
}

std::filesystem::path FilePreferenceStore::defaultRoot(std::string_view xdgConfigHome, std::string_view home) {
  std::filesystem::path xdg(xdgConfigHome);
  // An empty path is not absolute, so this one test covers both an unset and a relative
  // XDG_CONFIG_HOME.
  if (xdg.is_absolute()) return xdg / "tavosuite";
  std::filesystem::path homePath(home);
  if (!homePath.is_absolute()) {
    throw PreferenceStoreError("Cannot find the user's configuration folder: neither XDG_CONFIG_HOME nor HOME is set");
  }
  return homePath / ".config" / "tavosuite";
}

// The names before the last become folders. As "." is encoded within names, the folder of one node
// cannot clash with the file of another: "/a" is a.prefs, while "/a.prefs/b" lies in a%2Eprefs.
std::filesystem::path FilePreferenceStore::fileOf(std::string_view path) const {
  auto names = splitNodePath(path);
  if (names.empty()) return root_ / std::string(kExtension);  // "/": no encoded name starts with "."
  auto file = root_;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) file /= encodeName(names[i]);
  return file / (encodeName(names.back()) + std::string(kExtension));
}

// Answers the same object for the same path, since two nodes on one file would overwrite each
// other's changes. The reference stays valid as long as the store, because nodes are held by
// pointer and not removed. If loading throws, nothing is stored and the next call tries again.
PreferenceNode& FilePreferenceStore::node(std::string_view path) {
  auto file = fileOf(path);
  std::lock_guard lock(mutex_);
  auto found = nodes_.find(path);
  if (found == nodes_.end()) {
    found = nodes_.emplace(std::string(path), std::make_unique<Node>(std::string(path), file)).first;
  }
  return *found->second;
}

}  // namespace tavo::core
