#include "db/faces/face_id_entity.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tavo::db {
namespace {

TEST(FaceIdEntityTest, NewIdentityIsEmptyTemporaryAndUnstored) {
  FaceIdEntity identity;
  EXPECT_EQ(identity.getName(), "");
  EXPECT_TRUE(identity.isTemporary());
  EXPECT_FALSE(identity.getId().has_value());
  EXPECT_TRUE(identity.getEmbeddings().empty());
  EXPECT_TRUE(identity.getPreviewImages().empty());
  EXPECT_TRUE(identity.getEmbeddingsAsFloat().empty());
}

TEST(FaceIdEntityTest, CopiesOfHeldElementsChangeNothing) {
  FaceIdEntity identity;
  identity.addEmbeddingAndPreviewImage(std::vector<float>{0.5f, 0.25f}, FaceImage({0xff, 0xd8}));
  identity.addNewEmbedding(std::vector<float>{0.5f, 0.25f});
  identity.addPreviewImage(FaceImage({0xff, 0xd8}));
  identity.addNewEmbedding(std::vector<float>{1.0f});

  EXPECT_EQ(identity.getEmbeddings().size(), 2u);
  EXPECT_EQ(identity.getPreviewImages().size(), 1u);
  auto vectors = identity.getEmbeddingsAsFloat();
  EXPECT_EQ(vectors.size(), 2u);
  EXPECT_NE(std::find(vectors.begin(), vectors.end(), std::vector<float>{0.5f, 0.25f}), vectors.end());
}

TEST(FaceIdEntityTest, JsonHasTheImagesButNotTheEmbeddings) {
  FaceIdEntity identity;
  identity.setName("New Person");
  identity.addNewEmbedding(std::vector<float>{1.0f});
  EXPECT_EQ(nlohmann::json(identity),
            nlohmann::json::parse(R"({"id": null, "name": "New Person", "previewImages": [], "temporary": true})"));

  identity.setTemporary(false);
  identity.addPreviewImage(FaceImage({0xff, 0xd8, 0xff}));
  identity.addPreviewImage(FaceImage({0xff, 0xd8, 0xff}));
  auto json = nlohmann::json(identity);
  EXPECT_EQ(json["previewImages"], nlohmann::json::parse(R"([{"base64Data": "/9j/"}])"));
  EXPECT_EQ(json["temporary"], false);
  EXPECT_FALSE(json.contains("embeddings"));
}

}  // namespace
}  // namespace tavo::db
