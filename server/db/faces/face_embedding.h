#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "db/faces/bytes.h"

namespace tavo::db {

// One face embedding vector of a stored face identity, kept in the form its row holds: the components as 32-bit
// IEEE floats, most significant byte first, no header. Face recognition compares new faces against these. A value:
// two embeddings are the same exactly when their bytes are.
class FaceEmbedding {
 public:
  // Zero bytes, as a row's element is before its data is read.
  FaceEmbedding() = default;
  explicit FaceEmbedding(std::span<const float> vector) : data_(toByteArray(vector)) {}
  // The stored bytes as they are; a length that is not a multiple of 4 is kept and read as far as it goes.
  static FaceEmbedding fromBytes(Bytes data);

  std::vector<float> getEmbedding() const { return toFloatArray(data_); }
  const Bytes& getData() const { return data_; }

  // 4 bytes per component, big-endian.
  static Bytes toByteArray(std::span<const float> vector);
  // As many components as fit whole; one to three trailing bytes are ignored.
  static std::vector<float> toFloatArray(std::span<const std::uint8_t> data);

  // Ordered by bytes, so that a set of embeddings iterates the same way on every run.
  auto operator<=>(const FaceEmbedding&) const = default;
  bool operator==(const FaceEmbedding&) const = default;
  std::size_t hashCode() const;

 private:
  Bytes data_;
};

// Hash of a byte string, shared by the element types of face identities.
std::size_t hashBytes(std::span<const std::uint8_t> bytes);

}  // namespace tavo::db

template <>
struct std::hash<tavo::db::FaceEmbedding> {
  std::size_t operator()(const tavo::db::FaceEmbedding& embedding) const { return embedding.hashCode(); }
};
