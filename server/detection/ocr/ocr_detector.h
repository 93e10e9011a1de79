#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/logging.h"
#include "detection/ocr/ocr_detector_result.h"
#include "detection/ocr/ocr_language.h"

namespace tesseract {
class TessBaseAPI;
}

namespace tavo::detection::ocr {

// No tessdata folder was found, or Tesseract refused to start.
class TesseractFailedToInitializeException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the text of a slide or screen picture with Tesseract after OpenCV preprocessing (grey, at most 1000 pixels
// on the larger side, a light blur, Otsu's binarisation, dark text on white). One detector per device; its
// operations are serialised by a mutex of its own, as the presentation analyser initialises it from other threads
// than the recognition worker. A detector of the prediction services' shape (predict, getLastResult, close).
class OCRDetector {
 public:
  static constexpr int kTargetSize = 1000;
  static constexpr int kPageSegMode = 1;
  static constexpr int kInversionThreshold = 128;

  explicit OCRDetector(std::optional<std::string> assetsDirectory);
  ~OCRDetector();
  OCRDetector(const OCRDetector&) = delete;
  OCRDetector& operator=(const OCRDetector&) = delete;

  // Initialises unless the current languages give the same language string.
  void initializeIfNecessary(const std::vector<OCRLanguage>& languages);
  // (Re)starts Tesseract for the languages: std::invalid_argument for none, TesseractFailedToInitializeException
  // without tessdata or when Tesseract refuses them (the detector is then uninitialised).
  void initialize(const std::vector<OCRLanguage>& languages);
  // An empty result while uninitialised. A failure of preprocessing or recognition reaches the caller.
  OCRDetectorResult predict(const cv::Mat& frame);
  std::optional<OCRDetectorResult> getLastResult() const;
  // Stops Tesseract and forgets the languages; the detector can be initialised again.
  void close();

  // Without the detector's mutex.
  bool isInitialized() const { return initialized_.load(); }
  std::vector<OCRLanguage> currentLanguages() const;
  // Taken at construction, unique in the process: tells detector sets apart where an address could be reused.
  std::uint64_t serial() const { return serial_; }

  // The first readable tessdata folder, absolute: "tessdata" in the assets folder (when given and not blank),
  // "tessdata", "assets/tessdata", "../detection/src/main/resources/tessdata" under the working folder, then the
  // system's language data.
  static std::filesystem::path findTessdata(const std::optional<std::string>& assetsDirectory);
  // The grey, scaled, binarised picture handed to Tesseract.
  static cv::Mat preprocess(const cv::Mat& frame);

 private:
  void initializeLocked(const std::vector<OCRLanguage>& languages);

  core::Logger logger_{"tavo.detection"};
  const std::optional<std::string> assetsDirectory_;
  const std::uint64_t serial_;
  mutable std::mutex mutex_;
  std::unique_ptr<tesseract::TessBaseAPI> api_;
  std::vector<OCRLanguage> currentLanguages_;
  std::optional<OCRDetectorResult> lastResult_;
  std::atomic<bool> initialized_{false};
};

}  // namespace tavo::detection::ocr
