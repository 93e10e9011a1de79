/*
 * Implements normalising, dot product, squared distance, nearest distance and averaging as plain
 * loops over floats. The nearest-distance search calls the pairwise distance for each candidate,
 * so a candidate shorter than the query makes it throw as well.
 */
#include "core/vector_calculations.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace tavo::core {

std::vector<float>& VectorCalculations::normalize(std::vector<float>& vector) {
  float sumOfSquares = 0.0f;
  for (float element : vector) sumOfSquares += element * element;
  const auto length = static_cast<float>(std::sqrt(static_cast<double>(sumOfSquares)));
  for (float& element : vector) element /= length;
  return vector;
}

float VectorCalculations::dotProduct(std::span<const float> a, std::span<const float> b) {
  if (a.size() != b.size()) throw std::invalid_argument("Vector lengths must be equal");
  float sum = 0.0f;
  for (std::size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
  return sum;
}

float VectorCalculations::computeL2EmbeddingDistance(std::span<const float> a, std::span<const float> b) {
  // Checked before the loop because span indexing does no bounds check. The message names the
  // first missing index: 1 when `b` has one element.
  if (b.size() < a.size()) {
    throw std::out_of_range("Index " + std::to_string(b.size()) + " out of bounds for length " +
                            std::to_string(b.size()));
  }
  float sum = 0.0f;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const float difference = a[i] - b[i];
    // The square is rounded to float before it is added; summing in double instead could change
    // the last digits of the result.
    sum += static_cast<float>(static_cast<double>(difference) * static_cast<double>(difference));
  }
  return sum;
}

float VectorCalculations::computeMinimalL2EmbeddingDistance(std::span<const float> a,
                                                            const std::vector<std::vector<float>>& list) {
  float minimum = std::numeric_limits<float>::max();
  for (const auto& candidate : list) {
    const float distance = computeL2EmbeddingDistance(a, candidate);
    // A comparison with NaN is false, so such a distance leaves the minimum alone.
    if (distance < minimum) minimum = distance;
  }
  return minimum;
}

std::vector<float> VectorCalculations::computeMeanVector(const std::vector<std::vector<float>>& list) {
  if (list.empty()) throw std::out_of_range("No vectors to average");
  std::vector<float> mean(list.front().size(), 0.0f);
  for (const auto& vector : list) {
    // Tested before adding, as a longer vector would write past the end of `mean`.
    if (vector.size() > mean.size()) {
      throw std::out_of_range("Index " + std::to_string(mean.size()) + " out of bounds for length " +
                              std::to_string(mean.size()));
    }
    for (std::size_t i = 0; i < vector.size(); ++i) mean[i] += vector[i];
  }
  // The divisor is the number of vectors at every position, even where a shorter one added
  // nothing: {2, 2} and {4} give {3, 1}.
  const auto count = static_cast<float>(list.size());
  for (float& element : mean) element /= count;
  return mean;
}

}  // namespace tavo::core
