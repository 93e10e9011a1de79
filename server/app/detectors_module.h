#pragma once

#include "app/core_module.h"
#include "app/embedding_module.h"
#include "app/live_module.h"
#include "app/module.h"
#include "app/prediction_module.h"
#include "components/detectors/audio_analyzer_component.h"
#include "components/detectors/horse_tracker_component.h"
#include "components/detectors/person_tracker_component.h"
#include "components/detectors/presentation_analyzer_component.h"

namespace tavo::app {

// Detector components: the kinds that feed a device's input to a prediction service (the audio and presentation
// analysers, the person and horse trackers).
class DetectorsModule final : public Module {
 public:
  DetectorsModule(CoreModule& core, LiveModule& live, PredictionModule& prediction, EmbeddingModule& embedding)
      : core_(core), live_(live), prediction_(prediction), embedding_(embedding) {}

  // Module
  void registerComponents(devices::ComponentFactory& factory) override {
    components::registerAudioAnalyzerComponent(factory, {.audioClassification = prediction_.audioClassification,
                                                         .stateStreamingService = live_.stateStreaming,
                                                         .stopwatch = core_.stopwatch});
    components::registerPresentationAnalyzerComponent(factory, {.cutDetection = prediction_.cutDetection,
                                                                .ocrDetection = prediction_.ocrDetection,
                                                                .stateStreamingService = live_.stateStreaming,
                                                                .scheduler = core_.scheduler,
                                                                .stopwatch = core_.stopwatch});
    components::registerPersonTrackerComponent(factory, {.poseEstimation = prediction_.poseEstimation,
                                                         .realPersonCheck = prediction_.realPersonCheck,
                                                         .faceRecognition = embedding_.faceRecognition,
                                                         .reId = embedding_.reId,
                                                         .stateStreamingService = live_.stateStreaming,
                                                         .stopwatch = core_.stopwatch});
    components::registerHorseTrackerComponent(factory, {.horseEstimation = prediction_.horseEstimation,
                                                        .stateStreamingService = live_.stateStreaming,
                                                        .stopwatch = core_.stopwatch});
  }

 private:
  CoreModule& core_;
  LiveModule& live_;
  PredictionModule& prediction_;
  EmbeddingModule& embedding_;
};

}  // namespace tavo::app
