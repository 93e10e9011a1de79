#include "core/configuration.h"

#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>

extern char** environ;

namespace tavo::core {
namespace {

enum class ValueType { Text, Integer, Boolean };

struct KeyInfo {
  const char* key;
  const char* defaultValue;  // nullptr: no default
  ValueType type;
};

constexpr KeyInfo kKnownKeys[] = {
    {"http.host", "0.0.0.0", ValueType::Text},
    {"http.port", "8080", ValueType::Integer},
    {"http.ssl-port", "8443", ValueType::Integer},
    {"http.ssl.key-store", "keystore.p12", ValueType::Text},
    {"http.ssl.key-store-password", "tavosuite", ValueType::Text},
    {"http.root-path", "/api", ValueType::Text},
    {"http.io-threads", nullptr, ValueType::Integer},  // default: the number of cores, at most 8
    {"db.path", "database", ValueType::Text},
    {"db.migrate-at-start", "true", ValueType::Boolean},
    {"log.file", "logs/logs.log", ValueType::Text},
    {"application.name", "TavoSuite", ValueType::Text},
    {"application.version", "1.3.2.1", ValueType::Text},
    {"application.mode", "normal", ValueType::Text},
    {"analytics.api-key", "", ValueType::Text},
    {"tavosuite.user-dir", nullptr, ValueType::Text},
    {"tavosuite.runtime-dir", nullptr, ValueType::Text},
    {"tavosuite.assets-dir", nullptr, ValueType::Text},
    {"tavosuite.local-domain", nullptr, ValueType::Text},
    {"tavosuite.mdns.enabled", "true", ValueType::Boolean},
    // Keys whose defaults their own areas work out; listed so that their upper-case forms reach them too.
    {"tavosuite.preferences-dir", nullptr, ValueType::Text},
    {"visca.bind-address", nullptr, ValueType::Text},
    {"visca.port", nullptr, ValueType::Integer},
    {"analytics.host", nullptr, ValueType::Text},
    {"discovery.sony.bind-address", nullptr, ValueType::Text},
    {"discovery.sony.port", nullptr, ValueType::Integer},
    {"discovery.sony.destination", nullptr, ValueType::Text},
    {"tavosuite.mdns.address", nullptr, ValueType::Text},
    {"tavosuite.mdns.group", nullptr, ValueType::Text},
    {"tavosuite.mdns.port", nullptr, ValueType::Integer},
};

std::string trimLeft(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\f')) ++i;
  return s.substr(i);
}

void appendUtf8(std::string& out, unsigned codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

std::string unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    switch (c) {
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 'f': out += '\f'; break;
      case 'u': {
        unsigned value = 0;
        if (i + 4 < s.size() + 0 && i + 4 <= s.size() - 1 + 1) {
          auto [ptr, ec] = std::from_chars(s.data() + i + 1, s.data() + i + 5, value, 16);
          if (ec == std::errc() && ptr == s.data() + i + 5) {
            appendUtf8(out, value);
            i += 4;
            break;
          }
        }
        out += 'u';
        break;
      }
      default: out += c;
    }
  }
  return out;
}

// Splits a logical line at the first unescaped '=', ':' or blank.
std::pair<std::string, std::string> splitEntry(const std::string& line) {
  std::size_t i = 0;
  for (; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\\') {
      ++i;
      continue;
    }
    if (c == '=' || c == ':' || c == ' ' || c == '\t' || c == '\f') break;
  }
  std::string key = line.substr(0, i);
  std::size_t j = i;
  while (j < line.size() && (line[j] == ' ' || line[j] == '\t' || line[j] == '\f')) ++j;
  if (j < line.size() && (line[j] == '=' || line[j] == ':')) ++j;
  while (j < line.size() && (line[j] == ' ' || line[j] == '\t' || line[j] == '\f')) ++j;
  return {unescape(key), unescape(line.substr(j))};
}

bool endsWithOddBackslashes(const std::string& s) {
  std::size_t count = 0;
  for (auto it = s.rbegin(); it != s.rend() && *it == '\\'; ++it) ++count;
  return count % 2 == 1;
}

std::optional<std::int64_t> parseInteger(const std::string& text) {
  std::int64_t value = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (begin != end && *begin == '+') ++begin;
  auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc() || ptr != end || begin == end) return std::nullopt;
  return value;
}

std::optional<bool> parseBoolean(const std::string& text) {
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "true") return true;
  if (lower == "false") return false;
  return std::nullopt;
}

}  // namespace

Configuration::Entries parseProperties(const std::string& text) {
  Configuration::Entries entries;
  std::istringstream in(text);
  std::string raw;
  std::string logical;
  bool continuing = false;
  while (std::getline(in, raw)) {
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    std::string line = trimLeft(raw);
    if (!continuing) {
      if (line.empty() || line[0] == '#' || line[0] == '!') continue;
      logical.clear();
    }
    if (endsWithOddBackslashes(line)) {
      logical += line.substr(0, line.size() - 1);
      continuing = true;
      continue;
    }
    logical += line;
    continuing = false;
    auto [key, value] = splitEntry(logical);
    entries[key] = value;
  }
  if (continuing && !logical.empty()) {
    auto [key, value] = splitEntry(logical);
    entries[key] = value;
  }
  return entries;
}

