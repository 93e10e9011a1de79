#include "detection/embedding/embedding.h"

#include <cmath>
#include <stdexcept>

#include "core/java_text.h"
#include "core/value_hash.h"

namespace tavo::detection::embedding {

void Embedding::updateRunningAverage(const Embedding& other, float alpha) {
  if (vector_.empty()) return;
  if (other.vector_.size() < vector_.size()) {
    throw std::invalid_argument("Embedding of " + std::to_string(other.vector_.size()) +
                                " values cannot be blended into one of " + std::to_string(vector_.size()));
  }
  float squares = 0.0f;
  for (std::size_t i = 0; i < vector_.size(); ++i) {
    vector_[i] = vector_[i] * (1 - alpha) + alpha * other.vector_[i];
  }
  for (float value : vector_) squares += value * value;
  // All zeros stay zeros; a NaN sum still divides, so the NaN shows.
  if (squares == 0.0f) return;
  const auto length = static_cast<float>(std::sqrt(static_cast<double>(squares)));
  for (float& value : vector_) value /= length;
}

bool Embedding::operator==(const Embedding& other) const {
  if (vector_.size() != other.vector_.size()) return false;
  for (std::size_t i = 0; i < vector_.size(); ++i) {
    if (!core::sameValue(vector_[i], other.vector_[i])) return false;
  }
  return true;
}

std::int32_t Embedding::hashCode() const {
  std::int32_t hash = 1;
  for (float value : vector_) hash = core::hashCombine(hash, core::hashFloat(value));
  return hash;
}

std::string Embedding::toString() const {
  return core::RecordText("Embedding", '{', '}').add("vector", vector_).str();
}

}  // namespace tavo::detection::embedding
