/*
 * Checks provider choice, crash handling, model creation and the model file search of the service.
 * Most tests build it over an in-memory preference store and a scripted runtime, then compare the
 * provider calls, the stored flags and the captured log lines; the first test uses the real
 * runtime instead. The constructor already applies the default configuration, so flags and runtime
 * settings meant for start-up must be in place before the service is made, and its own "cpu+arena"
 * call appears in the recorded calls. The file search tests also switch the working folder of the
 * process.
 */
#include "detection/onnx/onnx_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/memory_preference_store.h"
#include "detection/onnx/onnx_interpreter.h"
#include "detection/onnx/testing/scripted_ort_runtime.h"
#include "input/testing/captured_log.h"
#include "preferences/preferences_service.h"

namespace tavo::detection::onnx {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kModels = TAVO_TEST_MODELS_DIR;
const std::string kAssets = kModels + "/assets";

class OnnxServiceTest : public ::testing::Test {
 protected:
  // Services made in one test share the store and the runtime, so a second one meets the flags and
  // the environment the first one left.
  std::unique_ptr<OnnxService> makeService(std::optional<std::string> assets = kAssets) {
    return std::make_unique<OnnxService>(store_, preferences::PreferencesService::kNodePath, stopwatch_,
                                         std::move(assets), runtime_);
  }
  // Returns the raw text, with nullopt for a key that was never written. Tests use this to tell
  // "not touched" from a stored "false".
  std::optional<std::string> stored(std::string_view key) {
    return store_.node(ONNXPreferencesImpl::kNodePath).get(key);
  }
  void storeFlag(std::string_view key, std::string_view value) {
    store_.node(ONNXPreferencesImpl::kNodePath).put(key, value);
  }

