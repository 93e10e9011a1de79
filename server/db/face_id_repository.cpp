/*
 * Stores face identities in three tables, one row for each identity and one for each element of
 * its two sets, and finds the identity closest to a face vector. Writes go to the store at once,
 * but their changes to the in-memory index wait, grouped by transaction, until that transaction
 * commits; a rollback drops them. Look-ups normally compare with the index and fill it when it is
 * empty. They turn to the store itself when the current transaction has written identities, or
 * when it is read-only and the index is still empty.
 */
#include "db/face_id_repository.h"

#include <stdexcept>
#include <string>

#include "core/vector_calculations.h"
#include "db/storage_error.h"
#include "db/stored_row.h"

namespace tavo::db {
namespace {

const EntityTable kFaceIds{"face_ids", "face_ids_seq"};

// The readers take these columns by position: id 0, name 1, temporary 2. A condition or an order
// is appended to the text.
constexpr std::string_view kSelectIdentities = "SELECT id, name, temporary FROM face_ids";

// The two statements are reused from one identity to the next, so each is reset before its id is
// bound. The reset after the loop ends the read, so no finished query stays open between
// identities.
void readSets(Statement& embeddings, Statement& images, FaceIdEntity& identity, std::int64_t id) {
  embeddings.reset();
  embeddings.bind(1, id);
  while (embeddings.step()) identity.getEmbeddings().insert(FaceEmbedding::fromBytes(embeddings.get<Bytes>(0)));
  embeddings.reset();
  images.reset();
  images.bind(1, id);
  while (images.step()) identity.getPreviewImages().insert(FaceImage(images.get<Bytes>(0)));
  images.reset();
}

Statement prepareEmbeddings(Connection& connection) {
  return connection.prepare("SELECT data FROM face_embeddings WHERE face_id = ?");
}

Statement prepareImages(Connection& connection) {
  return connection.prepare("SELECT data FROM face_images WHERE face_id = ?");
}

// Called first in both look-ups, so an empty vector is refused before a transaction begins or the
// index is read.
void requireVector(std::span<const float> vector) {
  if (vector.empty()) throw std::invalid_argument("A face vector must not be empty");
}

}  // namespace

// FaceIdStream

FaceIdStream::FaceIdStream(Connection& connection, bool nonTemporaryOnly)
    : identities_(connection.prepare(std::string(kSelectIdentities) + (nonTemporaryOnly ? " WHERE temporary = ?" : "") +
                                     " ORDER BY id")),
      embeddings_(prepareEmbeddings(connection)),
      images_(prepareImages(connection)) {
  // The placeholder is only in the filtered query, so there is nothing to bind in the other.
  if (nonTemporaryOnly) identities_->bind(1, false);
}

std::shared_ptr<FaceIdEntity> FaceIdStream::next() {
  // close() empties the optionals, so a call after the end, or after an early close, stops here.
  if (!identities_) return nullptr;
  if (!identities_->step()) {
    close();
    return nullptr;
  }
  auto identity = std::make_shared<FaceIdEntity>();
  const auto id = identities_->get<std::int64_t>(0);
  identity->id_ = id;
  identity->name_ = identities_->get<std::string>(1);
  identity->temporary_ = identities_->get<bool>(2);
  readSets(*embeddings_, *images_, *identity, id);
  return identity;
}

// May be called repeatedly, as the destructor calls it again after next() has reached the end:
// resetting an empty optional does nothing.
void FaceIdStream::close() {
  identities_.reset();
  embeddings_.reset();
  images_.reset();
}

// FaceIdRepository

FaceIdRepository::FaceIdRepository(EntityStore& entities) : entities_(entities) {}

std::shared_ptr<FaceIdEntity> FaceIdRepository::findById(std::int64_t id) {
  // The row and both sets are read in one transaction, so they belong to the same state of the
  // store.
  return entities_.transactions().inReadOnlyTransaction([&](Transaction& transaction) -> std::shared_ptr<FaceIdEntity> {
    auto& connection = transaction.connection();
    auto row = connection.prepare(std::string(kSelectIdentities) + " WHERE id = ?");
    row.bind(1, id);
    if (!row.step()) return nullptr;
    auto identity = std::make_shared<FaceIdEntity>();
    identity->id_ = id;
    identity->name_ = row.get<std::string>(1);
    identity->temporary_ = row.get<bool>(2);
    auto embeddings = prepareEmbeddings(connection);
    auto images = prepareImages(connection);
    readSets(embeddings, images, *identity, id);
    return identity;
  });
}

std::vector<std::shared_ptr<FaceIdEntity>> FaceIdRepository::listAll() {
  return list(false);
}

std::vector<std::shared_ptr<FaceIdEntity>> FaceIdRepository::listNonTemporary() {
  return list(true);
}

std::vector<std::shared_ptr<FaceIdEntity>> FaceIdRepository::list(bool nonTemporaryOnly) {
  return entities_.transactions().inReadOnlyTransaction([&](Transaction& transaction) {
    // Local to this function object, so the stream is destroyed before the transaction it reads in
    // can end.
    FaceIdStream stream(transaction.connection(), nonTemporaryOnly);
    std::vector<std::shared_ptr<FaceIdEntity>> identities;
    while (auto identity = stream.next()) identities.push_back(std::move(identity));
    return identities;
  });
}

// Begins no transaction of its own, unlike list(): it would end on return, while the stream still
// has to read in it.
FaceIdStream FaceIdRepository::streamAll() {
  return FaceIdStream(entities_.transaction().connection(), false);
}

void FaceIdRepository::persist(FaceIdEntity& identity) {
  // Throws without a transaction, before anything is checked or written.
  auto& connection = entities_.transaction().connection();
  requireStorableName(kFaceIds.table, identity.name_);
  if (!identity.id_) {
    // The identity's row comes first because the element rows reference it.
    auto id = entities_.insertRow(kFaceIds, {{"name", identity.name_}, {"temporary", identity.temporary_}});
    writeSets(connection, identity, id);
    // Only once everything is written: a failed store leaves the identity new.
    identity.id_ = id;
    indexOnCommit(identity);
    return;
  }
  const auto id = *identity.id_;
  // Updated before the sets are touched: when the row has gone, this throws with no element row
  // deleted or written.
  if (!entities_.updateRow(kFaceIds, id, {{"name", identity.name_}, {"temporary", identity.temporary_}})) {
    throw StorageError("face_ids " + std::to_string(id) + " no longer exists", StorageError::kOther);
  }
  // The sets have no keys of their own: the rows are replaced by what the identity holds now.
  deleteSets(connection, id);
  writeSets(connection, identity, id);
  indexOnCommit(identity);
}

void FaceIdRepository::indexOnCommit(const FaceIdEntity& identity) {
  // The identity as it is stored now: the caller may change the object before the commit.
  auto entry = FaceIdIndex::makeEntry(*identity.id_, identity.name_, identity.temporary_, identity.embeddings_,
                                      identity.previewImages_);
  // The closure gives its entry away, hence mutable; it is applied at most once. It also holds
  // `this`, so the repository must outlive the transaction.
  onCommit(entities_.transaction(), [this, entry = std::move(entry)]() mutable { index_.put(std::move(entry)); });
}

// Takes the id separately because a new identity does not have its own yet while its sets are
// written.
void FaceIdRepository::writeSets(Connection& connection, const FaceIdEntity& identity, std::int64_t id) {
  auto embedding = connection.prepare("INSERT INTO face_embeddings (face_id, data) VALUES (?, ?)");
  for (const auto& element : identity.embeddings_) {
    embedding.bindAll(id, element.getData());
    embedding.run();
    embedding.reset();
  }
  auto image = connection.prepare("INSERT INTO face_images (face_id, data) VALUES (?, ?)");
  for (const auto& element : identity.previewImages_) {
    image.bindAll(id, element.getData());
    image.run();
    image.reset();
  }
}

void FaceIdRepository::deleteSets(Connection& connection, std::int64_t id) {
  connection.execute("DELETE FROM face_embeddings WHERE face_id = ?", id);
  connection.execute("DELETE FROM face_images WHERE face_id = ?", id);
}

void FaceIdRepository::remove(const FaceIdEntity& identity) {
  auto& connection = entities_.transaction().connection();
  // An identity that was never stored has no rows, but the call still needs a transaction, since
  // the line above asks for it first.
  if (!identity.id_) return;
  // The element rows reference the identity, so they go first.
  deleteSets(connection, *identity.id_);
  entities_.deleteById(kFaceIds, *identity.id_);
  // Queued even when the row had already gone, as erasing an absent id leaves the identities in
  // the index as they are.
  onCommit(entities_.transaction(), [this, id = *identity.id_] { index_.erase(id); });
}

void FaceIdRepository::clearTemporary() {
  auto& connection = entities_.transaction().connection();
  // The subquery finds the element rows through face_ids, so the identities themselves must be
  // deleted last; otherwise it would match nothing.
  constexpr std::string_view kTemporaryIds = " WHERE face_id IN (SELECT id FROM face_ids WHERE temporary = ?)";
  connection.execute("DELETE FROM face_embeddings" + std::string(kTemporaryIds), true);
  connection.execute("DELETE FROM face_images" + std::string(kTemporaryIds), true);
  entities_.deleteWhere(kFaceIds, {"temporary", true});
  onCommit(entities_.transaction(), [this] { index_.eraseTemporary(); });
}

void FaceIdRepository::onCommit(Transaction& transaction, std::function<void()> change) {
  std::lock_guard lock(pendingMutex_);
  // `first` is true only when the transaction had no entry yet. Two persists and a remove in one
  // transaction thus make three queued changes but register one handler.
  auto [pending, first] = pending_.try_emplace(&transaction);
  pending->second.push_back(std::move(change));
  if (!first) return;
  // One handler per transaction; its changes apply in the order of the writes, and commits run their handlers
  // in commit order, so the index ends as the store does.
  transaction.onEnd([this, key = &transaction](bool committed) {
    std::vector<std::function<void()>> changes;
    {
      std::lock_guard lock(pendingMutex_);
      // Taken out after a rollback too: the key is only an address, and a later transaction at the
      // same address must not inherit these changes.
      auto node = pending_.extract(key);
      if (!node.empty()) changes = std::move(node.mapped());
    }
    if (!committed) return;
    // Runs after pendingMutex_ is released, so the index's own lock is never taken while that one
    // is held here.
    for (auto& apply : changes) apply();
  });
}

// Uses the pointer only as a key. The answer turns false again once the transaction's end handler
// has run.
bool FaceIdRepository::hasUncommittedWrites(const Transaction* transaction) const {
  if (transaction == nullptr) return false;
  std::lock_guard lock(pendingMutex_);
  return pending_.contains(transaction);
}

std::shared_ptr<FaceIdEntity> FaceIdRepository::findClosest(std::span<const float> vector) {
  requireVector(vector);
  Transaction* current = entities_.transactions().current();
  // Its own writes are not in the index until it commits: the store has them.
  if (hasUncommittedWrites(current)) return findClosestInStore(vector);
  // Holding this snapshot keeps its entries alive, so the plain pointer `closest` below stays
  // valid even if a commit replaces the list meanwhile.
  auto entries = index_.entries();
  if (entries == nullptr) {
    // A read-only transaction may read a state older than the index's changes so far: not one to fill it from.
    if (current != nullptr && current->mode() == TransactionMode::readOnly) return findClosestInStore(vector);
    entries = fillIndex();
  }
  const FaceIdIndex::Entry* closest = nullptr;
  float closestDistance = 0.0f;
  try {
    for (const FaceIdIndex::EntryPtr& entry : *entries) {
      // The minimal distance is never NaN, so plain < is the total order here.
      const float distance = core::VectorCalculations::computeMinimalL2EmbeddingDistance(vector, entry->vectors);
      // The first entry is taken whatever its distance, since closestDistance has no meaning
      // before that. Ids ascend and the comparison is strict, so of two equal distances the lower
      // id stays.
      if (closest == nullptr || distance < closestDistance) {
        closest = entry.get();
        closestDistance = distance;
      }
    }
  } catch (...) {
    // As a failed read in the caller's transaction does.
    if (current != nullptr) current->setRollbackOnly();
    throw;
  }
  // With distances 1.3, 0.9 and 0.9 the second entry is returned; with 1.3 alone there is no
  // match, and a distance of exactly kMatchDistance is none either.
  return closest != nullptr && closestDistance < kMatchDistance ? entityOf(*closest) : nullptr;
}

std::shared_ptr<const FaceIdIndex::Entries> FaceIdRepository::fillIndex() {
  // Taken before the read: a write that commits while it reads makes the index refuse what it read.
  const FaceIdIndex::Version version = index_.version();
  auto entries = entities_.transactions().inReadOnlyTransaction([&](Transaction& transaction) {
    FaceIdStream stream(transaction.connection(), false);
    auto read = std::make_shared<FaceIdIndex::Entries>();
    while (auto identity = stream.next()) {
      // The entity is used only here, so its name and sets are moved into the entry and not
      // copied.
      read->push_back(FaceIdIndex::makeEntry(*identity->id_, std::move(identity->name_), identity->temporary_,
                                             std::move(identity->embeddings_), std::move(identity->previewImages_)));
    }
    return std::shared_ptr<const FaceIdIndex::Entries>(std::move(read));
  });
  if (!index_.fill(entries, version)) logger_.debug("Face identities changed while they were read; read again later");
  // Returned even when the index refused it: it is still a complete read of the store and serves
  // this one look-up.
  return entries;
}

std::shared_ptr<FaceIdEntity> FaceIdRepository::findClosestInStore(std::span<const float> vector) {
  // Joins the caller's transaction if there is one, which is how its uncommitted writes are seen;
  // otherwise it provides the transaction that streamAll() requires.
  return entities_.transactions().inReadOnlyTransaction([&] {
    auto stream = streamAll();  // closed by its destructor on every path
    std::shared_ptr<FaceIdEntity> closest;
    float closestDistance = 0.0f;
    while (auto identity = stream.next()) {
      const float distance =
          core::VectorCalculations::computeMinimalL2EmbeddingDistance(vector, identity->getEmbeddingsAsFloat());
      // The same rule for ties as in the look-up through the index; the two must agree, or the
      // answer would depend on where it was found.
      if (!closest || distance < closestDistance) {
        closest = std::move(identity);
        closestDistance = distance;
      }
    }
    return closest && closestDistance < kMatchDistance ? closest : nullptr;
  });
}

// Copies everything, because the entry is shared with other readers while the caller is free to
// change the entity it gets.
std::shared_ptr<FaceIdEntity> FaceIdRepository::entityOf(const FaceIdIndex::Entry& entry) {
  auto identity = std::make_shared<FaceIdEntity>();
  identity->id_ = entry.id;
  identity->name_ = entry.name;
  identity->temporary_ = entry.temporary;
  identity->embeddings_ = entry.embeddings;
  identity->previewImages_ = entry.previewImages;
  return identity;
}

std::shared_ptr<FaceIdEntity> FaceIdRepository::findClosest(std::span<const float> vector, bool createIfMissing) {
  requireVector(vector);
  if (!createIfMissing) return findClosest(vector);
  // Most faces match a stored identity: only a miss needs the writer's turn, and looks again in it.
  if (entities_.transactions().current() == nullptr) {
    // Skipped inside a caller's transaction, where the look-up below already sees the same state.
    if (auto closest = findClosest(vector)) return closest;
  }
  return entities_.transactions().inTransaction([&] {
    // Another thread may have stored this face since the miss above, and without a second look it
    // would be stored twice. If the caller's transaction created an identity earlier, this reads
    // the store and finds that one too.
    auto closest = findClosest(vector);
    if (closest) return closest;
    auto identity = std::make_shared<FaceIdEntity>();
    identity->setName(std::string(kNewPersonName));
    identity->addNewEmbedding(vector);
    // Gives the identity its id; other look-ups find it in the index only after the commit.
    persist(*identity);
    return identity;
  });
}

void FaceIdRepository::onStart() {
  // clearTemporary() begins no transaction itself, so one is begun or joined here, and its three
  // deletes take effect together or not at all.
  entities_.transactions().inTransaction([&] {
    logger_.info("Clearing temporary faces");
    clearTemporary();
  });
}

}  // namespace tavo::db
