#include "devices/batch_logger.h"

#include <algorithm>
#include <stdexcept>

namespace tavo::devices {

BatchLogger::BatchLogger(std::string name, int batchSize, core::Logger logger)
    : name_(std::move(name)), logger_(std::move(logger)) {
  if (batchSize < 1) throw std::invalid_argument("The batch size must be at least 1");
  values_.resize(static_cast<std::size_t>(batchSize));
}

void BatchLogger::log(std::int32_t sample) {
  std::lock_guard lock(mutex_);
  if (!logger_.isEnabled(spdlog::level::debug)) return;
  values_[index_++] = sample;
  if (index_ < values_.size()) return;

  // A 64-bit sum: large delays must not wrap the average.
  std::int64_t sum = 0;
  std::string joined;
  for (auto value : values_) {
    sum += value;
    if (!joined.empty()) joined += ',';
    joined += std::to_string(value);
  }
  const auto [min, max] = std::minmax_element(values_.begin(), values_.end());
  const auto average = static_cast<std::int64_t>(sum / static_cast<std::int64_t>(values_.size()));
  logger_.debug("%s: min=%d, avg=%lld, max=%d. %s", name_.c_str(), *min, static_cast<long long>(average), *max,
                joined.c_str());
  index_ = 0;
}

}  // namespace tavo::devices