  core::MemoryPreferenceStore store_;
  core::Stopwatch stopwatch_;
  std::shared_ptr<testing::ScriptedOrtRuntime> runtime_ = std::make_shared<testing::ScriptedOrtRuntime>();
  input::testing::CapturedLog log_;
};

// The runtime this machine loads lists CUDA and TensorRT but has no library for either.
TEST_F(OnnxServiceTest, RealRuntimeFallsBackFromCudaAndStoresTheBan) {
  // No runtime is passed, so the default OrtApiRuntime loads the real library.
  auto service = std::make_unique<OnnxService>(store_, preferences::PreferencesService::kNodePath, stopwatch_, kAssets);
  // The order comes from the std::set that getAvailableProviders returns, which sorts by enum
  // value and not by the runtime's own list.
  EXPECT_THAT(log_.matching("Available provider: "),
              ElementsAre("Available provider: CPU", "Available provider: CUDA", "Available provider: TENSOR_RT"));
  EXPECT_EQ(log_.matching("Adding CUDA provider").size(), 1u);
  EXPECT_EQ(log_.matching("Could not add CUDA provider. Continuing with CPU").size(), 1u);
  EXPECT_EQ(service->getUsedProvider(), OnnxProvider::CPU);
  EXPECT_EQ(service->getConfiguration(), OnnxConfiguration{});
  // True although CPU is in use, because the value reports what the runtime lists.
  EXPECT_TRUE(service->isCudaProviderAvailable());
  EXPECT_EQ(stored("cuda_supported"), "false");
  // "first_run" is the key of the crash flag. A caught CUDA error must leave it "false", or the
  // next start would take the failure for a crash.
  EXPECT_EQ(stored("first_run"), "false");

  // CoreML is refused outright: the error reaches the caller and the last configuration stays.
  EXPECT_THROW(service->updateConfig({.provider = OnnxProvider::CORE_ML}), Ort::Exception);
  EXPECT_EQ(service->getConfiguration(), OnnxConfiguration{});
  EXPECT_EQ(service->getUsedProvider(), OnnxProvider::CPU);
  // The file exists in the variants folder, which is not among the places searched from here.
  EXPECT_THROW(service->createModel<OnnxInterpreter>("one_node.onnx"), ModelNotFoundError);
}

TEST_F(OnnxServiceTest, ACrashFoundAtStartBansCudaWithoutTryingIt) {
  storeFlag("first_run", "true");
  runtime_->providers = {"CPUExecutionProvider", "CUDAExecutionProvider"};
  // CUDA would work, so ending on CPU can only come from the crash flag and not from a failed
  // attempt.
  runtime_->cudaWorks = true;
  auto service = makeService();
  EXPECT_EQ(log_.matching("Detected crash during the last onnx execution. Disabling CUDA provider.").size(), 1u);
  EXPECT_THAT(log_.matching("Adding CUDA provider"), IsEmpty());
  EXPECT_EQ(service->getUsedProvider(), OnnxProvider::CPU);
  EXPECT_EQ(stored("first_run"), "false");
  EXPECT_EQ(stored("cuda_supported"), "false");
}

// One row of the provider table: what the runtime lists and accepts, whether CUDA starts out
// banned, and the calls, provider and stored flag expected after a single updateConfig.
struct ProviderCase {
  const char* name;
  OnnxProvider provider;
  std::vector<std::string> offered;
  bool cudaWorks;
  bool coreMlWorks;
  bool cudaSafe;
  std::vector<std::string> calls;
  OnnxProvider used;
  const char* cudaSupportedAfter;  // nullptr: never written
};

TEST_F(OnnxServiceTest, ProviderSelection) {
  const std::string cpu = "CPUExecutionProvider", cuda = "CUDAExecutionProvider", coreMl = "CoreMLExecutionProvider";
  // In the rows that start with a ban, the final "false" is the value stored beforehand. "cuda
  // while banned is still tried" thus also shows that a success does not lift the ban, and its
  // list of only CPU shows that an explicit choice does not consult the list.
  const ProviderCase cases[] = {
      {"auto with working CUDA",
       OnnxProvider::AUTO,
       {cpu, cuda},
       true,
       false,
       true,
       {"cuda:0"},
       OnnxProvider::CUDA,
       nullptr},
      {"auto with CUDA banned ends on CoreML",
       OnnxProvider::AUTO,
       {cpu, cuda, coreMl},
       true,
       true,
       false,
       {"coreml"},
       OnnxProvider::CORE_ML,
       "false"},
      {"auto with neither", OnnxProvider::AUTO, {cpu}, false, false, true, {"cpu+arena"}, OnnxProvider::CPU, nullptr},
      {"auto with failing CUDA",
       OnnxProvider::AUTO,
       {cpu, cuda},
       false,
       false,
       true,
       {"cuda:0", "cpu+arena"},
       OnnxProvider::CPU,
       "false"},
      {"cuda while banned is still tried",
       OnnxProvider::CUDA,
       {cpu},
       true,
       false,
       false,
       {"cuda:0"},
       OnnxProvider::CUDA,
       "false"},
      {"cuda failing stores the ban",
       OnnxProvider::CUDA,
       {cpu},
       false,
       false,
       true,
       {"cuda:0", "cpu+arena"},
       OnnxProvider::CPU,
       "false"},
      {"cpu", OnnxProvider::CPU, {cpu, cuda, coreMl}, true, true, true, {"cpu+arena"}, OnnxProvider::CPU, nullptr},
      {"coreml", OnnxProvider::CORE_ML, {cpu}, false, true, true, {"coreml"}, OnnxProvider::CORE_ML, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new store for each row, since a ban written by one row would change the AUTO choice of the
    // next.
    core::MemoryPreferenceStore store;
    auto& node = store.node(ONNXPreferencesImpl::kNodePath);
    if (!c.cudaSafe) node.put("cuda_supported", "false");
    auto runtime = std::make_shared<testing::ScriptedOrtRuntime>();  // starts on a machine with CPU only
    // Made before the row's runtime settings are applied, so the constructor sees only CPU and
    // adds "cpu+arena" whatever the row says. The ban has to be stored earlier, because the
    // constructor and updateConfig read it from this store.
    OnnxService service(store, preferences::PreferencesService::kNodePath, stopwatch_, kAssets, runtime);
    runtime->providers = c.offered;
    runtime->cudaWorks = c.cudaWorks;
    runtime->coreMlWorks = c.coreMlWorks;
    // Marks the end of the constructor's calls; the comparison below starts after them.
    auto before = runtime->calls().size();
    // The default configuration already asks for AUTO, so repeating it would return early and
    // record no calls. A thread count of 1 makes it differ without touching the provider choice.
    if (c.provider == OnnxProvider::AUTO) {
      service.updateConfig({.globalInterOpNumThreads = 1, .provider = c.provider});
    } else {
      service.updateConfig({.provider = c.provider});
    }
    auto calls = runtime->calls();
    EXPECT_EQ(std::vector(calls.begin() + static_cast<long>(before), calls.end()), c.calls);
    EXPECT_EQ(service.getUsedProvider(), c.used);
    EXPECT_EQ(node.get("cuda_supported"),
              c.cudaSupportedAfter ? std::optional<std::string>(c.cudaSupportedAfter) : std::nullopt);
    // The flag may be missing altogether in rows where CUDA is not attempted, which counts as no
    // crash.
    EXPECT_EQ(node.get("first_run").value_or("false"), "false");
  }
}

TEST_F(OnnxServiceTest, TensorRtErrorsReachTheCallerAndKeepTheLastConfiguration) {
  auto service = makeService();
  EXPECT_THROW(service->updateConfig({.provider = OnnxProvider::TENSOR_RT}), Ort::Exception);
  // The first call is from the constructor. TensorRT throws before CUDA is added, so no "cuda:0"
  // follows, and no second "cpu+arena" appears because this choice has no fallback.
  EXPECT_THAT(runtime_->calls(), ElementsAre("cpu+arena", "tensorrt:0"));
  EXPECT_EQ(service->getConfiguration(), OnnxConfiguration{});
  EXPECT_EQ(service->getUsedProvider(), OnnxProvider::CPU);
  EXPECT_EQ(stored("first_run").value_or("false"), "false");
}

TEST_F(OnnxServiceTest, TheSameConfigurationTwiceChangesNothingAndThreadChangesKeepThePools) {
  auto service = makeService();
  // An equal configuration returns ahead of the first log line, so an unchanged line count shows
  // that no step ran.
  auto linesAfterStart = log_.lines().size();
  service->updateConfig(OnnxConfiguration{});
  EXPECT_EQ(log_.lines().size(), linesAfterStart);
  EXPECT_EQ(runtime_->calls().size(), 1u);

  OnnxConfiguration threads{.globalInterOpNumThreads = 3, .globalIntraOpNumThreads = 2, .allowSpinning = false};
  service->updateConfig(threads);
  EXPECT_EQ(service->getConfiguration(), threads);
  // Start-up and the thread change each build session options, which makes two, but the second
  // keeps the environment of the first.
  EXPECT_EQ(log_.matching("Creating new ONNX environment").size(), 1u);  // only the first one made it
  EXPECT_EQ(log_.matching("Creating new session options").size(), 2u);
  EXPECT_THAT(runtime_->calls(), ElementsAre("cpu+arena", "cpu+arena"));
  EXPECT_NE(service->createModel<OnnxInterpreter>("reid.onnx"), nullptr);
}

TEST_F(OnnxServiceTest, AFailedStartLeavesNothingReportedAndFactoriesFailWithTheRuntimesError) {
  // With only CPU listed, AUTO ends at the CPU provider, and its refusal is the runtime error that
  // the constructor catches and logs.
  runtime_->cpuWorks = false;
  auto service = makeService();
  EXPECT_EQ(log_.matching("Could not initialize ONNX environment").size(), 1u);
  // updateConfig writes the reported state as its last step, so a failure while adding providers
  // leaves all of it at its initial values.
  EXPECT_EQ(service->getConfiguration(), std::nullopt);
  EXPECT_EQ(service->getUsedProvider(), std::nullopt);
  EXPECT_FALSE(service->isCudaProviderAvailable());
  runtime_->cpuWorks = true;

  // The session options of the failed attempt stay, as far as they got; destroy() takes them away.
  service->destroy();
  // The file exists, so this error comes from the missing session options. The next line fails
  // differently because createModel looks for the file before it checks the options.
  EXPECT_THROW(service->createModel<OnnxInterpreter>("reid.onnx"), Ort::Exception);
  EXPECT_THROW(service->createModel<OnnxInterpreter>("no such model.onnx"), ModelNotFoundError);
  // No configuration was ever recorded, so this one is applied in full. The environment from the
  // failed start is reused, as it was created before the provider was refused.
  service->updateConfig({.provider = OnnxProvider::CPU});
  EXPECT_NE(service->createModel<OnnxInterpreter>("reid.onnx"), nullptr);
}

TEST_F(OnnxServiceTest, ASecondEnvironmentFallsBackToTheProcesssOne) {
  auto first = makeService();
  EXPECT_THAT(log_.matching("falling back"), IsEmpty());
  // Uses the same scripted runtime, where a second environment with threading options is refused;
  // the service then takes the shared one.
  auto second = makeService();
  EXPECT_THAT(log_.matching("Could not create ONNX environment with threading options, falling back to previously "
                            "created environment"),
              ::testing::SizeIs(1));
  // Both make sessions that run in the one shared environment.
  auto a = first->createModel<OnnxInterpreter>("reid.onnx");
  auto b = second->createModel<OnnxInterpreter>("reid.onnx");
  EXPECT_EQ(a->getInputShape(), b->getInputShape());
}

// Every file the factories make is told apart by kind: missing, refused by the runtime, or not fitting.
TEST_F(OnnxServiceTest, ThreeErrorKindsOfTheCreationPath) {
  auto service = makeService(kModels + "/variants");
  EXPECT_THROW(service->createModel<OnnxInterpreter>("missing.onnx"), ModelNotFoundError);
  EXPECT_THROW(service->createModel<OnnxInterpreter>("not_a_model.onnx"), Ort::Exception);
  // The runtime can load this file, but OnnxInterpreter does not accept a model with two inputs.
  EXPECT_THROW(service->createModel<OnnxInterpreter>("two_inputs.onnx"), OnnxModelException);
  // This service never tried CUDA, so the value was written while the models were being created. A
  // refused model must not leave the flag set, or the next start would ban CUDA.
  EXPECT_EQ(stored("first_run"), "false");
}

// The file is relative to the models folder. A dimension of -1 is one the model leaves open, which
// is how ONNX Runtime reports it: {-1, 3, 256, 128} takes any batch size.
struct ModelShapes {
  std::string file;
  std::vector<std::int64_t> input;
  std::vector<std::vector<std::int64_t>> outputs;
};

TEST_F(OnnxServiceTest, EveryGeneratedModelLoadsWithItsDeclaredShapes) {
  // The variants stay close to the main models and change a shape: pose_rows51 keeps the pose
  // input of {1, 256, 256, 3} but ends its rows at 51 instead of 56, and horse_two_outputs drops
  // the third output.
  const ModelShapes models[] = {
      {"assets/multipose_float32.onnx", {1, 256, 256, 3}, {{1, 6, 56}}},
      {"assets/rfdetr_nano_50_xlarge.sim.onnx", {1, 3, 480, 640}, {{1, 10, 4}, {1, 10, 3}, {1, 10, 6, 3}}},
      {"assets/arcfaceresnet100-8.onnx", {1, 3, 112, 112}, {{1, 512}}},
      {"assets/reid.onnx", {-1, 3, 256, 128}, {{-1, 512}}},
      {"assets/yamnet.onnx", {-1}, {{1, 521}}},
      {"variants/pose_rows51.onnx", {1, 256, 256, 3}, {{1, 6, 51}}},
      {"variants/pose_rows17x3.onnx", {1, 256, 256, 3}, {{1, 6, 17, 3}}},
      {"variants/pose_rows52.onnx", {1, 256, 256, 3}, {{1, 6, 52}}},
      {"variants/pose_batch2.onnx", {1, 256, 256, 3}, {{2, 6, 56}}},
      {"variants/pose_open_batch.onnx", {-1, 256, 256, 3}, {{1, 6, 56}}},
      {"variants/pose_declares3.onnx", {1, 256, 256, 3}, {{1, 3, 56}}},
      {"variants/pose_declares8.onnx", {1, 256, 256, 3}, {{1, 8, 56}}},
      {"variants/horse_open_batch.onnx", {-1, 3, 480, 640}, {{1, 10, 4}, {1, 10, 3}, {1, 10, 6, 3}}},
      {"variants/horse_two_outputs.onnx", {1, 3, 480, 640}, {{1, 10, 4}, {1, 10, 3}}},
      {"variants/horse_keypoints3d.onnx", {1, 3, 480, 640}, {{1, 10, 4}, {1, 10, 3}, {1, 10, 18}}},
      {"variants/horse_input3d.onnx", {1, 480, 640}, {{1, 10, 4}, {1, 10, 3}, {1, 10, 6, 3}}},
      {"variants/horse_one_channel.onnx", {1, 1, 480, 640}, {{1, 10, 4}, {1, 10, 3}, {1, 10, 6, 3}}},
      {"variants/sound_1042.onnx", {-1}, {{1, 1042}}},
      {"variants/sound_300.onnx", {-1}, {{1, 300}}},
      {"variants/one_node.onnx", {1, 4}, {{1, 4}}},
  };
  // The models folder itself is the assets folder here, so names with a subfolder such as
  // "assets/reid.onnx" resolve through findModel's first candidate.
  auto service = makeService(kModels);
  for (const auto& model : models) {
    SCOPED_TRACE(model.file);
    auto interpreter = service->createModel<OnnxInterpreter>(model.file);
    EXPECT_EQ(interpreter->getInputShape(), model.input);
    // Must stop the test on a mismatch, since the loop below uses the model's own output count to
    // index the expected shapes.
    ASSERT_EQ(interpreter->getOutputCount(), static_cast<int>(model.outputs.size()));
    for (int i = 0; i < interpreter->getOutputCount(); ++i) {
      EXPECT_EQ(interpreter->getOutputDimensions(i), model.outputs[static_cast<std::size_t>(i)]);
    }
  }
}

TEST_F(OnnxServiceTest, HorseThresholdIsReadAtEveryCall) {
  auto service = makeService();
  auto threshold = service->horseThresholdSupplier();
  EXPECT_FLOAT_EQ(threshold(), 0.7f);
  // Written as text to the node the service opened at construction. The supplier made earlier
  // returns 0.45 without being made again, where the missing key gave the default 0.7.
  store_.node(preferences::PreferencesService::kNodePath).put("horseDetectionScoreThreshold", "0.45");
  EXPECT_FLOAT_EQ(threshold(), 0.45f);
}

// findModel looks in the working folder too, so these tests run in a scratch folder of their own.
class FindModelTest : public OnnxServiceTest {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time apart; remove_all clears what
    // an aborted run with the same id left behind.
    root_ = fs::temp_directory_path() / ("tavo-find-model-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "work" / "assets");
    fs::create_directories(root_ / "configured");
    // The working folder belongs to the whole process, so it is kept here for TearDown to restore
    // for the tests that follow.
    previous_ = fs::current_path();
    fs::current_path(root_ / "work");
  }
  void TearDown() override {
    // Leaves the scratch folder before deleting it, so the process is not left in a working folder
    // that no longer exists.
    fs::current_path(previous_);
    fs::remove_all(root_);
  }
  // The content does not matter, as findModel opens a file but does not parse it. The parent
  // folder must exist, because a failed open goes unnoticed here.
  static void touch(const fs::path& path) { std::ofstream(path) << "model"; }

  fs::path root_;
  fs::path previous_;
};

TEST_F(FindModelTest, TheConfiguredFolderWinsAndFoldersOrUnreadableFilesArePassedOver) {
  // The trailing "./" checks that the constructor normalises the path and drops the last
  // separator.
  auto service = makeService((root_ / "configured/./").string());
  EXPECT_EQ(service->getAssetsDirectory(), (root_ / "configured").string());

  // With nothing in the configured folder yet, the search goes on to the working folder. The copy
  // added next takes over because the configured folder comes first.
  touch(root_ / "work" / "model.onnx");
  EXPECT_EQ(service->findModel("model.onnx"), root_ / "work" / "model.onnx");
  touch(root_ / "configured" / "model.onnx");
  EXPECT_EQ(service->findModel("model.onnx"), root_ / "configured" / "model.onnx");

  // A folder bearing the model's name is not a regular file, and the working folder has no such
  // entry, so the third candidate under "assets" is found.
  fs::create_directories(root_ / "configured" / "folder.onnx");
  touch(root_ / "work" / "assets" / "folder.onnx");
  EXPECT_EQ(service->findModel("folder.onnx"), fs::absolute(fs::path("assets") / "folder.onnx"));

  touch(root_ / "configured" / "locked.onnx");
  fs::permissions(root_ / "configured" / "locked.onnx", fs::perms::none);
  touch(root_ / "locked.onnx");
  // A privileged user can open the file despite its permissions, and findModel would then rightly
  // return it, so the check is skipped in that case.
  bool rootIgnoresPermissions = std::ifstream(root_ / "configured" / "locked.onnx").good();
  if (!rootIgnoresPermissions) {
    // The result keeps its "..", since fs::absolute does not normalise. The expected path is built
    // in the same way for that reason.
    EXPECT_EQ(service->findModel("locked.onnx"), fs::absolute(fs::path("..") / "locked.onnx"));
  }
}

TEST_F(FindModelTest, AMissingModelNamesEveryPlaceLookedAt) {
  // A blank setting falls back to "assets" under the working folder. The first and third
  // candidates are then the same place, and the expected message lists it twice because the search
  // does not remove duplicates.
  auto service = makeService(std::string("  "));
  const std::string assets = (root_ / "work" / "assets").string();
  EXPECT_EQ(service->getAssetsDirectory(), assets);
  const std::string work = (root_ / "work").string();
  try {
    service->findModel("gone.onnx");
    FAIL() << "no error";
  } catch (const ModelNotFoundError& error) {
    const std::string absent = " [exists=false, file=false, readable=false]";
    EXPECT_EQ(std::string(error.what()), "Could not find model file: gone.onnx; user.dir=" + work +
                                             "; configured assets directory=" + assets + "; checked=[" + assets +
                                             "/gone.onnx" + absent + ", " + work + "/gone.onnx" + absent + ", " + work +
                                             "/assets/gone.onnx" + absent + ", " + work + "/../gone.onnx" + absent +
                                             ", " + work + "/../core/gone.onnx" + absent + "]");
  }
}

TEST_F(FindModelTest, MissingModelsAreNamedOnceWithTheirFolder) {
  auto service = makeService((root_ / "configured").string());
  touch(root_ / "configured" / "multipose_float32.onnx");
  touch(root_ / "work" / "reid.onnx");  // found in the working folder
  // The order is that of the service's model table, with the two files that were found left out.
  EXPECT_THAT(service->missingModels(),
              ElementsAre("rfdetr_nano_50_xlarge.sim.onnx", "arcfaceresnet100-8.onnx", "yamnet.onnx"));
  service->reportMissingModels();
  EXPECT_THAT(log_.matching("Model files not found"),
              ElementsAre("Model files not found: rfdetr_nano_50_xlarge.sim.onnx (horse tracking), "
                          "arcfaceresnet100-8.onnx (face identification), yamnet.onnx (sound classification). Put "
                          "them into " +
                          (root_ / "configured").string() +
                          " (tavosuite.assets-dir); until then what needs them reports the missing asset."));

  for (auto name : {"rfdetr_nano_50_xlarge.sim.onnx", "arcfaceresnet100-8.onnx", "yamnet.onnx"}) {
    touch(root_ / "configured" / name);
  }
  EXPECT_THAT(service->missingModels(), IsEmpty());
  service->reportMissingModels();
  // Still the one line from the first report: once the files are there, the second call logs
  // nothing.
  EXPECT_EQ(log_.matching("Model files not found").size(), 1u);
}

}  // namespace
}  // namespace tavo::detection::onnx
