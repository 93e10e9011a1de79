#include "rest/devices/discovery_resource.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/simulated_stopwatch.h"
#include "input/ndi/ndi_discoverer.h"
#include "rest/errors.h"
#include "testing/fake_ndi_runtime.h"

namespace tavo::rest {
namespace {

using nlohmann::json;

TEST(DiscoveryResourceTest, ListsNdiSourcesOrAnswers400WithoutTheRuntime) {
  core::SimulatedStopwatch clock;
  devices::InputManager inputs;
  json page = {{"name", "CAM 1"}, {"webControl", "http://127.0.0.1/"}, {"script", {{{"metadata", "<m/>"}}}}};
  auto runtime = std::make_shared<testing_support::FakeNdiRuntime>(json{{"sources", {page}}}, clock);
  input::NDIDiscoverer discoverer(runtime, clock);
  auto resource = std::make_shared<DiscoveryResource>(inputs, discoverer);
  auto answer = resource->discoverNDISources();
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, R"([{"name":"CAM 1","webControl":"http://127.0.0.1/","metadata":"<m/>"}])");

  auto missing = std::make_shared<testing_support::FakeNdiRuntime>(json::object(), clock, false);
  input::NDIDiscoverer without(missing, clock);
  auto refusing = std::make_shared<DiscoveryResource>(inputs, without);
  try {
    refusing->discoverNDISources();
    FAIL();
  } catch (const BadRequestError& e) {
    EXPECT_STREQ(e.what(), "NDI not available on this device.");
  }
}

}  // namespace
}  // namespace tavo::rest
