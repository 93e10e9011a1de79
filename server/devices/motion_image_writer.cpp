/*
 * Encodes a picture to JPEG once, in the constructor, and wraps the stored bytes as a multipart
 * part or a data URL on request. Encoding failures surface as ImageEncodingError from the
 * constructor, so a constructed writer always has bytes to write.
 */
#include "devices/motion_image_writer.h"

#include <opencv2/imgcodecs.hpp>
#include <sstream>

#include "core/base64.h"
#include "input/area_resize.h"

namespace tavo::devices {
namespace {

std::shared_ptr<const std::vector<std::uint8_t>> encode(const cv::Mat& picture) {
  if (picture.empty()) throw ImageEncodingError("Cannot encode an empty picture as JPEG");
  auto bytes = std::make_shared<std::vector<std::uint8_t>>();
  try {
    if (!cv::imencode(".jpg", picture, *bytes, {cv::IMWRITE_JPEG_QUALITY, MotionImageWriter::kJpegQuality})) {
      throw ImageEncodingError("JPEG encoding of a " + std::to_string(picture.cols) + "x" +
                               std::to_string(picture.rows) + " picture failed");
    }
  } catch (const cv::Exception& e) {
    // Turns OpenCV's exception into the one callers expect. The ImageEncodingError thrown inside
    // the try is not a cv::Exception and passes through.
    throw ImageEncodingError(std::string("JPEG encoding failed: ") + e.what());
  }
  return bytes;
}

}  // namespace

MotionImageWriter::MotionImageWriter(std::shared_ptr<const std::vector<std::uint8_t>> jpegData)
    : jpegData_(std::move(jpegData)) {
  if (!jpegData_) throw std::invalid_argument("A motion image needs its JPEG bytes");
}

MotionImageWriter::MotionImageWriter(const cv::Mat& picture, bool downsize)
    : jpegData_(encode(downsize ? MotionImageWriter::downsize(picture) : picture)) {}

cv::Mat MotionImageWriter::downsize(const cv::Mat& picture) {
  // Only the width counts: a 320x2000 picture stays as it is, while 1920x1080 gets the factor 1/3
  // and becomes 640x360.
  if (picture.cols <= kMaxWidth) return picture;
  double factor = static_cast<double>(kMaxWidth) / picture.cols;
  return input::resizeArea(picture, factor, factor);
}

std::string MotionImageWriter::write() const {
  const auto& bytes = *jpegData_;
  std::string part =
      "--boundary\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(bytes.size()) + "\r\n\r\n";
  // The extra 4 bytes are the closing CRLF CRLF, so the appends need no further allocation.
  part.reserve(part.size() + bytes.size() + 4);
  part.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  part += "\r\n\r\n";
  return part;
}

std::string MotionImageWriter::writeBase64() const {
  return "data:image/jpeg;base64," + core::encodeBase64(std::span<const std::uint8_t>(*jpegData_));
}

std::string MotionImageWriter::toString() const {
  std::ostringstream text;
  text << "MotionImageWriter[jpegData=" << static_cast<const void*>(jpegData_.get()) << "]";
  return text.str();
}

}  // namespace tavo::devices
