#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "components/detectors/base_video_detector_component.h"
#include "components/detectors/ordered_presentation_emission_queue.h"
#include "components/detectors/presentation_analyzer_settings.h"
#include "components/device_core.h"
#include "core/enum_names.h"
#include "core/sliding_window.h"
#include "detection/cutdetection/cut_detector.h"
#include "detection/ocr/ocr_detector_result.h"
#include "detection/ocr/ocr_language.h"
#include "devices/component_factory.h"
#include "devices/presentation_analyzer_role.h"
#include "live/state_streaming_service.h"
#include "runtime/executor.h"

namespace tavo::prediction {
class CutDetectionService;
}
namespace tavo::prediction::ocr {
class OCRDetectionService;
}

namespace tavo::components {

using devices::PresentationAnalysisState;
using devices::PresentationAnalyzerRole;

using CutPredictions = DetectorPredictions<cv::Mat, detection::cutdetection::CutDetectorResult>;

// The text recognition service as the presentation analyser uses it: readings of single frames, and the device's
// detectors to check and start. Tests hand in scripted ones.
class PresentationOcr {
 public:
  using Response = prediction::PredictionResponse<cv::Mat, detection::ocr::OCRDetectorResult>;

  // One recogniser serving the device.
  class Detector {
   public:
    virtual ~Detector() = default;
    virtual bool isInitialized() const = 0;
    // Starts the recogniser for the languages unless it runs with them already. Throws
    // detection::ocr::TesseractFailedToInitializeException or std::invalid_argument as the detector does.
    virtual void initializeIfNecessary(const std::vector<detection::ocr::OCRLanguage>& languages) = 0;
    // Tells detector objects apart for as long as the process runs.
    virtual std::uint64_t identity() const = 0;
  };

