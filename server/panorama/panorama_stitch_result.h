#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavo::panorama {

using JpegBytes = std::vector<std::uint8_t>;

// Why a composition gave no panorama. Only INVALID_INPUT, OUTPUT_ENCODING_FAILED and UNKNOWN are ever made here;
// the others keep the numbering the stored and reported values use.
enum class PanoramaFailureStatus {
  INVALID_INPUT,
  NEED_MORE_IMAGES,
  HOMOGRAPHY_ESTIMATION_FAILED,
  CAMERA_PARAMETERS_ADJUSTMENT_FAILED,
  OUTPUT_ENCODING_FAILED,
  UNKNOWN,
};

std::string_view failureStatusName(PanoramaFailureStatus status);

// A failed composition for the operator. Throws std::invalid_argument "message must not be blank" for an empty
// or white-space message; `openCvStatus` is -1 when the imaging library gave none.
class PanoramaFailure {
 public:
  PanoramaFailure(PanoramaFailureStatus status, std::int32_t openCvStatus, std::string message);

  PanoramaFailureStatus status() const { return status_; }
  std::int32_t openCvStatus() const { return openCvStatus_; }
  const std::string& message() const { return message_; }

  std::string toString() const;
  bool operator==(const PanoramaFailure&) const = default;

 private:
  PanoramaFailureStatus status_;
  std::int32_t openCvStatus_;
  std::string message_;
};

// A composed panorama: a whole JPEG file. Throws std::invalid_argument "jpeg must not be empty".
class PanoramaStitchSuccess {
 public:
  explicit PanoramaStitchSuccess(JpegBytes jpeg);

  const JpegBytes& jpeg() const { return jpeg_; }

  std::int32_t hashCode() const;
  std::string toString() const;
  bool operator==(const PanoramaStitchSuccess&) const = default;

 private:
  JpegBytes jpeg_;
};

class PanoramaStitchFailure {
 public:
  explicit PanoramaStitchFailure(PanoramaFailure failure) : failure_(std::move(failure)) {}

  const PanoramaFailure& failure() const { return failure_; }

  std::string toString() const;
  bool operator==(const PanoramaStitchFailure&) const = default;

 private:
  PanoramaFailure failure_;
};

// What one composition came to: failures are values, never thrown.
using PanoramaStitchResult = std::variant<PanoramaStitchSuccess, PanoramaStitchFailure>;

// Labels of the composition's progress reports; their order is not the order in which they occur.
enum class PanoramaStitchStage {
  PREPARING_FRAMES,
  ESTIMATING_TRANSFORMS,
  EXPOSURE_COMPENSATION,
  SEAM_FINDING,
  FINAL_BLENDING,
  COMPOSING_PANORAMA,
  ENCODING_OUTPUT,
};

std::string_view stitchStageName(PanoramaStitchStage stage);

// Receives the composition's reports on the composing thread; the composition waits for it, so it returns fast.
class PanoramaStitchProgressListener {
 public:
  virtual ~PanoramaStitchProgressListener() = default;
  // `percentage` on the composition's own scale: 0 at its start, 100 once the JPEG is encoded.
  virtual void progress(double percentage, PanoramaStitchStage stage, const std::string& message) = 0;
};

// What a successful job's completion carries.
class PanoramaStitchResultHandle {
 public:
  explicit PanoramaStitchResultHandle(JpegBytes jpeg) : jpeg_(std::move(jpeg)) {}

  const JpegBytes& jpeg() const { return jpeg_; }

  std::int32_t hashCode() const;
  std::string toString() const;
  bool operator==(const PanoramaStitchResultHandle&) const = default;

 private:
  JpegBytes jpeg_;
};

}  // namespace tavo::panorama
