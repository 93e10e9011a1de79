#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/logging.h"
#include "core/mutex.h"
#include "db/entity_store.h"
#include "db/face_id_index.h"
#include "db/faces/face_id_entity.h"
#include "db/sqlite.h"

namespace tavo::db {

// Identities read one at a time, in ascending id, each with both of its sets, while the caller goes through them.
// It reads on the connection of the transaction that opened it and must be closed (or destroyed) before that
// transaction ends.
class FaceIdStream {
 public:
  FaceIdStream(FaceIdStream&&) noexcept = default;
  FaceIdStream& operator=(FaceIdStream&&) noexcept = default;
  ~FaceIdStream() { close(); }

  // The next identity, or nullptr once there are no more (and after close()).
  std::shared_ptr<FaceIdEntity> next();
  void close();

 private:
  friend class FaceIdRepository;
  FaceIdStream(Connection& connection, bool nonTemporaryOnly);

  std::optional<Statement> identities_;
  std::optional<Statement> embeddings_;
  std::optional<Statement> images_;
};

// The stored face identities of the server (they belong to no project) and the rule that matches a face vector
// to one of them. Face recognition and the learning of a target person call findClosest; the REST interface
// lists, renames, merges and deletes through it; the start-up event clears the temporary ones. findClosest
// compares with the identities held in memory (FaceIdIndex), read once and changed by this repository's writes
// when they commit; so every write to the identities goes through the one repository of the database.
class FaceIdRepository {
 public:
  // A stored identity matches a face when its squared distance is below this.
  static constexpr float kMatchDistance = 1.1f;
  static constexpr std::string_view kNewPersonName = "New Person";

  explicit FaceIdRepository(EntityStore& entities);

  // The transactions its writes need.
  TransactionManager& transactions() const { return entities_.transactions(); }

  // Reads join the caller's transaction or run in a read-only one of their own. nullptr when there is none.
  std::shared_ptr<FaceIdEntity> findById(std::int64_t id);
  std::vector<std::shared_ptr<FaceIdEntity>> listAll();
  std::vector<std::shared_ptr<FaceIdEntity>> listNonTemporary();
  // Needs the caller's transaction (TransactionRequiredError), which must outlive the stream.
  FaceIdStream streamAll();

  // The writes need the caller's transaction (TransactionRequiredError without one).
  // Stores a new identity with its sets and gives it its id; for a stored one writes name, flag and both sets
  // as they are now, so changes made after this call are stored by calling it again. StorageError when a stored
  // identity's row has gone or the name is longer than 255 characters.
  void persist(FaceIdEntity& identity);
  // Deletes the identity with its embeddings and images; nothing for one that was never stored or is gone.
  void remove(const FaceIdEntity& identity);
  // Deletes every temporary identity with its embeddings and images, in bulk.
  void clearTemporary();

  // The identity whose nearest vector is closest to `vector`, when that distance is below kMatchDistance;
  // ties go to the lower id; a new object each call. Writes nothing. std::out_of_range when a stored vector is
  // shorter than `vector`, std::invalid_argument for an empty `vector`. Sees what has committed, and within a
  // transaction that wrote identities through this repository also what it wrote.
  std::shared_ptr<FaceIdEntity> findClosest(std::span<const float> vector);
  // The same; without a match and with `createIfMissing` stores and returns a new temporary "New Person" whose
  // one vector is `vector`. Joins the caller's transaction or runs in its own; a failure creates nothing.
  std::shared_ptr<FaceIdEntity> findClosest(std::span<const float> vector, bool createIfMissing);

  // At every start of the server: deletes the temporary identities, in the caller's transaction or its own.
  void onStart();

 private:
  std::vector<std::shared_ptr<FaceIdEntity>> list(bool nonTemporaryOnly);
  void writeSets(Connection& connection, const FaceIdEntity& identity, std::int64_t id);
  static void deleteSets(Connection& connection, std::int64_t id);

  // Reads every identity into the index; answers what it read.
  std::shared_ptr<const FaceIdIndex::Entries> fillIndex();
  std::shared_ptr<FaceIdEntity> findClosestInStore(std::span<const float> vector);
  static std::shared_ptr<FaceIdEntity> entityOf(const FaceIdIndex::Entry& entry);
  // Applies `change` to the index once the caller's transaction commits.
  void onCommit(Transaction& transaction, std::function<void()> change);
  void indexOnCommit(const FaceIdEntity& identity);
  bool hasUncommittedWrites(const Transaction* transaction) const;

  EntityStore& entities_;
  core::Logger logger_{"tavo.db"};
  FaceIdIndex index_;
  // The transactions that wrote identities and have not ended, with the index changes they await.
  mutable core::Mutex pendingMutex_;
  std::unordered_map<const Transaction*, std::vector<std::function<void()>>> pending_ TAVO_GUARDED_BY(pendingMutex_);
};

}  // namespace tavo::db
