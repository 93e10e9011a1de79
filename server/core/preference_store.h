#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavo::core {

// The store could not read or write a node (a file it cannot create, a disk that is full).
class PreferenceStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One node of the per-user preference store: text values under text keys. Preferences and crash recovery each
// keep one. Every caller of a path shares one node, which serialises access, so any thread may call.
class PreferenceNode {
 public:
  virtual ~PreferenceNode() = default;

  // The absolute path, "/de/velmora/scenovax/preferences".
  virtual const std::string& path() const = 0;

  // The stored text, or nullopt when the key holds none.
  virtual std::optional<std::string> get(std::string_view key) const = 0;
  virtual std::vector<std::string> keys() const = 0;

  // Stores the value; it survives a restart of the server without a flush. Throws std::invalid_argument for a
  // key over 80 or a value over 8192 characters, PreferenceStoreError when the store cannot take it (the old
  // value then stays).
  virtual void put(std::string_view key, std::string_view value) = 0;
  // Removing a key that holds nothing is no error.
  virtual void remove(std::string_view key) = 0;

  // Makes every change so far durable: once it returns, a power loss keeps them. Throws PreferenceStoreError.
  virtual void flush() = 0;

  // Called with the key of every change (a put that changes the value, a remove of a held key), in the order
  // of the changes, on the one "preference-events" thread and never under the node's lock. The id removes it;
  // a change not yet notified then no longer reaches it.
  using ChangeListener = std::function<void(const std::string& key)>;
  virtual std::uint64_t addChangeListener(ChangeListener listener) = 0;
  virtual void removeChangeListener(std::uint64_t id) = 0;
};

// The per-user store of preference nodes (the user's registry hive on Windows, one file per node on Linux).
class PreferenceStore {
 public:
  virtual ~PreferenceStore() = default;

  // The node at `path` ("/" followed by names separated by "/"), the same object for every call with that path;
  // it lives as long as the store. Throws std::invalid_argument for a malformed path, PreferenceStoreError
  // when an existing node cannot be read.
  virtual PreferenceNode& node(std::string_view path) = 0;
};

}  // namespace tavo::core
