#pragma once

#include <span>
#include <vector>

namespace tavo::core {

// Arithmetic on embedding vectors (face identities, person re-identification), in 32-bit floats unless a comment
// says otherwise, so that distances match the stored thresholds.
struct VectorCalculations {
  // Divides every element in place by the vector's length (square root taken in double); a zero vector gives
  // NaNs. Returns the same vector.
  static std::vector<float>& normalize(std::vector<float>& vector);

  // Throws std::invalid_argument "Vector lengths must be equal".
  static float dotProduct(std::span<const float> a, std::span<const float> b);

  // Squared Euclidean distance over the elements of `a`; each difference is squared in double. Throws
  // std::out_of_range when `b` is shorter than `a`.
  static float computeL2EmbeddingDistance(std::span<const float> a, std::span<const float> b);

  // The smallest distance to any vector of the list, starting from the largest finite float (also the answer for
  // an empty list); a NaN distance never wins.
  static float computeMinimalL2EmbeddingDistance(std::span<const float> a, const std::vector<std::vector<float>>& list);

  // Element-wise mean, as long as the first vector. Throws std::out_of_range for an empty list or for a vector
  // longer than the first.
  static std::vector<float> computeMeanVector(const std::vector<std::vector<float>>& list);
};

}  // namespace tavo::core
