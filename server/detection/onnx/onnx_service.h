#pragma once

#include <onnxruntime_cxx_api.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/configuration.h"
#include "core/logging.h"
#include "core/preference_store.h"
#include "core/stopwatch.h"
#include "detection/onnx/onnx_configuration.h"
#include "detection/onnx/onnx_errors.h"
#include "detection/onnx/onnx_preferences.h"
#include "detection/onnx/ort_runtime.h"

namespace tavo::detection::pose {
class OnnxPoseEstimator;
}
namespace tavo::detection::audio {
class OnnxAudioClassifier;
}
namespace tavo::detection::horse {
class OnnxHorseEstimator;
}
namespace tavo::detection::embedding {
class OnnxFaceEmbedder;
class OnnxReIdEmbedder;
}  // namespace tavo::detection::embedding

namespace tavo::detection::onnx {

// Reads the horse detection score threshold at every call, so a saved value takes effect at the next frame.
using HorseThresholdSupplier = std::function<float()>;

// The server's one holder of the inference runtime: the environment, the session options every model session
// is created with, the provider choice with its crash guard, and the model files in the assets folder. The
// prediction services call its factories from their workers, the inference-configuration endpoints its
// configuration operations from HTTP workers. Created at start-up; creating it loads no model.
class OnnxService {
 public:
  static constexpr std::string_view kPoseEstimationModel = "multipose_float32.onnx";
  static constexpr std::string_view kHorseModel = "rfdetr_nano_50_xlarge.sim.onnx";
  static constexpr std::string_view kFaceRecognitionModel = "arcfaceresnet100-8.onnx";
  static constexpr std::string_view kReIdModel = "reid.onnx";
  static constexpr std::string_view kAudioClassificationModel = "yamnet.onnx";
  static constexpr std::string_view kHorseThresholdKey = "horseDetectionScoreThreshold";
  static constexpr float kDefaultHorseThreshold = 0.7f;

  // Opens the crash-guard node and the application's preference node (`appNodePath`), then applies the
  // default configuration; a runtime error there is logged, and the service stays up without sessions.
  OnnxService(core::PreferenceStore& store, std::string_view appNodePath, core::Stopwatch& stopwatch,
              std::optional<std::string> assetsDirectory,
              std::shared_ptr<OrtRuntime> runtime = std::make_shared<OrtApiRuntime>());
  ~OnnxService();

  OnnxService(const OnnxService&) = delete;
  OnnxService& operator=(const OnnxService&) = delete;

  // The configured assets folder (tavosuite.assets-dir), absent when not set.
  static std::optional<std::string> assetsDirectoryOf(const core::Configuration& configuration);

  // Applies `config` to sessions created from now on; the same configuration again does nothing. Throws the
  // runtime's Ort::Exception when it refuses the threading options, environment, session options or the chosen
  // provider (CUDA falls back to CPU); the last configuration then stays the current one.
  void updateConfig(const OnnxConfiguration& config);

  std::optional<OnnxConfiguration> getConfiguration() const;
  // A fresh set of the providers the loaded runtime offers.
  std::set<OrtProvider> getAvailableProviders() const;
  std::optional<OnnxProvider> getUsedProvider() const;
  bool isCudaProviderAvailable() const { return cudaProviderAvailable_.load(); }
  ONNXPreferences& getPreferences() { return *onnxPreferences_; }
  const std::string& getAssetsDirectory() const { return assetsDirectory_; }

  // Applies the crash guard: a set flag means the process died in a guarded step, which bans CUDA for good.
  bool isCudaAvailable(ONNXPreferences& preferences);

  // The absolute path of the first readable model file among the candidate places; ModelNotFoundError naming
  // every place looked at otherwise.
  std::filesystem::path findModel(std::string_view fileName) const;

  // The model files of the system that findModel cannot find, in the order of the constants above.
  std::vector<std::string_view> missingModels() const;
  // At start: one WARNING naming every missing model file, what it is for and the folder it goes into; nothing
  // when all are there.
  void reportMissingModels() const;

  // The one way models are made: find the file, then construct `Model` under the service's lock with the
  // common session arguments followed by `extra`. Throws ModelNotFoundError, Ort::Exception (also when no
  // environment or session options exist) and OnnxModelException, which callers tell apart.
  template <typename Model, typename... Extra>
  std::unique_ptr<Model> createModel(std::string_view fileName, Extra&&... extra) {
    auto path = findModel(fileName);
    std::lock_guard lock(mutex_);
    requireSessionOptions();
    return std::make_unique<Model>(path, environment_, *sessionOptions_, onnxPreferences_,
                                   std::forward<Extra>(extra)...);
  }

  // A new multi-person pose estimator over "multipose_float32.onnx" (defined with the estimator).
  std::unique_ptr<pose::OnnxPoseEstimator> createPoseEstimator();
  // A new sound classifier over "yamnet.onnx" with no last result (defined with the classifier).
  std::unique_ptr<audio::OnnxAudioClassifier> createAudioClassifier();
  // A new horse and rider detector over "rfdetr_nano_50_xlarge.sim.onnx" that reads the score threshold from
  // the preferences at every frame (defined with the detector).
  std::unique_ptr<horse::OnnxHorseEstimator> createHorseEstimator();
  // New face and person embedders over "arcfaceresnet100-8.onnx" and "reid.onnx" (defined with the embedders).
  std::unique_ptr<embedding::OnnxFaceEmbedder> createFaceRecognizer();
  std::unique_ptr<embedding::OnnxReIdEmbedder> createReIdEmbedder();

  HorseThresholdSupplier horseThresholdSupplier() const;
  core::Stopwatch& stopwatch() const { return stopwatch_; }

  // At shutdown: closes the current session options. The environment lives on with its sessions.
  void destroy();

 private:
  void requireSessionOptions() const;  // caller holds mutex_
  void createEnvironment(const OnnxConfiguration& config);
  // Adds the providers `provider` asks for and answers the one in use.
  OnnxProvider addProviders(Ort::SessionOptions& options, OnnxProvider provider, const std::set<OrtProvider>& available,
                            bool cudaAllowed);
  OnnxProvider tryAddingCuda(Ort::SessionOptions& options);

  std::shared_ptr<OrtRuntime> runtime_;
  core::PreferenceNode& appPreferences_;
  std::shared_ptr<ONNXPreferencesImpl> onnxPreferences_;
  core::Stopwatch& stopwatch_;
  std::string assetsDirectory_;  // absolute and normalised

  std::mutex mutex_;  // serialises configuration changes and the factories
  std::shared_ptr<OnnxEnvironment> environment_;
  std::optional<Ort::SessionOptions> sessionOptions_;

  mutable std::mutex stateMutex_;  // the reported state, readable while a session is being created
  std::optional<OnnxConfiguration> configuration_;
  std::optional<OnnxProvider> usedProvider_;
  std::atomic<bool> cudaProviderAvailable_{false};

  core::Logger logger_{"tavo.detection"};
};

}  // namespace tavo::detection::onnx
