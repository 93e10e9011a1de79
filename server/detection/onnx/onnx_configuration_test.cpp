/*
 * Pins down the forms in which an ONNX configuration travels (text, JSON and hash) and the mapping
 * from the runtime's provider identifiers to the known table. Values go out through the text and
 * JSON writers and come back through the parser, which must either rebuild an equal value or
 * throw.
 */
#include "detection/onnx/onnx_configuration.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tavo::detection::onnx {
namespace {

TEST(OnnxConfigurationTest, TextFormAndJsonRoundTrip) {
  OnnxConfiguration configuration{.globalInterOpNumThreads = 2, .globalIntraOpNumThreads = 6,
                                  .allowSpinning = false, .provider = OnnxProvider::TENSOR_RT};
  EXPECT_EQ(configuration.toString(),
            "OnnxConfiguration[globalInterOpNumThreads=2, globalIntraOpNumThreads=6, allowSpinning=false, "
            "provider=TENSOR_RT]");
  EXPECT_EQ(OnnxConfiguration{}.toString(),
            "OnnxConfiguration[globalInterOpNumThreads=0, globalIntraOpNumThreads=0, allowSpinning=true, "
            "provider=AUTO]");

  nlohmann::ordered_json json = configuration;
  EXPECT_EQ(json.dump(),
            R"({"globalInterOpNumThreads":2,"globalIntraOpNumThreads":6,"allowSpinning":false,"provider":"TENSOR_RT"})");
  // Equality with the source shows that no field is lost on the way. The inequality with a default
  // value below guards against a comparison that would accept anything.
  EXPECT_EQ(onnxConfigurationFromJson(json), configuration);
  EXPECT_NE(onnxConfigurationFromJson(json), OnnxConfiguration{});
  EXPECT_EQ(configuration.hashCode(), onnxConfigurationFromJson(json).hashCode());
}

TEST(OnnxConfigurationTest, RefusesIncompleteOrMistypedBodies) {
  // Each body but the last departs from an accepted one in a single place, so a refusal can be put
  // down to that place. 4294967296 is 2^32, which would wrap to 0 if it were narrowed to 32 bits
  // unchecked; "auto" shows that provider names are case-sensitive.
  const char* bodies[] = {
      R"({"globalInterOpNumThreads":0,"globalIntraOpNumThreads":0,"allowSpinning":true})",
      R"({"globalInterOpNumThreads":0,"globalIntraOpNumThreads":0,"allowSpinning":true,"provider":null})",
      R"({"globalInterOpNumThreads":0,"globalIntraOpNumThreads":0,"allowSpinning":true,"provider":"GPU"})",
      R"({"globalInterOpNumThreads":0,"globalIntraOpNumThreads":0,"allowSpinning":true,"provider":"auto"})",
      R"({"globalInterOpNumThreads":1.5,"globalIntraOpNumThreads":0,"allowSpinning":true,"provider":"CPU"})",
      R"({"globalInterOpNumThreads":0,"globalIntraOpNumThreads":4294967296,"allowSpinning":true,"provider":"CPU"})",
      R"({"globalInterOpNumThreads":0,"globalIntraOpNumThreads":0,"allowSpinning":"yes","provider":"CPU"})",
      R"({"globalIntraOpNumThreads":0,"allowSpinning":true,"provider":"CPU"})",
      R"(["CPU"])",
  };
  for (const char* body : bodies) {
    EXPECT_THROW(onnxConfigurationFromJson(nlohmann::ordered_json::parse(body)), std::invalid_argument) << body;
  }
}

TEST(OrtProviderTest, KnownIdentifiersInTableOrderWithoutRepeats) {
  // Arguments run against table order, with CUDA twice and one unknown name, so sorting, dropping
  // repeats and skipping strangers are all needed to get CPU, CUDA, TENSOR_RT.
  auto providers = ortProvidersOf({"TensorrtExecutionProvider", "CUDAExecutionProvider", "CPUExecutionProvider",
                                   "SomeFutureExecutionProvider", "CUDAExecutionProvider"});
  EXPECT_EQ(providers, (std::vector{OrtProvider::CPU, OrtProvider::CUDA, OrtProvider::TENSOR_RT}));
  EXPECT_TRUE(ortProvidersOf({}).empty());
  EXPECT_EQ(toString(OrtProvider::MI_GRAPH_X), "MI_GRAPH_X");
  EXPECT_EQ(ortProvidersOf({"AzureExecutionProvider", "XnnpackExecutionProvider"}),
            (std::vector{OrtProvider::XNNPACK, OrtProvider::AZURE}));
}

}  // namespace
}  // namespace tavo::detection::onnx
