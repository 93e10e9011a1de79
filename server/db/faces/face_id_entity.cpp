#include "db/faces/face_id_entity.h"

#include <nlohmann/json.hpp>

namespace tavo::db {

void FaceIdEntity::addEmbeddingAndPreviewImage(std::span<const float> vector, FaceImage image) {
  addNewEmbedding(vector);
  addPreviewImage(std::move(image));
}

void FaceIdEntity::addNewEmbedding(std::span<const float> vector) {
  embeddings_.insert(FaceEmbedding(vector));
}

void FaceIdEntity::addPreviewImage(FaceImage image) {
  previewImages_.insert(std::move(image));
}

std::vector<std::vector<float>> FaceIdEntity::getEmbeddingsAsFloat() const {
  std::vector<std::vector<float>> vectors;
  vectors.reserve(embeddings_.size());
  for (const auto& embedding : embeddings_) vectors.push_back(embedding.getEmbedding());
  return vectors;
}

void to_json(nlohmann::json& json, const FaceIdEntity& identity) {
  auto images = nlohmann::json::array();
  for (const auto& image : identity.getPreviewImages()) {
    images.push_back({{"base64Data", image.getBase64Data()}});
  }
  json = {{"id", identity.getId() ? nlohmann::json(*identity.getId()) : nlohmann::json(nullptr)},
          {"name", identity.getName()},
          {"previewImages", std::move(images)},
          {"temporary", identity.isTemporary()}};
}

}  // namespace tavo::db
