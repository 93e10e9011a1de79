/*
 * Sets up ONNX Runtime for the server and finds model files on disk. The constructor fixes the
 * assets folder and applies the default configuration; updateConfig then creates the environment
 * once and builds fresh session options for each changed configuration, with addProviders choosing
 * the execution provider. The lock mutex_ covers configuration changes, model creation and
 * destroy, while stateMutex_ covers the reported configuration and provider and is taken inside
 * it, never the other way round.
 */
#include "detection/onnx/onnx_service.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "core/preference_values.h"

namespace tavo::detection::onnx {
namespace {

namespace fs = std::filesystem;

bool isBlank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

std::string flag(bool value) {
  return value ? "true" : "false";
}

bool isReadable(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return file.good();
}

}  // namespace

OnnxService::OnnxService(core::PreferenceStore& store, std::string_view appNodePath, core::Stopwatch& stopwatch,
                         std::optional<std::string> assetsDirectory, std::shared_ptr<OrtRuntime> runtime)
    : runtime_(std::move(runtime)),
      appPreferences_(store.node(appNodePath)),
      onnxPreferences_(std::make_shared<ONNXPreferencesImpl>(store.node(ONNXPreferencesImpl::kNodePath))),
      stopwatch_(stopwatch) {
  logger_.info("Initializing ONNX service");
  // An absent, empty or blank setting means "assets" under the working folder. The path is made
  // absolute here, so a later change of the working folder does not move it.
  fs::path folder = assetsDirectory && !isBlank(*assetsDirectory) ? fs::path(*assetsDirectory) : fs::path("assets");
  folder = fs::absolute(folder).lexically_normal();
  // A trailing separator leaves an empty file name: "/srv/configured/./" normalises to
  // "/srv/configured/" and is cut to "/srv/configured". A bare root stays as it is.
  if (!folder.has_filename() && folder.has_parent_path() && folder != folder.root_path()) folder = folder.parent_path();
  assetsDirectory_ = folder.string();
  try {
    updateConfig(OnnxConfiguration{});
  } catch (const Ort::Exception& error) {
    logger_.error("Could not initialize ONNX environment: %s", error.what());
  }
}

OnnxService::~OnnxService() {
  destroy();
}

std::optional<std::string> OnnxService::assetsDirectoryOf(const core::Configuration& configuration) {
  return configuration.find("tavosuite.assets-dir");
}

void OnnxService::updateConfig(const OnnxConfiguration& config) {
  std::lock_guard lock(mutex_);
  // An empty optional is unequal to any configuration, so the first call goes through, and so does
  // one that follows a failed start.
  if (getConfiguration() == config) return;

  sessionOptions_.reset();  // sessions made with them keep working
  std::set<OrtProvider> available = getAvailableProviders();
  for (auto provider : available) logger_.info("Available provider: %s", toString(provider));

  // The environment is made once per service, so new thread counts in a later configuration are
  // reported but leave its pools as they are.
  if (!environment_) createEnvironment(config);

  logger_.info("Creating new session options");
  sessionOptions_.emplace();
  // Without this every session would start its own pools and the configured global ones would sit idle.
  if (environment_->hasGlobalThreadPools()) sessionOptions_->DisablePerSessionThreads();

  logger_.info("Adding providers");
  // Must come before addProviders: it reads the crash flag an earlier run left, and tryAddingCuda
  // opens a new guard scope on the same preferences.
  bool cudaAllowed = isCudaAvailable(*onnxPreferences_);
  auto used = addProviders(*sessionOptions_, config.provider, available, cudaAllowed);

  // Reported together, so a configuration that failed half-way leaves the last full one visible.
  std::lock_guard state(stateMutex_);
  // Says that the runtime lists CUDA, not that it works: after a fallback this is true while
  // usedProvider_ is CPU.
  cudaProviderAvailable_.store(available.contains(OrtProvider::CUDA));
  configuration_ = config;
  usedProvider_ = used;
}

void OnnxService::createEnvironment(const OnnxConfiguration& config) {
  logger_.info("Creating new threading options");
  ThreadingSettings threading{.interOpThreads = config.globalInterOpNumThreads,
                              .intraOpThreads = config.globalIntraOpNumThreads,
                              .allowSpinning = config.allowSpinning};
  logger_.info("Created threading options");
  logger_.info("Creating new ONNX environment");
  try {
    environment_ = runtime_->createEnvironment(threading);
  } catch (const Ort::Exception&) {
    logger_.warn(
        "Could not create ONNX environment with threading options, falling back to previously created environment");
    environment_ = runtime_->sharedEnvironment();
  }
}

OnnxProvider OnnxService::addProviders(Ort::SessionOptions& options, OnnxProvider provider,
                                       const std::set<OrtProvider>& available, bool cudaAllowed) {
  switch (provider) {
    case OnnxProvider::AUTO:
      // When CUDA fails here the answer is CPU, even where CoreML is listed as well. A stored ban,
      // in contrast, lets the choice move on to CoreML.
      if (available.contains(OrtProvider::CUDA) && cudaAllowed) return tryAddingCuda(options);
      if (available.contains(OrtProvider::CORE_ML)) {
        runtime_->appendCoreMl(options);
        return OnnxProvider::CORE_ML;
      }
      runtime_->appendCpu(options, true);
      return OnnxProvider::CPU;
    case OnnxProvider::CPU:
      runtime_->appendCpu(options, true);
      return OnnxProvider::CPU;
    case OnnxProvider::CUDA:
      // An explicit choice passes over both the list of available providers and a stored ban; a
      // failure still ends on CPU.
      return tryAddingCuda(options);
    case OnnxProvider::TENSOR_RT:
      // ONNX Runtime offers nodes to providers in the order they were added, so CUDA takes what
      // TensorRT leaves. An error from either call goes to the caller, without a fallback to CPU.
      runtime_->appendTensorRt(options, 0);
      runtime_->appendCuda(options, 0);
      return OnnxProvider::TENSOR_RT;
    case OnnxProvider::CORE_ML:
      runtime_->appendCoreMl(options);
      return OnnxProvider::CORE_ML;
  }
  throw std::invalid_argument("Unknown ONNX provider");
}

OnnxProvider OnnxService::tryAddingCuda(Ort::SessionOptions& options) {
  CrashGuardScope guard(*onnxPreferences_);
  logger_.info("Adding CUDA provider");
  try {
    runtime_->appendCuda(options, 0);
    return OnnxProvider::CUDA;
  } catch (const Ort::Exception& error) {
    logger_.warn("Could not add CUDA provider. Continuing with CPU: %s", error.what());
    runtime_->appendCpu(options, true);
    onnxPreferences_->setCudaSafe(false);
    return OnnxProvider::CPU;
  }
}

std::optional<OnnxConfiguration> OnnxService::getConfiguration() const {
  // updateConfig calls this while it holds mutex_, which is not recursive, so taking mutex_ here
  // would deadlock.
  std::lock_guard state(stateMutex_);
  return configuration_;
}

std::set<OrtProvider> OnnxService::getAvailableProviders() const {
  auto providers = ortProvidersOf(runtime_->availableProviders());
  return {providers.begin(), providers.end()};
}

std::optional<OnnxProvider> OnnxService::getUsedProvider() const {
  std::lock_guard state(stateMutex_);
  return usedProvider_;
}

bool OnnxService::isCudaAvailable(ONNXPreferences& preferences) {
  bool safe = preferences.isCudaSafe();
  if (preferences.hasOnnxCrashed()) {
    logger_.warn("Detected crash during the last onnx execution. Disabling CUDA provider.");
    // The ban is stored before the flag is cleared: if the process ended between the two, the next
    // start would still see the flag.
    preferences.setCudaSafe(false);
    preferences.setOnnxCrashed(false);
    return false;
  }
  return safe;
}

fs::path OnnxService::findModel(std::string_view fileName) const {
  const fs::path name(fileName);
  // Apart from the assets folder, the places are relative to the working folder at the time of the
  // call. An absolute fileName replaces the folder in every join, so all candidates become that
  // one path.
  std::vector<fs::path> candidates;
  if (!isBlank(assetsDirectory_)) candidates.push_back(fs::path(assetsDirectory_) / name);
  candidates.push_back(name);
  candidates.push_back(fs::path("assets") / name);
  candidates.push_back(fs::path("..") / name);
  candidates.push_back(fs::path("../core") / name);

  std::string checked = "[";
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    auto path = fs::absolute(candidates[i]);
    // With an error_code, a place that cannot be examined counts as false and the search goes on
    // instead of throwing filesystem_error.
    std::error_code error;
    bool exists = fs::exists(path, error);
    bool file = fs::is_regular_file(path, error);
    bool readable = file && isReadable(path);
    if (exists && file && readable) return path;
    if (i > 0) checked += ", ";
    checked +=
        path.string() + " [exists=" + flag(exists) + ", file=" + flag(file) + ", readable=" + flag(readable) + "]";
  }
  checked += "]";
  std::error_code error;
  throw ModelNotFoundError("Could not find model file: " + std::string(fileName) +
                           "; user.dir=" + fs::current_path(error).string() +
                           "; configured assets directory=" + assetsDirectory_ + "; checked=" + checked);
}