std::string formatProperties(const Configuration::Entries& entries) {
  auto escape = [](const std::string& s, bool isKey) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
      char c = s[i];
      switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\f': out += "\\f"; break;
        case '=': case ':': case '#': case '!':
          out += '\\';
          out += c;
          break;
        case ' ':
          if (isKey || i == 0) out += '\\';
          out += c;
          break;
        default: out += c;
      }
    }
    return out;
  };
  std::string out;
  for (const auto& [key, value] : entries) out += escape(key, true) + "=" + escape(value, false) + "\n";
  return out;
}

std::string environmentName(const std::string& key) {
  std::string out;
  for (char c : key) {
    out += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                                                        : '_';
  }
  return out;
}

std::optional<std::string> environmentValue(
    const std::string& key, const std::function<std::optional<std::string>(const std::string& name)>& lookup) {
  if (auto value = lookup(key)) return value;
  return lookup(environmentName(key));
}

const Configuration::Entries& Configuration::defaults() {
  static const Entries kDefaults = [] {
    Entries entries;
    for (const auto& info : kKnownKeys) {
      if (info.defaultValue) entries[info.key] = info.defaultValue;
    }
    return entries;
  }();
  return kDefaults;
}

Configuration Configuration::load(const std::filesystem::path& propertiesFile) {
  Entries environment;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string text(*entry);
    auto eq = text.find('=');
    if (eq != std::string::npos) environment[text.substr(0, eq)] = text.substr(eq + 1);
  }
  return load(propertiesFile, environment);
}

Configuration Configuration::load(const std::filesystem::path& propertiesFile, const Entries& environment) {
  Entries entries = defaults();
  std::error_code ec;
  if (std::filesystem::is_regular_file(propertiesFile, ec)) {
    std::ifstream in(propertiesFile, std::ios::binary);
    if (!in) throw ConfigurationError("Cannot read configuration file " + propertiesFile.string());
    std::ostringstream text;
    text << in.rdbuf();
    for (auto& [key, value] : parseProperties(text.str())) entries[key] = value;
  }
  // Every key the file or the defaults know may be overridden, by its own name or its upper-case form; the
  // exact name wins over the upper-case form. Other environment entries with a dot are taken as they stand.
  Entries keys = entries;
  for (const auto& info : kKnownKeys) keys.emplace(info.key, "");
  auto lookup = [&environment](const std::string& name) -> std::optional<std::string> {
    auto it = environment.find(name);
    if (it == environment.end()) return std::nullopt;
    return it->second;
  };
  for (const auto& [key, unused] : keys) {
    if (auto value = environmentValue(key, lookup)) entries[key] = *value;
  }
  for (const auto& [name, value] : environment) {
    if (name.find('.') != std::string::npos) entries[name] = value;
  }
  Configuration configuration(std::move(entries));
  configuration.validate();
  return configuration;
}

Configuration Configuration::fromEntries(const Entries& overrides) {
  Entries entries = defaults();
  for (const auto& [key, value] : overrides) entries[key] = value;
  return Configuration(std::move(entries));
}

std::optional<std::string> Configuration::find(const std::string& key) const {
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

std::string Configuration::getString(const std::string& key) const {
  auto value = find(key);
  if (!value) throw ConfigurationError("Missing configuration value for key '" + key + "'");
  return *value;
}

std::int64_t Configuration::getInt(const std::string& key) const {
  std::string text = getString(key);
  auto value = parseInteger(text);
  if (!value) {
    throw ConfigurationError("Configuration key '" + key + "' needs a whole number, but has the value '" + text +
                             "'");
  }
  return *value;
}

bool Configuration::getBool(const std::string& key) const {
  std::string text = getString(key);
  auto value = parseBoolean(text);
  if (!value) {
    throw ConfigurationError("Configuration key '" + key + "' needs true or false, but has the value '" + text + "'");
  }
  return *value;
}

void Configuration::validate() const {
  for (const auto& info : kKnownKeys) {
    if (!find(info.key)) continue;
    if (info.type == ValueType::Integer) getInt(info.key);
    if (info.type == ValueType::Boolean) getBool(info.key);
  }
  for (const char* port : {"http.port", "http.ssl-port", "visca.port"}) {
    if (!find(port)) continue;
    auto value = getInt(port);
    if (value < 0 || value > 65535) {
      throw ConfigurationError(std::string("Configuration key '") + port + "' needs a port from 0 to 65535, but has the value '" +
                               getString(port) + "'");
    }
  }
  auto mode = getString("application.mode");
  if (mode != "normal" && mode != "development" && mode != "test" && mode != "run") {
    throw ConfigurationError("Configuration key 'application.mode' needs normal, development or test, but has the value '" +
                             mode + "'");
  }
}

Configuration Configuration::with(const std::string& key, const std::string& value) const {
  Entries entries = entries_;
  entries[key] = value;
  return Configuration(std::move(entries));
}

}  // namespace tavo::core
