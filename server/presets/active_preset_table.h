#pragma once

#include <algorithm>
#include <boost/container/small_vector.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace tavo::presets {

class ActivePreset;

// Device id to the device's active preset, in device id order. The preset service builds a new one at every
// execution and publishes it as an immutable snapshot that directors, automatic cutting and REST read from any
// thread. A table holds a handful of devices and is copied at every execution, so it is one sorted array rather
// than a tree of nodes, kept in the table itself up to a studio's worth of cameras.
class ActivePresetTable {
 public:
  using Entry = std::pair<std::int64_t, std::shared_ptr<ActivePreset>>;
  using Entries = boost::container::small_vector<Entry, 8>;
  using const_iterator = Entries::const_iterator;

  ActivePresetTable() = default;
  // A copy of `from` with room for `more` devices, so that adding them moves nothing.
  ActivePresetTable(const ActivePresetTable& from, std::size_t more) { assign(from, more); }

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator find(std::int64_t deviceId) const {
    auto at = std::lower_bound(entries_.begin(), entries_.end(), deviceId, before);
    return at != entries_.end() && at->first == deviceId ? at : entries_.end();
  }
  // Throws std::out_of_range for a device that holds no preset.
  const std::shared_ptr<ActivePreset>& at(std::int64_t deviceId) const {
    auto found = find(deviceId);
    if (found == end()) throw std::out_of_range("No active preset for device " + std::to_string(deviceId));
    return found->second;
  }

  // Becomes a copy of `from` with room for `more` devices, keeping the room it has; for whoever fills a table
  // that is not published.
  void assign(const ActivePresetTable& from, std::size_t more) {
    entries_.clear();
    entries_.reserve(from.entries_.size() + more);
    entries_.insert(entries_.end(), from.entries_.begin(), from.entries_.end());
  }
  void clear() { entries_.clear(); }

  // The device's entry, added empty if it has none; for whoever builds the table before it is published. The
  // reference holds until the next device is added.
  std::shared_ptr<ActivePreset>& operator[](std::int64_t deviceId) {
    auto at = std::lower_bound(entries_.begin(), entries_.end(), deviceId, before);
    if (at == entries_.end() || at->first != deviceId) at = entries_.insert(at, Entry{deviceId, nullptr});
    return at->second;
  }

 private:
  static bool before(const Entry& entry, std::int64_t deviceId) { return entry.first < deviceId; }

  Entries entries_;
};

}  // namespace tavo::presets
