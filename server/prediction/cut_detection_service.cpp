/*
 * Binds one cut detector per device to the shared prediction framework: the constructor hands over
 * the settings and a factory that the per-device manager runs when a device's detector is first
 * asked for.
 */
#include "prediction/cut_detection_service.h"

namespace tavo::prediction {

using detection::cutdetection::CutDetector;

CutDetectionService::CutDetectionService(runtime::Executor& responses, runtime::MetricsRegistry& metrics,
                                         core::Stopwatch& stopwatch, std::chrono::nanoseconds firstWorkerTimeout)
    : AbstractPredictionService(
          {.predictorName = "cutDetection",
           .predictorType = PredictorType::CUT_DETECTION,
           .poolSize = 1,
           .firstWorkerTimeout = firstWorkerTimeout},
          std::make_unique<OnePredictorPerDeviceManager<CutDetector>>([] { return std::make_shared<CutDetector>(); }),
          responses, metrics, stopwatch) {}

CutDetectionService::~CutDetectionService() {
  // Runs while this class's part still exists; the base destructor would come after it.
  destroy();
}

}  // namespace tavo::prediction
