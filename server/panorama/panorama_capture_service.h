#pragma once

#include <cstdint>

namespace tavo::panorama {

// What other areas ask of panorama capture. Manual camera control refuses to run while a sweep of the device
// is under way.
class PanoramaCaptureService {
 public:
  virtual ~PanoramaCaptureService() = default;

  // Whether a capture job of the device exists and has not reached a final phase.
  virtual bool isActive(std::int64_t deviceId) const = 0;
};

// Stands in while the server has no panorama capture: no device ever has a job.
class IdlePanoramaCaptureService final : public PanoramaCaptureService {
 public:
  bool isActive(std::int64_t) const override { return false; }
};

}  // namespace tavo::panorama
