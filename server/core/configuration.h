#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace tavo::core {

// Raised when a configuration value cannot be read as the type its key needs; the start stops with its message.
class ConfigurationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The server's configuration: defaults, then the optional properties file in the working folder, then
// environment entries of the same names (or their upper-case forms, "HTTP_PORT" for "http.port"), which win.
// Immutable once read; shared by the composition root with every service that needs a key.
class Configuration {
 public:
  using Entries = std::map<std::string, std::string>;

  // Reads defaults, then `propertiesFile` when it exists, then the process environment.
  static Configuration load(const std::filesystem::path& propertiesFile);
  // Same, but with the environment given explicitly (tests).
  static Configuration load(const std::filesystem::path& propertiesFile, const Entries& environment);
  // Defaults overlaid with `entries` only.
  static Configuration fromEntries(const Entries& entries);

  // The key's value, or nullopt when neither a default nor any source sets it.
  std::optional<std::string> find(const std::string& key) const;
  std::string getString(const std::string& key) const;
  std::int64_t getInt(const std::string& key) const;
  bool getBool(const std::string& key) const;

  // Checks that every known key of a numeric or boolean type holds a value of that type.
  void validate() const;

  const Entries& entries() const { return entries_; }
  Configuration with(const std::string& key, const std::string& value) const;

  static const Entries& defaults();

 private:
  explicit Configuration(Entries entries) : entries_(std::move(entries)) {}
  Entries entries_;
};

// Parses Java-style properties text: "key=value", "key: value" or "key value", '#' and '!' comments, line
// continuations with a trailing backslash, and the escapes \t \n \r \f \uXXXX.
Configuration::Entries parseProperties(const std::string& text);

// Writes entries in properties form, escaping what parseProperties reads back.
std::string formatProperties(const Configuration::Entries& entries);

// "http.port" -> "HTTP_PORT".
std::string environmentName(const std::string& key);

// What the environment sets `key` to: the entry of the key's own name, else the one of its upper-case form.
// `lookup` answers one entry by its name.
std::optional<std::string> environmentValue(
    const std::string& key, const std::function<std::optional<std::string>(const std::string& name)>& lookup);

}  // namespace tavo::core
