#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace tavo::detection::embedding {

// A feature vector of a face or a whole person, of unit length when an embedder made it, so that the dot product
// of two is their cosine similarity. Face recognition and re-identification keep running averages of them per
// person and identity. Not synchronised: its owner changes it in place.
class Embedding {
 public:
  Embedding() = default;
  explicit Embedding(std::vector<float> vector) : vector_(std::move(vector)) {}

  const std::vector<float>& vector() const { return vector_; }

  // Blends `other` in with weight `alpha` (v = v (1 - alpha) + alpha other), then scales the vector back to unit
  // length unless it became all zeros. An empty vector stays empty. Throws std::invalid_argument when `other` is
  // shorter.
  void updateRunningAverage(const Embedding& other, float alpha);

  // Elements compare by bit pattern: NaN equals NaN, 0.0 differs from -0.0.
  bool operator==(const Embedding& other) const;
  std::int32_t hashCode() const;
  std::string toString() const;  // "Embedding{vector=[1.0, 0.5]}"

 private:
  std::vector<float> vector_;
};

inline std::ostream& operator<<(std::ostream& out, const Embedding& embedding) {
  return out << embedding.toString();
}

}  // namespace tavo::detection::embedding
