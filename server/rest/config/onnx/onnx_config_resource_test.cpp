#include "rest/config/onnx/onnx_config_resource.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/memory_preference_store.h"
#include "http/test_server.h"
#include "input/testing/captured_log.h"
#include "preferences/preferences_service.h"

namespace tavo::rest {
namespace {

using http::testing::bhttp::verb;
using json = nlohmann::ordered_json;

// Lets a test decide what the GPU tool reported; an empty report stands for a tool that has not
// run successfully.
class ReportingCuda final : public analytics::CudaInformationService {
 public:
  // Read anew on each call, so a test can change the report while the server is running.
  std::optional<std::string> getNvidiaSmiOutput() override { return report; }
  std::optional<std::string> report;
};

// The resource on a real server over the inference service of this machine's runtime (CPU, with CUDA and
// TensorRT listed but not loadable).
class OnnxConfigResourceTest : public http::testing::ServerTest {
 protected:
  void SetUp() override {
    // The client comes last because it needs the started server, and the server starts with its
    // routes in place.
    api_.emplace(router(), "/api");
    resource_.registerRoutes(*api_);
    client_.emplace(start());
  }
  std::pair<int, std::string> call(verb method, const std::string& target, std::string body = "") {
    auto response = client_->request(method, target, std::move(body), {{"Content-Type", "application/json"}});
    return {static_cast<int>(response.result_int()), response.body()};
  }

  input::testing::CapturedLog log_;
  // The services hold on to what they are given, so store_ and clock_ are declared before onnx_,
  // and onnx_ and cuda_ before resource_.
  core::MemoryPreferenceStore store_;
  core::Stopwatch clock_;
  detection::onnx::OnnxService onnx_{store_, preferences::PreferencesService::kNodePath, clock_, std::nullopt};
  ReportingCuda cuda_;
  OnnxConfigResource resource_{onnx_, cuda_};
  std::optional<RestApi> api_;
  std::optional<http::testing::TestClient> client_;
};

TEST_F(OnnxConfigResourceTest, ConfigurationProvidersAndStateOfThisMachine) {
  // The text of this answer is kept and sent back unchanged further down.
  auto [status, body] = call(verb::get, "/api/config/onnx");
  ASSERT_EQ(status, 200);
  EXPECT_EQ(json::parse(body),
            json::parse(
                R"({"globalInterOpNumThreads":0,"globalIntraOpNumThreads":0,"allowSpinning":true,"provider":"AUTO"})"));
  // Compared as raw text, so the order of the providers counts as well.
  EXPECT_EQ(call(verb::get, "/api/config/onnx/providers").second, R"(["CPU","CUDA","TENSOR_RT"])");
  // CUDA could not be added at start, so it is banned until reset.
  EXPECT_EQ(call(verb::get, "/api/config/onnx/state").second,
            R"({"cudaProviderAvailable":true,"cudaAllowed":false,"usedProvider":"CPU"})");

  // What GET delivers must be accepted by PUT as it is.
  EXPECT_EQ(call(verb::put, "/api/config/onnx", body).first, 204);
  EXPECT_EQ(log_.matching("Setting ONNX configuration: OnnxConfiguration[globalInterOpNumThreads=0, "
                          "globalIntraOpNumThreads=0, allowSpinning=true, provider=AUTO]")
                .size(),
            1u);

  EXPECT_EQ(call(verb::post, "/api/config/onnx/reset-cuda").first, 204);
  EXPECT_EQ(log_.matching("Resetting CUDA support to true").size(), 1u);
  // The reset changes cudaAllowed alone; the provider in use is still the CPU.
  EXPECT_EQ(call(verb::get, "/api/config/onnx/state").second,
            R"({"cudaProviderAvailable":true,"cudaAllowed":true,"usedProvider":"CPU"})");
}

TEST_F(OnnxConfigResourceTest, BadConfigurationsAreRefusedAndChangeNothing) {
  struct Case {
    std::string body;
    std::string message;
  };
  // Each message is a fragment the answer must contain: the unknown provider name, the name of the
  // missing key, or the full text about thread counts.
  for (const auto& [body, message] : std::vector<Case>{
           {R"({"globalInterOpNumThreads":1,"globalIntraOpNumThreads":1,"allowSpinning":false,"provider":"GPU"})",
            "GPU"},
           {R"({"globalInterOpNumThreads":1,"globalIntraOpNumThreads":1,"allowSpinning":false})", "provider"},
           {R"({"globalInterOpNumThreads":-1,"globalIntraOpNumThreads":1,"allowSpinning":false,"provider":"CPU"})",
            "Thread counts must not be negative"},
           {"", ""}}) {
    auto [status, answer] = call(verb::put, "/api/config/onnx", body);
    EXPECT_EQ(status, 400) << body;
    EXPECT_NE(answer.find(message), std::string::npos) << answer;
  }
  // The service still has its default configuration, so none of the refused requests was applied
  // in part.
  EXPECT_EQ(onnx_.getConfiguration(), detection::onnx::OnnxConfiguration{});
}

TEST_F(OnnxConfigResourceTest, TheGpuReportIsNullUntilTheToolRan) {
  // The key is present with a null value, not left out.
  EXPECT_EQ(call(verb::get, "/api/config/onnx/nvidia-smi").second, R"({"output":null})");
  cuda_.report = "| NVIDIA-SMI 550.54 |";
  EXPECT_EQ(call(verb::get, "/api/config/onnx/nvidia-smi").second, R"({"output":"| NVIDIA-SMI 550.54 |"})");
  // The records' text forms are checked here without going through the server.
  EXPECT_EQ((NvidiaSmiResponseDto{"x"}).toString(), "NvidiaSmiResponseDto[output=x]");
  EXPECT_EQ((OnnxStateDto{true, false, detection::onnx::OnnxProvider::CPU}).toString(),
            "OnnxStateDto[cudaProviderAvailable=true, cudaAllowed=false, usedProvider=CPU]");
}

}  // namespace
}  // namespace tavo::rest
