/*
 * Backs the value types of a composition's outcome with constructor checks, hash codes over the
 * JPEG bytes and a record-like printed form. Bytes count as signed in both the hash and the text.
 * The types that wrap a failure or an image build their text from that of their content.
 */
#include "panorama/panorama_stitch_result.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "core/java_text.h"
#include "core/value_hash.h"

namespace tavo::panorama {
namespace {

// An empty text is blank too, since all_of holds for an empty range.
bool isBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// Folds the bytes in order from 1, so equal images hash alike; 0xFF enters as -1.
std::int32_t bytesHash(const JpegBytes& bytes) {
  std::int32_t hash = 1;
  for (auto byte : bytes) hash = core::hashCombine(hash, static_cast<std::int8_t>(byte));
  return hash;
}

// Prints every byte, so the text grows with the image: 0xFF, 0xD8 gives "[-1, -40]".
std::string bytesText(const JpegBytes& bytes) {
  std::string text = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(static_cast<std::int8_t>(bytes[i]));
  }
  return text + "]";
}

}  // namespace

std::string_view failureStatusName(PanoramaFailureStatus status) {
  switch (status) {
    case PanoramaFailureStatus::INVALID_INPUT: return "INVALID_INPUT";
    case PanoramaFailureStatus::NEED_MORE_IMAGES: return "NEED_MORE_IMAGES";
    case PanoramaFailureStatus::HOMOGRAPHY_ESTIMATION_FAILED: return "HOMOGRAPHY_ESTIMATION_FAILED";
    case PanoramaFailureStatus::CAMERA_PARAMETERS_ADJUSTMENT_FAILED: return "CAMERA_PARAMETERS_ADJUSTMENT_FAILED";
    case PanoramaFailureStatus::OUTPUT_ENCODING_FAILED: return "OUTPUT_ENCODING_FAILED";
    case PanoramaFailureStatus::UNKNOWN: return "UNKNOWN";
  }
  // Reached only by a value outside the enumerators; without a default label, compilers can warn
  // about an enumerator that has no case.
  return "UNKNOWN";
}

std::string_view stitchStageName(PanoramaStitchStage stage) {
  switch (stage) {
    case PanoramaStitchStage::PREPARING_FRAMES: return "PREPARING_FRAMES";
    case PanoramaStitchStage::ESTIMATING_TRANSFORMS: return "ESTIMATING_TRANSFORMS";
    case PanoramaStitchStage::EXPOSURE_COMPENSATION: return "EXPOSURE_COMPENSATION";
    case PanoramaStitchStage::SEAM_FINDING: return "SEAM_FINDING";
    case PanoramaStitchStage::FINAL_BLENDING: return "FINAL_BLENDING";
    case PanoramaStitchStage::COMPOSING_PANORAMA: return "COMPOSING_PANORAMA";
    case PanoramaStitchStage::ENCODING_OUTPUT: return "ENCODING_OUTPUT";
  }
  return "PREPARING_FRAMES";
}

PanoramaFailure::PanoramaFailure(PanoramaFailureStatus status, std::int32_t openCvStatus, std::string message)
    : status_(status), openCvStatus_(openCvStatus), message_(std::move(message)) {
  // Tests the member because the parameter has already been moved from.
  if (isBlank(message_)) throw std::invalid_argument("message must not be blank");
}

std::string PanoramaFailure::toString() const {
  return core::RecordText("PanoramaFailure")
      .add("status", failureStatusName(status_))
      .add("openCvStatus", openCvStatus_)
      .add("message", message_)
      .str();
}

PanoramaStitchSuccess::PanoramaStitchSuccess(JpegBytes jpeg) : jpeg_(std::move(jpeg)) {
  // As above, `jpeg` is moved from by now, so only `jpeg_` tells whether there were bytes.
  if (jpeg_.empty()) throw std::invalid_argument("jpeg must not be empty");
}

std::int32_t PanoramaStitchSuccess::hashCode() const {
  return bytesHash(jpeg_);
}

std::string PanoramaStitchSuccess::toString() const {
  return "PanoramaStitchSuccess[jpeg=" + bytesText(jpeg_) + "]";
}

std::string PanoramaStitchFailure::toString() const {
  return "PanoramaStitchFailure[failure=" + failure_.toString() + "]";
}

// Equals the hash of a success with the same bytes. A handle accepts an empty image, whose hash is
// 1.
std::int32_t PanoramaStitchResultHandle::hashCode() const {
  return bytesHash(jpeg_);
}

std::string PanoramaStitchResultHandle::toString() const {
  return "PanoramaStitchResultHandle[jpeg=" + bytesText(jpeg_) + "]";
}

}  // namespace tavo::panorama
