#pragma once

#include <cstdint>

namespace tavo::panorama {

// What other areas ask of panorama capture: manual camera control and presets refuse to move a camera while
// the device has a panorama job. PanoramaJobService (panorama/capture/) is the server's one.
class PanoramaCaptureService {
 public:
  virtual ~PanoramaCaptureService() = default;

  // From the start of the device's job until its worker has finished: camera back, image stored, director
  // released; not only until the job's phase is final.
  virtual bool isActive(std::int64_t deviceId) const = 0;
};

}  // namespace tavo::panorama
