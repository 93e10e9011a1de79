#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/logging.h"

namespace tavo::devices {

// Collects timing samples and logs their minimum, average, maximum and the samples themselves at DEBUG once per
// full batch. Detector components log their input-to-output delay through one each. Safe from many threads.
class BatchLogger {
 public:
  // `batchSize` must be at least 1.
  BatchLogger(std::string name, int batchSize, core::Logger logger = core::Logger("tavo.devices.batch"));

  // Does nothing while the logger does not log at DEBUG, so a quiet server keeps no samples.
  void log(std::int32_t sample);

 private:
  const std::string name_;
  const core::Logger logger_;
  std::mutex mutex_;
  std::vector<std::int32_t> values_;
  std::size_t index_ = 0;
};

}  // namespace tavo::devices
