#include "detection/embedding/embedding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace tavo::detection::embedding {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

TEST(EmbeddingTest, RunningAverageBlendsThenRenormalises) {
  struct Case {
    const char* name;
    std::vector<float> own, other;
    float alpha;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {"zeros with zeros stay zeros", {0, 0}, {0, 0}, 0.5f, {0, 0}},
      {"alpha 0 only renormalises", {3, 4}, {1, 0}, 0.0f, {0.6f, 0.8f}},
      {"alpha 1 takes the other, normalised", {1, 0}, {0, 2}, 1.0f, {0, 1}},
      {"face weight 0.8", {1, 0}, {0, 1}, 0.8f, {0.2f / std::hypot(0.2f, 0.8f), 0.8f / std::hypot(0.2f, 0.8f)}},
      {"empty stays empty", {}, {1}, 0.5f, {}},
  };
  for (const auto& c : cases) {
    Embedding embedding(c.own);
    embedding.updateRunningAverage(Embedding(c.other), c.alpha);
    ASSERT_EQ(embedding.vector().size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_FLOAT_EQ(embedding.vector()[i], c.expected[i]) << c.name;
  }
  Embedding longer({1, 0, 0});
  EXPECT_THROW(longer.updateRunningAverage(Embedding({1, 0}), 0.5f), std::invalid_argument);
}

TEST(EmbeddingTest, EqualityHashAndText) {
  EXPECT_EQ(Embedding({1.0f, kNan}), Embedding({1.0f, kNan}));
  EXPECT_EQ(Embedding({1.0f, kNan}).hashCode(), Embedding({1.0f, kNan}).hashCode());
  EXPECT_FALSE(Embedding({0.0f}) == Embedding({-0.0f}));
  EXPECT_FALSE(Embedding({1.0f}) == Embedding({1.0f, 0.0f}));
  EXPECT_EQ(Embedding({1.0f, 0.5f}).toString(), "Embedding{vector=[1.0, 0.5]}");
}

}  // namespace
}  // namespace tavo::detection::embedding
