/*
 * Runs NDI discovery against a scripted runtime on simulated time, so the tests can state to the
 * nanosecond how long a search takes. A test describes the network as JSON; the fixture builds a
 * fresh runtime from it, runs one discovery and checks that no finder, receiver or frame is left
 * behind. The clock and the captured log last for a whole test, so time and log lines add up over
 * its runs.
 */
#include "input/ndi/ndi_discoverer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/simulated_stopwatch.h"
#include "input/input_errors.h"
#include "input/testing/captured_log.h"
#include "testing/fake_ndi_runtime.h"

namespace tavo::input {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

class NDIDiscovererTest : public ::testing::Test {
 protected:
  // When the discovery throws, the exception passes through here and the three release checks do
  // not run. The runtime stays in the fixture so that a test can read its recorded calls
  // afterwards.
  std::vector<NDIInputDescriptor> discover(json scenario) {
    runtime = std::make_shared<testing_support::FakeNdiRuntime>(std::move(scenario), clock);
    NDIDiscoverer discoverer(runtime, clock);
    auto found = discoverer.discover({});
    EXPECT_EQ(runtime->engine().liveFinders(), 0);
    EXPECT_EQ(runtime->engine().liveReceivers(), 0);
    EXPECT_EQ(runtime->engine().unfreedFrames(), 0);
    return found;
  }

  static json named(const std::string& name, json script = json::array()) {
    return {{"name", name}, {"script", std::move(script)}};
  }

  core::SimulatedStopwatch clock;
  std::shared_ptr<testing_support::FakeNdiRuntime> runtime;
  testing::CapturedLog log;
};

TEST_F(NDIDiscovererTest, WaitsUntilTheListSettlesAtMostFiveTimes) {
  struct Case {
    int lateSources;  // one more source appears at each of these waits
    std::int64_t nanos;
    std::size_t listed;
  };
  // With two late sources, waits 0 and 1 return at once, the next is quiet for 2 s and two probes
  // add 100 ms each: 2.2 s. With seven, all five waits see a change and cost no time, so five
  // probes make 0.5 s.
  const Case cases[] = {
      {0, 2'000'000'000LL, 0},  // nothing on the network: one quiet wait
      {2, 2'200'000'000LL, 2},
      {7, 500'000'000, 5},  // still changing after five waits: the sources known then
  };
  for (const auto& c : cases) {
    json sources = json::array();
    for (int i = 0; i < c.lateSources; ++i) {
      auto source = named("CAM " + std::to_string(i));
      source["appearAtWait"] = i;
      sources.push_back(source);
    }
    auto start = clock.nanoTime();
    auto found = discover({{"sources", sources}});
    EXPECT_THAT(found, SizeIs(c.listed)) << c.lateSources;
    // Each listed source costs one quiet 100 ms capture after its status change.
    EXPECT_EQ(clock.nanoTime() - start, c.nanos) << c.lateSources;
  }
  EXPECT_THAT(log.matching("NDI Version: "), SizeIs(3));
}

TEST_F(NDIDiscovererTest, ProbesEachNamedSourceForItsWebControlAndLastMetadata) {
  json withPage = named("A", {{{"metadata", "<first/>"}}, {{"metadata", "<second/>"}}});
  withPage["webControl"] = "http://127.0.0.1:8080/";
  // The first error must not end B's probe but the second must: <kept/> lies between them and
  // <late/> is not reached.
  json erring = named("B", {{{"error", 1}}, {{"metadata", "<kept/>"}}, {{"error", 1}}, {{"metadata", "<late/>"}}});
  // Without a name it cannot be listed: four sources go in, three descriptors come out, and no
  // receiver is created for it.
  json nameless = {{"script", json::array()}};
  auto found = discover({{"sources", {withPage, nameless, erring, named("C")}}});
  ASSERT_THAT(found, SizeIs(3));
  // Equality leaves the runtime out, so expected values built without one can match.
  EXPECT_EQ(found[0], NDIInputDescriptor("A", "http://127.0.0.1:8080/", "<second/>"));
  EXPECT_EQ(found[1], NDIInputDescriptor("B", std::nullopt, "<kept/>"));
  EXPECT_EQ(found[2], NDIInputDescriptor("C", std::nullopt, std::nullopt));
  EXPECT_THAT(log.matching("due to ERROR frame type."),
              ElementsAre("Stopping metadata receive loop for NDI source 'B' due to ERROR frame type."));
  EXPECT_THAT(runtime->engine().calls("recv_create_v3"),
              ElementsAre("recv_create_v3 source=\"A\" color_format=100 bandwidth=-10 allow_video_fields=0",
                          "recv_create_v3 source=\"B\" color_format=100 bandwidth=-10 allow_video_fields=0",
                          "recv_create_v3 source=\"C\" color_format=100 bandwidth=-10 allow_video_fields=0"));
}

TEST_F(NDIDiscovererTest, ASourceThatNeverFallsSilentIsCutOffAfterTwoSeconds) {
  // 1000 texts at 50 ms apart would go on for 50 s without the 100 ms pause that ends a probe.
  auto found = discover({{"sources", {named("CHATTY", {{{"metadata", "<m/>"}, {"repeat", 1000}, {"every", 50}}})}}});
  ASSERT_THAT(found, SizeIs(1));
  EXPECT_EQ(found[0].metadata(), "<m/>");
  // One quiet finder wait of 2 s plus the 2 s probe limit.
  EXPECT_EQ(clock.nanoTime(), 4'000'000'000LL);
  EXPECT_THAT(log.matching("it never fell silent"), SizeIs(1));
}

TEST_F(NDIDiscovererTest, RefusedObjectsAndAMissingRuntimeAreErrorsUnlessOtherSourcesCanBeListed) {
  EXPECT_THROW(discover({{"refuseFinder", true}}), InputIOError);
  json refusing = named("A");
  refusing["refuseReceiver"] = true;
  try {
    discover({{"sources", {refusing}}});
    FAIL();
  } catch (const InputIOError& e) {
    EXPECT_STREQ(e.what(), "Could not create NDI receiver for A");
  }
  // One refusing source among others is left out, and said once; the others are listed.
  auto before = log.matching("left out").size();
  // The refusing source stands in the middle, so finding C shows that probing went on after the
  // failure.
  auto found = discover({{"sources", {named("B"), refusing, named("C")}}});
  ASSERT_THAT(found, SizeIs(2));
  EXPECT_EQ(found[0].name(), "B");
  EXPECT_EQ(found[1].name(), "C");
  auto leftOut = log.matching("left out");
  EXPECT_EQ(leftOut.size(), before + 1);
  EXPECT_EQ(leftOut.back(), "NDI source 'A' is left out of the list: Could not create NDI receiver for A");
  auto missing = std::make_shared<testing_support::FakeNdiRuntime>(json::object(), clock, false);
  EXPECT_THROW(NDIDiscoverer(missing, clock).discover({}), ndi::NdiUnavailableError);
}

}  // namespace
}  // namespace tavo::input
