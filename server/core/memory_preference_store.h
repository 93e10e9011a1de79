#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/preference_store.h"

namespace tavo::core {

// A preference store held in memory, for tests of everything that keeps preferences. It applies the same
// limits as the real store and can be told to fail, so callers' error paths can be driven.
class MemoryPreferenceStore final : public PreferenceStore {
 public:
  MemoryPreferenceStore();
  ~MemoryPreferenceStore() override;

  // PreferenceStore
  PreferenceNode& node(std::string_view path) override;

  // While set, put and remove (failWrites) or flush (failFlushes) throw PreferenceStoreError with `message`.
  void failWrites(bool fail, std::string message = "Preference store failure");
  void failFlushes(bool fail, std::string message = "Preference store failure");
  // How often the node at `path` was flushed successfully.
  int flushCount(std::string_view path) const;

 private:
  class Node;
  struct Failures;

  mutable std::mutex mutex_;
  std::shared_ptr<Failures> failures_;
  std::map<std::string, std::unique_ptr<Node>, std::less<>> nodes_;
};

}  // namespace tavo::core
