#pragma once

#include "panorama/capture/panorama_capture_engine.h"
#include "panorama/panorama_stitch_result.h"

namespace tavo::panorama {

// Composes the frames of a sweep into one JPEG. Failures come back as values; the listener hears every
// progress report on the calling thread.
class PanoramaCompositor {
 public:
  virtual ~PanoramaCompositor() = default;
  virtual PanoramaStitchResult compose(const PanoramaCaptureResult& capture,
                                       PanoramaStitchProgressListener& listener) = 0;
};

// Stands in while the server has no composition: every sweep ends in this failure.
class UnavailablePanoramaCompositor final : public PanoramaCompositor {
 public:
  PanoramaStitchResult compose(const PanoramaCaptureResult&, PanoramaStitchProgressListener&) override {
    return PanoramaStitchFailure(
        PanoramaFailure(PanoramaFailureStatus::UNKNOWN, -1, "Panorama composition is not available yet."));
  }
};

}  // namespace tavo::panorama
