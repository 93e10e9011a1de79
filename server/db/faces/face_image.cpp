#include "db/faces/face_image.h"

#include "core/base64.h"

namespace tavo::db {

std::string FaceImage::getBase64Data() const {
  return core::encodeBase64(data_);
}

}  // namespace tavo::db
