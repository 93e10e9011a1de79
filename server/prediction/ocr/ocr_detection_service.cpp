/*
 * Runs one OCR detector per device on the shared prediction framework, each built with the same
 * assets folder. The folder is resolved against the working directory at construction, so
 * detectors made later get the same path even if the working directory has changed.
 */
#include "prediction/ocr/ocr_detection_service.h"

#include <filesystem>

namespace tavo::prediction::ocr {
namespace {

std::optional<std::string> absoluteFolder(std::optional<std::string> folder) {
  // A missing or whitespace-only folder passes through unchanged instead of becoming a path below
  // the working directory.
  if (!folder || folder->find_first_not_of(" \t\n\v\f\r") == std::string::npos) return folder;
  std::error_code ignored;
  // Normalising works on the text alone: with the working directory /srv, "assets/../assets"
  // becomes "/srv/assets", and no symbolic link is followed.
  return std::filesystem::absolute(*folder, ignored).lexically_normal().string();
}

}  // namespace

using detection::ocr::OCRDetector;

// The base is initialised before assetsDirectory_, so the factory takes its copy of the argument
// before the member moves from it.
OCRDetectionService::OCRDetectionService(std::optional<std::string> assetsDirectory, runtime::Executor& responses,
                                         runtime::MetricsRegistry& metrics, core::Stopwatch& stopwatch,
                                         std::chrono::nanoseconds firstWorkerTimeout)
    : AbstractPredictionService(
          {.predictorName = "ocrDetection",
           .predictorType = PredictorType::OCR,
           .poolSize = 1,
           .firstWorkerTimeout = firstWorkerTimeout,
           .answersFirstTask = true},
          std::make_unique<OnePredictorPerDeviceManager<OCRDetector>>(
              [folder = absoluteFolder(assetsDirectory)] { return std::make_shared<OCRDetector>(folder); }),
          responses, metrics, stopwatch),
      assetsDirectory_(absoluteFolder(std::move(assetsDirectory))) {}

OCRDetectionService::~OCRDetectionService() {
  destroy();
}

std::optional<std::string> OCRDetectionService::assetsDirectoryOf(const core::Configuration& configuration) {
  return configuration.find("tavosuite.assets-dir");
}

}  // namespace tavo::prediction::ocr
