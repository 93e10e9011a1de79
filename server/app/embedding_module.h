#pragma once

#include "app/core_module.h"
#include "app/database_module.h"
#include "app/detection_module.h"
#include "app/module.h"
#include "detection/embedding/onnx_embedder.h"
#include "tracking/facerecognition/model_face_recognition_service.h"
#include "tracking/reid/model_reid_service.h"

namespace tavo::app {

// Face recognition and re-identification for the person trackers, each on its own worker ("faceid", "reid").
// Their models load when the first person tracker is built, and close before the inference runtime goes.
class EmbeddingModule final : public Module {
 public:
  EmbeddingModule(CoreModule& core, DetectionModule& detection, DatabaseModule& db)
      : faceRecognition(
            [&onnx = detection.onnx]() -> std::unique_ptr<tracking::EmbeddingModel> {
              return onnx.createFaceRecognizer();
            },
            core.metrics, db.faceIds, core.stopwatch),
        reId([&onnx =
                  detection.onnx]() -> std::unique_ptr<tracking::EmbeddingModel> { return onnx.createReIdEmbedder(); },
             core.metrics) {}

  // Module
  void close() override {
    faceRecognition.shutdown();
    reId.shutdown();
  }

  tracking::facerecognition::ModelFaceRecognitionService faceRecognition;
  tracking::reid::ModelReIdService reId;
};

}  // namespace tavo::app
