#pragma once

#include <string_view>

namespace tavo::prediction {

// The detector kinds; their constant names tag the "prediction" timer.
enum class PredictorType {
  POSE_SINGLE,
  POSE_MULTI,
  FACE,
  FACE_EMBEDDING,
  REID_EMBEDDING,
  BODY_PARTS,
  CUT_DETECTION,
  AUDIO_CLASSIFICATION,
  OCR,
  HORSE
};

std::string_view toString(PredictorType type);

}  // namespace tavo::prediction
