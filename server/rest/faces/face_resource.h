#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/logging.h"
#include "db/face_id_repository.h"
#include "db/faces/face_id_entity.h"
#include "db/transaction_manager.h"
#include "live/gui_update_service.h"
#include "records/json_codec.h"
#include "rest/rest_api.h"

namespace tavo::rest {

// A stored face identity with its embedding vectors, as the list with embeddings answers it.
struct FaceIdWithEmbeddingsDto {
  std::int64_t id = 0;
  std::string name;
  std::vector<std::vector<float>> embeddings;
  bool temporary = false;

  static FaceIdWithEmbeddingsDto fromFaceIdEntity(const db::FaceIdEntity& face);
  bool operator==(const FaceIdWithEmbeddingsDto&) const = default;
  // "FaceIdWithEmbeddingsDto[id=7, name=Ada, embeddings=[[0.5, 1.0]], temporary=false]".
  std::string toString() const;
};
// {"id", "name", "embeddings": [[numbers]], "temporary"}, each float in its own shortest form.
records::Json toJson(const FaceIdWithEmbeddingsDto& face);

// The REST resource under /faces with which the operator lists, renames, merges and deletes the face identities
// that face recognition stored, and reads their pictures and embeddings. No state of its own; every change is
// one transaction, and PERSONS_UPDATED follows only once it has committed.
class FaceResource {
 public:
  FaceResource(db::FaceIdRepository& faces, db::TransactionManager& transactions, live::GUIUpdateService& guiUpdates);

  FaceResource(const FaceResource&) = delete;
  FaceResource& operator=(const FaceResource&) = delete;

  // The routes refer to the resource, which must outlive the server's use of them.
  void registerRoutes(RestApi& api);

  // The faces that are not temporary.
  std::vector<std::shared_ptr<db::FaceIdEntity>> listFaces();
  // Every face, temporary ones too.
  std::vector<FaceIdWithEmbeddingsDto> listFaceEmbeddings();
  // The JPEG bytes of one of the face's pictures. NotFoundError for an unknown id; a face without pictures is a
  // server error.
  db::Bytes getFace(std::int64_t id);
  std::vector<std::vector<float>> getFaceEmbeddings(std::int64_t id);
  // The name as it comes, blanks and all; an absent name is refused like the store refuses it.
  void updateFaceIdName(std::int64_t id, const std::optional<std::string>& newName);
  void deleteFace(std::int64_t id);
  // Moves the embeddings and pictures of `id` into `otherId` (byte-identical ones end up once) and deletes `id`.
  void mergeFaceIds(std::int64_t id, std::int64_t otherId);

 private:
  std::shared_ptr<db::FaceIdEntity> requireFace(std::int64_t id);
  void announce();

  db::FaceIdRepository& faces_;
  db::TransactionManager& transactions_;
  live::GUIUpdateService& guiUpdates_;
  core::Logger logger_{"tavo.rest.faces"};
};

}  // namespace tavo::rest