  virtual ~PresentationOcr() = default;
  // None when the service takes no frame.
  virtual std::optional<runtime::Future<Response>> schedulePrediction(prediction::FramePtr<cv::Mat> frame,
                                                                      std::int64_t deviceId) = 0;
  // The detectors serving the device now, in order; may throw.
  virtual std::vector<std::shared_ptr<Detector>> getPredictors(std::int64_t deviceId) = 0;
};

// The text recognition service behind that view.
std::shared_ptr<PresentationOcr> presentationOcrOf(prediction::ocr::OCRDetectionService& service);

// Whether a presentation analyser can read slides now.
enum class OcrInitializationStatus { READY, BOOTSTRAPPING, FAILED };

std::string_view toString(OcrInitializationStatus status);

// The detector of a device whose input carries slides or a screen: every frame's cut state, smoothed over the
// last ten, goes to the browser; a change that may show a new picture (a cut begins, an animation begins or ends)
// has the frame read by text recognition, and every change is published in the order it happened, with its
// reading where one was made. Readings take up to 2 s; the ordered queue keeps later changes from overtaking.
//
// Threads: cut results and the resets of settings changes run one at a time on the component's sequence;
// readings complete on the text service's response threads or the time-out's timer thread, each publishing what
// its ticket releases under one publication mutex, so lists released on different threads still go out in ticket
// order. The readiness check runs under a mutex of its own, from the frame path and from feedback requests.
class PresentationAnalyzerComponent final
    : public BaseVideoDetectorComponent<PresentationAnalyzerSettingsRecord, detection::cutdetection::CutDetectorResult,
                                        PresentationAnalysisState>,
      public PresentationAnalyzerRole {
 public:
  static constexpr std::int32_t kCutWindowSize = 10;
  static constexpr std::chrono::seconds kOcrTimeout{2};

  // `timer` bounds each reading by the time-out.
  PresentationAnalyzerComponent(std::shared_ptr<CutPredictions> cutDetection,
                                std::shared_ptr<PresentationOcr> ocrDetection,
                                live::StateStreamingService& stateStreaming, runtime::ScheduledExecutor& timer,
                                core::Stopwatch& stopwatch);

  static std::shared_ptr<const PresentationAnalyzerSettingsRecord> defaultSettings();

  // Component
  ComponentFeedback getFeedback() const override;
  ComponentId getId() const override { return ComponentId::PRESENTATION_ANALYZER; }
  void onUninstall() override;
  // BaseComponent
  SettingsPtr getDefaultSettings() const override { return defaultSettings(); }
  void onSettingsChanged() override;
  // PresentationAnalyzerRole
  runtime::Stream<PresentationAnalysisState> getUpdates() const override { return BaseDetectorComponent::getUpdates(); }
  detection::VideoCutState getCutState() const override { return cutState_.load(); }

  // BaseDetectorComponent
  void handlePredictionResult(const detection::cutdetection::CutDetectorResult& result, const FramePtr& frame) override;
  void reset(bool force) override;

  // The smoothed state of the cut states held now.
  detection::VideoCutState computeCutState() const;
  // Checks, and when needed starts, the device's recognisers.
  OcrInitializationStatus initializeWorkersIfNecessary() const;
  // The last accepted reading; none while reading is off.
  std::optional<autocut::PresentationReaderState> getReaderState() const;

 private:
  using OcrResponse = PresentationOcr::Response;
  using Detectors = std::vector<std::shared_ptr<PresentationOcr::Detector>>;

  // What the last accepted reading found; replaced whole, never changed.
  struct Reading {
    bool hasExclusionKeyword = false;
    bool hasInclusionKeyword = false;
    bool hasLotsOfNumbers = false;
    bool hasLotsOfWords = false;
    std::string currentText;

    bool operator==(const Reading&) const = default;
  };

  void emitOcrRelevantPresentationChange(const FramePtr& frame, detection::VideoCutState next);
  void emitStateInOrder(detection::VideoCutState cutState, std::optional<autocut::PresentationReaderState> reading);
  // Completes the ticket and publishes what it releases, under the publication mutex.
  void completeAndPublish(const EmissionTicket& ticket, std::optional<autocut::PresentationReaderState> reading);
  runtime::Future<OcrResponse> scheduleOcrPrediction(const FramePtr& frame);
  std::optional<autocut::PresentationReaderState> handleOcrPredictionResponse(const OcrResponse& response,
                                                                              std::int64_t generation);
  OcrInitializationStatus initializeLocked(bool& announce) const;
  void initializeDetector(PresentationOcr::Detector& detector) const;
  static std::int32_t predictorSignature(const Detectors& detectors);
  Detectors getPredictors() const;
  // On the sequence: the settings change's reset.
  void applySettings();
  void resetOcrState();
  std::shared_ptr<const Reading> reading() const;
  std::optional<std::int64_t> deviceId() const;
  void announce() const;

  const std::shared_ptr<PresentationOcr> ocr_;
  live::StateStreamingService& stateStreaming_;
  runtime::ScheduledExecutor& timer_;

  core::SlidingWindow<detection::VideoCutState> cutStateWindow_{kCutWindowSize};
  std::atomic<detection::VideoCutState> cutState_{detection::VideoCutState::NONE};
  OrderedPresentationEmissionQueue emissionQueue_;
  std::mutex publication_;
  std::atomic<std::int64_t> lastOcrTimestamp_{std::numeric_limits<std::int64_t>::min()};

  mutable std::mutex readingMutex_;
  std::shared_ptr<const Reading> reading_;

  mutable std::mutex readiness_;
  mutable std::atomic<bool> workersInitialized_{false};
  mutable std::atomic<bool> initFailed_{false};
  mutable std::atomic<std::int32_t> lastFailedSignature_{0};
};

// What the presentation analyser kind needs of the application.
struct PresentationAnalyzerServices {
  prediction::CutDetectionService& cutDetection;
  prediction::ocr::OCRDetectionService& ocrDetection;
  live::StateStreamingService& stateStreamingService;
  runtime::ScheduledExecutor& scheduler;
  core::Stopwatch& stopwatch;
};

// Registers the presentation analyser kind and the reader of its settings (an unknown language is refused).
void registerPresentationAnalyzerComponent(ComponentFactory& factory, const PresentationAnalyzerServices& services);

}  // namespace tavo::components

namespace tavo::core {

template <>
struct EnumNames<components::OcrInitializationStatus> {
  static constexpr std::string_view kTypeName = "OcrInitializationStatus";
  static constexpr std::array kValues{
      std::pair{components::OcrInitializationStatus::READY, std::string_view("READY")},
      std::pair{components::OcrInitializationStatus::BOOTSTRAPPING, std::string_view("BOOTSTRAPPING")},
      std::pair{components::OcrInitializationStatus::FAILED, std::string_view("FAILED")}};
};

}  // namespace tavo::core
