#include "db/face_id_repository.h"

#include <stdexcept>
#include <string>

#include "core/vector_calculations.h"
#include "db/storage_error.h"
#include "db/stored_row.h"

namespace tavo::db {
namespace {

const EntityTable kFaceIds{"face_ids", "face_ids_seq"};

constexpr std::string_view kSelectIdentities = "SELECT id, name, temporary FROM face_ids";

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
  if (nonTemporaryOnly) identities_->bind(1, false);
}

std::shared_ptr<FaceIdEntity> FaceIdStream::next() {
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

void FaceIdStream::close() {
  identities_.reset();
  embeddings_.reset();
  images_.reset();
}

// FaceIdRepository

FaceIdRepository::FaceIdRepository(EntityStore& entities) : entities_(entities) {}

std::shared_ptr<FaceIdEntity> FaceIdRepository::findById(std::int64_t id) {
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
    FaceIdStream stream(transaction.connection(), nonTemporaryOnly);
    std::vector<std::shared_ptr<FaceIdEntity>> identities;
    while (auto identity = stream.next()) identities.push_back(std::move(identity));
    return identities;
  });
}

FaceIdStream FaceIdRepository::streamAll() {
  return FaceIdStream(entities_.transaction().connection(), false);
}

void FaceIdRepository::persist(FaceIdEntity& identity) {
  auto& connection = entities_.transaction().connection();
  requireStorableName(kFaceIds.table, identity.name_);
  if (!identity.id_) {
    auto id = entities_.insertRow(kFaceIds, {{"name", identity.name_}, {"temporary", identity.temporary_}});
    writeSets(connection, identity, id);
    // Only once everything is written: a failed store leaves the identity new.
    identity.id_ = id;
    return;
  }
  const auto id = *identity.id_;
  if (!entities_.updateRow(kFaceIds, id, {{"name", identity.name_}, {"temporary", identity.temporary_}})) {
    throw StorageError("face_ids " + std::to_string(id) + " no longer exists", StorageError::kOther);
  }
  // The sets have no keys of their own: the rows are replaced by what the identity holds now.
  deleteSets(connection, id);
  writeSets(connection, identity, id);
}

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
  if (!identity.id_) return;
  // The element rows reference the identity, so they go first.
  deleteSets(connection, *identity.id_);
  entities_.deleteById(kFaceIds, *identity.id_);
}

void FaceIdRepository::clearTemporary() {
  auto& connection = entities_.transaction().connection();
  constexpr std::string_view kTemporaryIds = " WHERE face_id IN (SELECT id FROM face_ids WHERE temporary = ?)";
  connection.execute("DELETE FROM face_embeddings" + std::string(kTemporaryIds), true);
  connection.execute("DELETE FROM face_images" + std::string(kTemporaryIds), true);
  entities_.deleteWhere(kFaceIds, {"temporary", true});
}

std::shared_ptr<FaceIdEntity> FaceIdRepository::findClosest(std::span<const float> vector) {
  requireVector(vector);
  return entities_.transactions().inReadOnlyTransaction([&] {
    auto stream = streamAll();  // closed by its destructor on every path
    std::shared_ptr<FaceIdEntity> closest;
    float closestDistance = 0.0f;
    while (auto identity = stream.next()) {
      // The minimal distance is never NaN, so plain < is the total order here.
      const float distance =
          core::VectorCalculations::computeMinimalL2EmbeddingDistance(vector, identity->getEmbeddingsAsFloat());
      if (!closest || distance < closestDistance) {
        closest = std::move(identity);
        closestDistance = distance;
      }
    }
    return closest && closestDistance < kMatchDistance ? closest : nullptr;
  });
}

std::shared_ptr<FaceIdEntity> FaceIdRepository::findClosest(std::span<const float> vector, bool createIfMissing) {
  requireVector(vector);
  // A pure lookup needs no writer's turn.
  auto mode = createIfMissing ? TransactionMode::readWrite : TransactionMode::readOnly;
  return entities_.transactions().run(mode, [&] {
    auto closest = findClosest(vector);
    if (closest || !createIfMissing) return closest;
    auto identity = std::make_shared<FaceIdEntity>();
    identity->setName(std::string(kNewPersonName));
    identity->addNewEmbedding(vector);
    persist(*identity);
    return identity;
  });
}

void FaceIdRepository::onStart() {
  entities_.transactions().inTransaction([&] {
    logger_.info("Clearing temporary faces");
    clearTemporary();
  });
}

}  // namespace tavo::db
