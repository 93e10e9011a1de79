#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "ndi/ndi_runtime.h"

namespace tavo::ndi {

struct LoadedNdi;

// The NDI runtime loaded at run time: "$NDI_RUNTIME_DIR_V5/libndi.so.5" when that is set, else "libndi.so.5"
// through the loader's search. Loaded and initialised once, on first use; when that fails, one WARN gives the
// reason and every use throws NdiUnavailableError.
class NdiLibrary final : public NdiRuntime {
 public:
  static constexpr const char* kFileName = "libndi.so.5";
  static constexpr const char* kDirectoryVariable = "NDI_RUNTIME_DIR_V5";

  NdiLibrary();
  // Loads exactly `path` instead of searching.
  explicit NdiLibrary(std::string path);
  ~NdiLibrary() override;

  // The file the library is looked for as, from the environment now.
  static std::string defaultPath();

  // NdiRuntime
  std::string version() override;
  bool isSupportedCpu() override;
  bool initialize() override;
  std::unique_ptr<NdiFinder> createFinder() override;
  std::unique_ptr<NdiReceiver> createReceiver(const NdiSource& source, const ReceiverSettings& settings) override;

 private:
  const LoadedNdi& loaded();

  const std::string path_;
  std::once_flag once_;
  std::shared_ptr<const LoadedNdi> loaded_;
};

}  // namespace tavo::ndi
