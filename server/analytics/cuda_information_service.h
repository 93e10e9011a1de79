#pragma once

#include <optional>
#include <string>

namespace tavo::analytics {

// The GPU information the inference settings show: the report of the NVIDIA tool nvidia-smi.
class CudaInformationService {
 public:
  virtual ~CudaInformationService() = default;
  // A fresh report when the tool runs, else the last one held; none until it has run successfully once.
  virtual std::optional<std::string> getNvidiaSmiOutput() = 0;
};

// Stands in while no probe of the tool is built: there is never a report.
class NoCudaInformation final : public CudaInformationService {
 public:
  std::optional<std::string> getNvidiaSmiOutput() override { return std::nullopt; }
};

}  // namespace tavo::analytics
