/*
 * Sets up the shared prediction framework for horse detection with one detector per worker. One
 * constructor turns the inference service into a factory and delegates to the other, which takes
 * any factory and fills in the settings. No estimator is created here: the factory runs when a
 * worker starts.
 */
#include "prediction/horse_pose_estimation_service.h"

#include "detection/horse/onnx_horse_estimator.h"
#include "prediction/model_factory.h"

namespace tavo::prediction {

PredictorFactory<HorseDetector> horseEstimatorFactory(detection::onnx::OnnxService& onnx) {
  // The lambda keeps a reference, so the inference service must outlive the factory and the
  // prediction service that holds it.
  return modelFactory<HorseDetector>([&onnx] { return onnx.createHorseEstimator(); },
                                     "Could not create PoseEstimator");
}

// Passes no time-outs on, so the defaults declared in the header apply: 30 s for the first worker
// and 1 s for extra ones.
HorsePoseEstimationService::HorsePoseEstimationService(detection::onnx::OnnxService& onnx,
                                                       runtime::Executor& responses,
                                                       runtime::MetricsRegistry& metrics, core::Stopwatch& stopwatch)
    : HorsePoseEstimationService(horseEstimatorFactory(onnx), responses, metrics, stopwatch) {}

HorsePoseEstimationService::HorsePoseEstimationService(PredictorFactory<HorseDetector> factory,
                                                       runtime::Executor& responses,
                                                       runtime::MetricsRegistry& metrics, core::Stopwatch& stopwatch,
                                                       std::chrono::nanoseconds firstWorkerTimeout,
                                                       std::chrono::nanoseconds extraWorkerTimeout)
    : AbstractPredictionService({.predictorName = "horseEstimation",
                                 .predictorType = PredictorType::HORSE,
                                 .poolSize = 1,
                                 .firstWorkerTimeout = firstWorkerTimeout,
                                 .extraWorkerTimeout = extraWorkerTimeout},
                                std::make_unique<OnePredictorPerWorkerManager<HorseDetector>>(std::move(factory)),
                                responses, metrics, stopwatch) {}

HorsePoseEstimationService::~HorsePoseEstimationService() {
  // Before this object's part is gone: workers may still ask for its message.
  destroy();
}

}  // namespace tavo::prediction
