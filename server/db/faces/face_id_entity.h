#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "db/faces/face_embedding.h"
#include "db/faces/face_image.h"

namespace tavo::db {

// A person whom face recognition can recognise again: a name, the embedding vectors that new faces are compared
// with, preview pictures, and whether it is temporary (made by face recognition, deleted at the next start).
// Stored through FaceIdRepository; tracked persons carry one, the REST interface lists and edits them. Not a
// value: two identities are the same only when they are the same object, so copying is not offered.
class FaceIdEntity {
 public:
  // Empty name, no vectors, no images, temporary, no id.
  FaceIdEntity() = default;
  FaceIdEntity(const FaceIdEntity&) = delete;
  FaceIdEntity& operator=(const FaceIdEntity&) = delete;

  // addNewEmbedding(vector), then addPreviewImage(image).
  void addEmbeddingAndPreviewImage(std::span<const float> vector, FaceImage image);
  // A byte-for-byte copy of an embedding or image already held changes nothing.
  void addNewEmbedding(std::span<const float> vector);
  void addPreviewImage(FaceImage image);

  // The identity's own sets: what is changed in them is stored with the identity.
  std::set<FaceEmbedding>& getEmbeddings() { return embeddings_; }
  const std::set<FaceEmbedding>& getEmbeddings() const { return embeddings_; }
  std::set<FaceImage>& getPreviewImages() { return previewImages_; }
  const std::set<FaceImage>& getPreviewImages() const { return previewImages_; }
  // The decoded vectors in the set's order.
  std::vector<std::vector<float>> getEmbeddingsAsFloat() const;

  // Absent until the identity is first stored.
  const std::optional<std::int64_t>& getId() const { return id_; }
  const std::string& getName() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  bool isTemporary() const { return temporary_; }
  void setTemporary(bool temporary) { temporary_ = temporary; }

 private:
  friend class FaceIdRepository;
  friend class FaceIdStream;

  std::optional<std::int64_t> id_;
  std::string name_;
  std::set<FaceImage> previewImages_;
  std::set<FaceEmbedding> embeddings_;
  bool temporary_ = true;
};

// The form in which the REST interface returns an identity: {"id", "name", "previewImages": [{"base64Data"}],
// "temporary"}; the embeddings stay out. An identity never stored has a null id.
void to_json(nlohmann::json& json, const FaceIdEntity& identity);

}  // namespace tavo::db
