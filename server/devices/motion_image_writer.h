#pragma once

#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavo::devices {

// A picture could not be made into a JPEG (an empty or unsupported matrix); the message says why.
class ImageEncodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One picture encoded as a JPEG, written out as one part of a multipart MJPEG stream or as a data URL. Made by
// the MJPEG streamer of every video input, the preview socket, the still capture of an input and the preset
// previews. Immutable and shared between threads; copies share the JPEG bytes.
class MotionImageWriter {
 public:
  static constexpr int kMaxWidth = 640;
  static constexpr int kJpegQuality = 30;

  explicit MotionImageWriter(std::shared_ptr<const std::vector<std::uint8_t>> jpegData);
  // Encodes an 8-bit BGR picture at quality 30, first scaled to 640 pixels wide when `downsize` and wider.
  // Throws ImageEncodingError.
  MotionImageWriter(const cv::Mat& picture, bool downsize);

  // The picture itself when at most 640 pixels wide, else a new one scaled by 640 / width both ways.
  static cv::Mat downsize(const cv::Mat& picture);

  // "--boundary", CRLF, "Content-Type: image/jpeg", CRLF, "Content-Length: <n>", CRLF CRLF, the JPEG, CRLF CRLF.
  std::string write() const;
  // "data:image/jpeg;base64," and the JPEG in padded standard Base64.
  std::string writeBase64() const;

  const std::vector<std::uint8_t>& jpegData() const { return *jpegData_; }
  // "MotionImageWriter[jpegData=0x...]": the identity of the bytes, not their content.
  std::string toString() const;

  // Two writers are equal when they share their bytes.
  friend bool operator==(const MotionImageWriter& a, const MotionImageWriter& b) { return a.jpegData_ == b.jpegData_; }

 private:
  std::shared_ptr<const std::vector<std::uint8_t>> jpegData_;
};

}  // namespace tavo::devices
