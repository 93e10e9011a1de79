#include "db/faces/face_embedding.h"

#include <bit>

namespace tavo::db {

FaceEmbedding FaceEmbedding::fromBytes(Bytes data) {
  FaceEmbedding embedding;
  embedding.data_ = std::move(data);
  return embedding;
}

Bytes FaceEmbedding::toByteArray(std::span<const float> vector) {
  Bytes data;
  data.reserve(vector.size() * 4);
  for (float component : vector) {
    // bit_cast keeps every pattern, NaN payloads included, so a vector reads back bit for bit.
    auto bits = std::bit_cast<std::uint32_t>(component);
    data.push_back(static_cast<std::uint8_t>(bits >> 24));
    data.push_back(static_cast<std::uint8_t>(bits >> 16));
    data.push_back(static_cast<std::uint8_t>(bits >> 8));
    data.push_back(static_cast<std::uint8_t>(bits));
  }
  return data;
}

std::vector<float> FaceEmbedding::toFloatArray(std::span<const std::uint8_t> data) {
  std::vector<float> vector(data.size() / 4);
  for (std::size_t i = 0; i < vector.size(); ++i) {
    const auto* bytes = data.data() + 4 * i;
    auto bits = static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
                static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]);
    vector[i] = std::bit_cast<float>(bits);
  }
  return vector;
}

std::size_t FaceEmbedding::hashCode() const {
  return hashBytes(data_);
}

std::size_t hashBytes(std::span<const std::uint8_t> bytes) {
  return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace tavo::db
