/*
 * Holds the identities as one immutable list behind a shared pointer and replaces the whole list
 * at a change, so a reader goes on undisturbed with the list it has. The mutex guards that pointer
 * and the change counter together. Whoever fills the index takes version(), reads the store and
 * then offers the result to fill().
 */
#include "db/face_id_index.h"

#include <algorithm>
#include <utility>

namespace tavo::db {

FaceIdIndex::EntryPtr FaceIdIndex::makeEntry(std::int64_t id, std::string name, bool temporary,
                                             std::set<FaceEmbedding> embeddings, std::set<FaceImage> previewImages) {
  auto entry = std::make_shared<Entry>();
  entry->id = id;
  entry->name = std::move(name);
  entry->temporary = temporary;
  entry->embeddings = std::move(embeddings);
  entry->previewImages = std::move(previewImages);
  entry->vectors.reserve(entry->embeddings.size());
  // Reads the entry's own set, as the parameter has been moved from by now.
  for (const FaceEmbedding& embedding : entry->embeddings) entry->vectors.push_back(embedding.getEmbedding());
  return entry;
}

std::shared_ptr<const FaceIdIndex::Entries> FaceIdIndex::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

FaceIdIndex::Version FaceIdIndex::version() const {
  std::lock_guard lock(mutex_);
  return {changes_};
}

bool FaceIdIndex::fill(std::shared_ptr<const Entries> entries, Version version) {
  std::lock_guard lock(mutex_);
  // For example, a version taken at 4 is refused once a single put() has raised the counter to 5.
  if (version.changes != changes_) return false;
  entries_ = std::move(entries);
  return true;
}

template <typename Change>
void FaceIdIndex::change(Change change) {
  std::lock_guard lock(mutex_);
  // Counted even while the index is empty, so that a read already under way is refused.
  ++changes_;
  if (entries_ == nullptr) return;  // the filling read comes later and sees the change in the store
  // Copies only the pointers: an identity's data is shared between snapshots.
  auto next = std::make_shared<Entries>(*entries_);
  change(*next);
  entries_ = std::move(next);
}

void FaceIdIndex::put(EntryPtr entry) {
  change([&](Entries& entries) {
    // The binary search relies on ascending ids: with 2 and 5 present, 4 goes in before 5, while
    // another 2 replaces the first.
    const auto at = std::lower_bound(entries.begin(), entries.end(), entry->id,
                                     [](const EntryPtr& present, std::int64_t id) { return present->id < id; });
    if (at != entries.end() && (*at)->id == entry->id) {
      *at = std::move(entry);
    } else {
      entries.insert(at, std::move(entry));
    }
  });
}

void FaceIdIndex::erase(std::int64_t id) {
  change([&](Entries& entries) { std::erase_if(entries, [id](const EntryPtr& entry) { return entry->id == id; }); });
}

void FaceIdIndex::eraseTemporary() {
  change([](Entries& entries) { std::erase_if(entries, [](const EntryPtr& entry) { return entry->temporary; }); });
}

}  // namespace tavo::db
