#include "db/faces/face_embedding.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <set>

#include "db/faces/face_image.h"

namespace tavo::db {
namespace {

struct ByteOrderCase {
  const char* name;
  std::vector<float> vector;
  Bytes bytes;
};

TEST(FaceEmbeddingTest, ComponentsAreBigEndianFloat32InOrder) {
  const std::vector<ByteOrderCase> cases = {
      {"empty", {}, {}},
      {"one", {1.0f}, {0x3f, 0x80, 0x00, 0x00}},
      {"two in order", {-2.5f, 0.1f}, {0xc0, 0x20, 0x00, 0x00, 0x3d, 0xcc, 0xcc, 0xcd}},
      {"negative zero", {-0.0f}, {0x80, 0x00, 0x00, 0x00}},
      {"NaN payload", {std::bit_cast<float>(0x7fc00001U)}, {0x7f, 0xc0, 0x00, 0x01}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaceEmbedding embedding(c.vector);
    EXPECT_EQ(embedding.getData(), c.bytes);
    auto back = embedding.getEmbedding();
    ASSERT_EQ(back.size(), c.vector.size());
    for (std::size_t i = 0; i < back.size(); ++i) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(back[i]), std::bit_cast<std::uint32_t>(c.vector[i]));
    }
  }
}

TEST(FaceEmbeddingTest, TrailingBytesThatMakeNoWholeComponentAreIgnored) {
  const Bytes one = {0x3f, 0x80, 0x00, 0x00};
  for (std::size_t extra = 0; extra < 4; ++extra) {
    Bytes data = one;
    data.insert(data.end(), extra, 0xab);
    EXPECT_EQ(FaceEmbedding::toFloatArray(data), std::vector<float>{1.0f}) << extra << " extra bytes";
    EXPECT_TRUE(FaceEmbedding::toFloatArray(Bytes(extra, 0xab)).empty());
  }
  EXPECT_TRUE(FaceEmbedding().getData().empty());
}

TEST(FaceEmbeddingTest, ElementsAreTheSameExactlyWhenTheirBytesAre) {
  std::set<FaceEmbedding> embeddings = {FaceEmbedding(std::vector<float>{1.0f, 2.0f})};
  EXPECT_FALSE(embeddings.insert(FaceEmbedding::fromBytes({0x3f, 0x80, 0, 0, 0x40, 0, 0, 0})).second);
  // 0.0 and -0.0 are equal numbers but different bytes.
  EXPECT_TRUE(embeddings.insert(FaceEmbedding(std::vector<float>{1.0f, -0.0f})).second);
  EXPECT_TRUE(embeddings.insert(FaceEmbedding(std::vector<float>{1.0f, 0.0f})).second);
  EXPECT_EQ(FaceEmbedding(std::vector<float>{3.0f}).hashCode(), FaceEmbedding(std::vector<float>{3.0f}).hashCode());

  std::set<FaceImage> images = {FaceImage({1, 2, 3})};
  EXPECT_FALSE(images.insert(FaceImage({1, 2, 3})).second);
  EXPECT_TRUE(images.insert(FaceImage({1, 2})).second);
}

TEST(FaceImageTest, Base64IsStandardAndPadded) {
  EXPECT_EQ(FaceImage().getBase64Data(), "");
  EXPECT_EQ(FaceImage({0xff, 0xd8, 0xff}).getBase64Data(), "/9j/");
  EXPECT_EQ(FaceImage({0xff, 0xd8, 0xff, 0xe0}).getBase64Data(), "/9j/4A==");
}

}  // namespace
}  // namespace tavo::db
