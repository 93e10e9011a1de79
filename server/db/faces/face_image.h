#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <string>

#include "db/faces/bytes.h"
#include "db/faces/face_embedding.h"

namespace tavo::db {

// One preview picture of a stored face identity: a complete JPEG file, served as it is by the REST interface and
// shown in its JSON as Base64. Encoding a camera image into JPEG is the caller's (the detection code holds the
// image library); this type only keeps the bytes. A value, the same exactly when the bytes are.
class FaceImage {
 public:
  // Zero bytes.
  FaceImage() = default;
  explicit FaceImage(Bytes jpeg) : data_(std::move(jpeg)) {}

  const Bytes& getData() const { return data_; }
  // Standard padded Base64 without line breaks: the JSON key "base64Data".
  std::string getBase64Data() const;

  auto operator<=>(const FaceImage&) const = default;
  bool operator==(const FaceImage&) const = default;
  std::size_t hashCode() const { return hashBytes(data_); }

 private:
  Bytes data_;
};

}  // namespace tavo::db

template <>
struct std::hash<tavo::db::FaceImage> {
  std::size_t operator()(const tavo::db::FaceImage& image) const { return image.hashCode(); }
};
