#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/mutex.h"
#include "db/faces/face_embedding.h"
#include "db/faces/face_image.h"

namespace tavo::db {

// The stored face identities in memory, for face recognition's look-ups, which otherwise read and decode every
// identity from the store each time. FaceIdRepository fills it from the store at the first look-up and changes
// it with each of its own writes as that write commits. A look-up reads an immutable snapshot, so writers never
// wait for one. Thread-safe.
class FaceIdIndex {
 public:
  // One stored identity as the last commit left it, with its vectors decoded once.
  struct Entry {
    std::int64_t id = 0;
    std::string name;
    bool temporary = true;
    std::set<FaceEmbedding> embeddings;
    std::set<FaceImage> previewImages;
    std::vector<std::vector<float>> vectors;  // the embeddings decoded, in the set's order
  };
  using EntryPtr = std::shared_ptr<const Entry>;
  using Entries = std::vector<EntryPtr>;  // ascending id

  static EntryPtr makeEntry(std::int64_t id, std::string name, bool temporary, std::set<FaceEmbedding> embeddings,
                            std::set<FaceImage> previewImages);

  // Counts the changes; a filling read at one count is refused once a change has come since.
  struct Version {
    std::uint64_t changes;
  };

  // The identities, or null while the index is not filled.
  std::shared_ptr<const Entries> entries() const;
  Version version() const;
  // Keeps `entries`, read from the store after `version` was taken, unless a change came in between (the read
  // may have missed it); answers whether it was kept.
  bool fill(std::shared_ptr<const Entries> entries, Version version);

  // A committed write: the identity stored as `entry` (added or replaced), removed, or every temporary one
  // removed. Each may repeat what a filling read already saw.
  void put(EntryPtr entry);
  void erase(std::int64_t id);
  void eraseTemporary();

 private:
  template <typename Change>
  void change(Change change);

  mutable core::Mutex mutex_;
  std::shared_ptr<const Entries> entries_ TAVO_GUARDED_BY(mutex_);
  std::uint64_t changes_ TAVO_GUARDED_BY(mutex_) = 0;
};

}  // namespace tavo::db
