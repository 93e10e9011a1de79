/*
 * Drives the resource directly, without routes, against a fake NDI runtime and a scripted card
 * lister. The fixture builds resources over its shared members, and each test varies the system
 * name, the probe or the lister's failure and checks the answer or the exception.
 */
#include "rest/devices/discovery_resource.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/simulated_stopwatch.h"
#include "decklink/decklink_errors.h"
#include "input/decklink/decklink_discoverer.h"
#include "input/ndi/ndi_discoverer.h"
#include "rest/errors.h"
#include "testing/fake_ndi_runtime.h"

namespace tavo::rest {
namespace {

using nlohmann::json;

// Cards as a lister hands them over, or its failure.
class ScriptedLister final : public input::DeckLinkDeviceLister {
 public:
  std::vector<decklink::DeckLinkDevice> listDevices() override {
    // Counted before the failure is thrown, so failed listings count too.
    ++calls;
    if (failure) std::rethrow_exception(failure);
    return {{0, "Mini Recorder", "Cam A", 4242}};
  }
  std::exception_ptr failure;
  int calls = 0;
};

class DiscoveryResourceTest : public ::testing::Test {
 protected:
  // The resource keeps a reference to ndi, so the discoverer passed in must outlive it. The lambda
  // reads the fixture's probe when called, so a probe replaced later still takes effect.
  std::shared_ptr<DiscoveryResource> resource(input::Discoverer<input::NDIInputDescriptor>& ndi,
                                              std::optional<std::string> os = "Linux") {
    return std::make_shared<DiscoveryResource>(inputs, ndi, deckLinkDiscoverer, [this] { return probe(); },
                                               std::move(os));
  }

  core::SimulatedStopwatch clock;
  devices::InputManager inputs;
  // Must be declared before deckLinkDiscoverer, whose initializer copies this pointer; members are
  // initialized in declaration order.
  std::shared_ptr<ScriptedLister> lister = std::make_shared<ScriptedLister>();
  input::DeckLinkDiscoverer deckLinkDiscoverer{lister, nullptr};
  std::function<bool()> probe = [] { return true; };
  int probes = 0;
};

TEST_F(DiscoveryResourceTest, ListsNdiSourcesOrAnswers400WithoutTheRuntime) {
  json page = {{"name", "CAM 1"}, {"webControl", "http://127.0.0.1/"}, {"script", {{{"metadata", "<m/>"}}}}};
  auto runtime = std::make_shared<testing_support::FakeNdiRuntime>(json{{"sources", {page}}}, clock);
  input::NDIDiscoverer discoverer(runtime, clock);
  auto answer = resource(discoverer)->discoverNDISources();
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, R"([{"name":"CAM 1","webControl":"http://127.0.0.1/","metadata":"<m/>"}])");

  auto missing = std::make_shared<testing_support::FakeNdiRuntime>(json::object(), clock, false);
  input::NDIDiscoverer without(missing, clock);
  // Built outside the try block, so that only the discovery call can supply the expected
  // exception.
  auto refusing = resource(without);
  try {
    refusing->discoverNDISources();
    FAIL();
  } catch (const BadRequestError& e) {
    EXPECT_STREQ(e.what(), "NDI not available on this device.");
  }
}

TEST_F(DiscoveryResourceTest, DeckLinkIsOfferedOnWindowsWhenTheBridgeAnswers) {
  auto missing = std::make_exception_ptr(decklink::DeckLinkInitializationException("no bridge"));
  struct Case {
    std::optional<std::string> os;
    std::function<bool()> probe;
    bool available;
  };
  const Case cases[] = {
      {std::nullopt, [] { return true; }, false},
      {"Linux", [] { return true; }, false},
      {"Windows 11", [] { return true; }, true},
      {"WINDOWS 10", [] { return false; }, false},
      {"windows", [missing]() -> bool { std::rethrow_exception(missing); }, false},
  };
  // No NDI search runs in this test, so a null runtime is enough to satisfy the constructor.
  input::NDIDiscoverer ndi(nullptr, clock);
  for (const auto& c : cases) {
    int calls = 0;
    // Wraps the row's probe to count its calls. It captures locals by reference, so it is valid
    // only within this iteration.
    probe = [&] {
      ++calls;
      return c.probe();
    };
    auto discovery = resource(ndi, c.os);
    EXPECT_EQ(discovery->isDeckLinkAvailable(), c.available) << c.os.value_or("none");
    EXPECT_EQ(discovery->getDeckLinkAvailability().body, c.available ? R"({"available":true})" : R"({"available":false})");
    // The first letter is enough to tell the table's Windows names from "Linux" and from no name.
    const bool onWindows = c.os && (c.os->rfind("W", 0) == 0 || c.os->rfind("w", 0) == 0);
    // The probe runs once for each of the two checks above, so the test asks whether it ran, not
    // how often.
    EXPECT_EQ(calls > 0, onWindows);  // elsewhere the bridge is not asked
  }
}

TEST_F(DiscoveryResourceTest, DeckLinkDiscoveryAnswers400WithoutCaptureAndListsTheCardsOnWindows) {
  input::NDIDiscoverer ndi(nullptr, clock);
  // Turns the outcome into text: the refusal's message, or "answered" when nothing was thrown.
  // Exceptions of other types escape and fail the test.
  auto refuse = [](const std::shared_ptr<DiscoveryResource>& discovery) {
    try {
      discovery->discoverDeckLinkSources();
      return std::string("answered");
    } catch (const BadRequestError& e) {
      return std::string(e.what());
    }
  };
  EXPECT_EQ(refuse(resource(ndi, "Linux")), "DeckLink not available on this device.");
  // The system name is rejected before the discoverer is reached, so the lister is never called.
  EXPECT_EQ(lister->calls, 0);

  auto windows = resource(ndi, "Windows 11");
  EXPECT_EQ(windows->discoverDeckLinkSources().body,
            R"([{"persistentId":4242,"index":0,"modelName":"Mini Recorder","displayName":"Cam A"}])");
  // The initialization error is nested as a cause, so the refusal depends on following the chain.
  // The lister is shared, so the resource already built sees the new failure.
  lister->failure = std::make_exception_ptr(decklink::DeckLinkOperationException(
      "Failed to list DeckLink devices.",
      std::make_exception_ptr(decklink::DeckLinkInitializationException("unavailable"))));
  EXPECT_EQ(refuse(windows), "DeckLink not available on this device.");
  // The same outer error without a cause does not point to a missing bridge and must come through
  // with its own type.
  lister->failure = std::make_exception_ptr(decklink::DeckLinkOperationException("Failed to list DeckLink devices."));
  EXPECT_THROW(windows->discoverDeckLinkSources(), decklink::DeckLinkOperationException);
}

}  // namespace
}  // namespace tavo::rest