namespace {

struct ModelUse {
  std::string_view file;
  const char* feature;
};

// missingModels and reportMissingModels follow this order. A model without an entry here is left
// out of the start-up warning.
constexpr ModelUse kModelUses[] = {
    {OnnxService::kPoseEstimationModel, "person tracking"},           {OnnxService::kHorseModel, "horse tracking"},
    {OnnxService::kFaceRecognitionModel, "face identification"},      {OnnxService::kReIdModel, "re-identification"},
    {OnnxService::kAudioClassificationModel, "sound classification"},
};

}  // namespace

std::vector<std::string_view> OnnxService::missingModels() const {
  std::vector<std::string_view> missing;
  for (const auto& use : kModelUses) {
    try {
      (void)findModel(use.file);
    } catch (const ModelNotFoundError&) {
      missing.push_back(use.file);
    }
  }
  return missing;
}

void OnnxService::reportMissingModels() const {
  const auto missing = missingModels();
  if (missing.empty()) return;
  std::string list;
  for (const auto& use : kModelUses) {
    if (std::find(missing.begin(), missing.end(), use.file) == missing.end()) continue;
    if (!list.empty()) list += ", ";
    list += std::string(use.file) + " (" + use.feature + ")";
  }
  logger_.warn(
      "Model files not found: %s. Put them into %s (tavosuite.assets-dir); until then what needs them "
      "reports the missing asset.",
      list, assetsDirectory_);
}

void OnnxService::requireSessionOptions() const {
  if (!environment_) throw Ort::Exception("The ONNX environment was not created", ORT_FAIL);
  if (!sessionOptions_) throw Ort::Exception("There are no ONNX session options", ORT_FAIL);
}

HorseThresholdSupplier OnnxService::horseThresholdSupplier() const {
  // Captures the preference node and not the service, so the supplier may outlive the service but
  // not the node.
  return [&node = appPreferences_] { return core::getFloat(node, kHorseThresholdKey, kDefaultHorseThreshold); };
}

void OnnxService::destroy() {
  std::lock_guard lock(mutex_);
  // Does nothing when the options are already gone, so the destructor may follow an explicit call.
  // environment_ and configuration_ stay, and updateConfig with a different configuration makes
  // model creation possible again.
  sessionOptions_.reset();
}

}  // namespace tavo::detection::onnx
