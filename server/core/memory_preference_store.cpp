/*
 * Keeps preference nodes in memory and lets a test make their writes or flushes fail. The store
 * creates a node on first request and hands it the store's shared failure settings, so a switch
 * set later still reaches nodes already given out. A write validates its input, then consults
 * those settings, and only then locks the node and changes its map.
 */
#include "core/memory_preference_store.h"

#include "core/map_preference_node.h"
#include "core/preference_values.h"

namespace tavo::core {

struct MemoryPreferenceStore::Failures {
  std::mutex mutex;
  std::optional<std::string> writes;
  std::optional<std::string> flushes;

  // The member pointer picks which message to test. A set message means fail, so even an empty one
  // throws.
  void check(const std::optional<std::string> Failures::*which) {
    std::lock_guard lock(mutex);
    if (this->*which) throw PreferenceStoreError(*(this->*which));
  }
};

class MemoryPreferenceStore::Node final : public MapPreferenceNode {
 public:
  Node(std::string path, std::shared_ptr<Failures> failures)
      : MapPreferenceNode(std::move(path)), failures_(std::move(failures)) {}

  // PreferenceNode
  void put(std::string_view key, std::string_view value) override {
    checkPreferenceKey(key);
    checkPreferenceValue(value);
    failures_->check(&Failures::writes);
    std::lock_guard lock(mutex_);
    auto found = values_.find(key);
    // Storing an equal value returns before the notification, so listeners hear only real changes.
    if (found != values_.end() && found->second == value) return;
    values_.insert_or_assign(std::string(key), std::string(value));
    notifyChanged(key);
  }

  void remove(std::string_view key) override {
    checkPreferenceKey(key);
    failures_->check(&Failures::writes);
    std::lock_guard lock(mutex_);
    if (auto found = values_.find(key); found != values_.end()) {
      values_.erase(found);
      notifyChanged(key);
    }
  }

  void flush() override {
    // A flush told to fail throws here, before it is counted.
    failures_->check(&Failures::flushes);
    std::lock_guard lock(mutex_);
    ++flushCount_;
  }

  int flushCount() const {
    std::lock_guard lock(mutex_);
    return flushCount_;
  }

 private:
  std::shared_ptr<Failures> failures_;
  int flushCount_ = 0;
};

MemoryPreferenceStore::MemoryPreferenceStore() : failures_(std::make_shared<Failures>()) {}
MemoryPreferenceStore::~MemoryPreferenceStore() = default;

PreferenceNode& MemoryPreferenceStore::node(std::string_view path) {
  // Called for its validation alone: a malformed path throws before a node is created for it.
  splitNodePath(path);
  std::lock_guard lock(mutex_);
  auto found = nodes_.find(path);
  if (found == nodes_.end()) {
    found = nodes_.emplace(std::string(path), std::make_unique<Node>(std::string(path), failures_)).first;
  }
  return *found->second;
}

void MemoryPreferenceStore::failWrites(bool fail, std::string message) {
  std::lock_guard lock(failures_->mutex);
  failures_->writes = fail ? std::optional(std::move(message)) : std::nullopt;
}

void MemoryPreferenceStore::failFlushes(bool fail, std::string message) {
  std::lock_guard lock(failures_->mutex);
  failures_->flushes = fail ? std::optional(std::move(message)) : std::nullopt;
}

int MemoryPreferenceStore::flushCount(std::string_view path) const {
  std::lock_guard lock(mutex_);
  auto found = nodes_.find(path);
  // Asking about an unknown path yields 0 and creates no node.
  return found == nodes_.end() ? 0 : found->second->flushCount();
}

}  // namespace tavo::core
