/*
 * Runs both event streams over real connections, from a hub's push through the worker pool and the
 * HTTP server to a client that reads raw bytes. The fixture registers the routes and starts the
 * server; a test then opens streams, waits until the hubs count them as subscribers and only then
 * produces records. That wait matters because a hub keeps nothing for later subscribers. The last
 * test runs once per stream kind and sets a client that stops reading beside one that keeps up.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <string>
#include <thread>

#include "devices/testing/log_capture.h"
#include "http/test_server.h"
#include "rest/rest_api.h"
#include "rest/stream/gui_update_hub.h"
#include "rest/stream/gui_update_stream_resource.h"
#include "rest/stream/state_streaming_hub.h"
#include "rest/stream/state_streaming_resource.h"
#include "rest/stream/stream_test_support.h"
#include "runtime/scheduled_thread_pool.h"

namespace tavo::rest::stream {
namespace {
using http::testing::TestClient;
using live::GUIUpdate;
using live::GUIUpdateType;
using testing::countEvents;
using namespace std::chrono_literals;

// Polls every millisecond, because server and workers act on their own threads. The condition is
// checked before the deadline, so it is tried at least once; false means that the time ran out.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 3s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Both event streams on a real server on loopback, with the hubs on a real worker pool.
class LiveStreamsServerTest : public http::testing::ServerTest {
 protected:
  std::uint16_t startServer() {
    api_ = std::make_unique<RestApi>(router(), "/api");
    // The resources register paths below the base path, so "/stream/gui" is reached as
    // "/api/stream/gui". Routes are in place before the server starts.
    guiResource_.registerRoutes(*api_);
    stateResource_.registerRoutes(*api_);
    return start();
  }

  static std::string openStream(TestClient& client, const std::string& path) {
    client.writeRaw("GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
    // Reads only up to the blank line after the headers: the body of an event stream stays open,
    // so waiting for a complete response would not return in time.
    return client.readRawUntil([](const std::string& raw) { return raw.find("\r\n\r\n") != std::string::npos; });
  }

  // The order of these members matters: the hubs refer to the pool and the clock, and the
  // resources to the hubs. Destruction runs in reverse, so a hub is gone before the pool it uses.
  runtime::ScheduledThreadPool workers_{{.name = "live-test", .threads = 2}};
  core::Stopwatch clock_;
  GUIUpdateHub gui_{workers_, workers_};
  StateStreamingHub state_{workers_, clock_};
  GUIUpdateStreamResource guiResource_{gui_};
  StateStreamingResource stateResource_{state_};
  std::unique_ptr<RestApi> api_;
};

TEST_F(LiveStreamsServerTest, EventsAreBareDataLinesWithTheJsonRightAfterTheColon) {
  auto port = startServer();
  TestClient guiClient(port);
  TestClient stateClient(port);
  auto guiHead = openStream(guiClient, "/api/stream/gui");
  auto stateHead = openStream(stateClient, "/api/state");
  for (const auto& head : {guiHead, stateHead}) {
    EXPECT_NE(head.find("HTTP/1.1 200 OK"), std::string::npos) << head;
    EXPECT_NE(head.find("Content-Type: text/event-stream"), std::string::npos) << head;
  }
  ASSERT_TRUE(waitFor([&] { return gui_.subscriberCount() == 1 && state_.subscriberCount() == 1; }));

  gui_.pushUpdate(GUIUpdate::of(GUIUpdateType::DEVICES_UPDATED));
  // One call: records of separate calls may be emitted in either order.
  state_.sendStates({live::AudioLevelStateDto{3, -std::numeric_limits<double>::infinity()},
                     live::AdaptiveShotSizeStateDto{4, 0.5, false}, live::PersonTrackerStateDto::empty(5)});

  const std::string guiEvent = "\ndata:{\"type\":\"DEVICES_UPDATED\",\"message\":null,\"deviceId\":0}\n\n";
  // JSON has no infinity: a level of minus infinity goes out as -200.0.
  const std::string levelEvent = "\ndata:{\"target\":\"audioLevel\",\"deviceId\":3,\"level\":-200.0}\n\n";
  const std::string shotEvent =
      "\ndata:{\"target\":\"adaptiveShotSize\",\"deviceId\":4,\"score\":0.5,\"reduced\":false}\n\n";
  const std::string trackerEvent =
      "\ndata:{\"target\":\"personTracker\",\"deviceId\":5,\"frameWidth\":null,\"frameHeight\":null,"
      "\"persons\":[]}\n\n";
  // The chunk framing puts a line end before every chunk's first event.
  auto gui = guiClient.readRawUntil([&](const std::string& raw) { return raw.find(guiEvent) != std::string::npos; });
  auto state =
      stateClient.readRawUntil([&](const std::string& raw) { return raw.find(trackerEvent) != std::string::npos; });
  EXPECT_NE(gui.find(guiEvent), std::string::npos) << gui;
  // An event that never came gives npos, the largest position, so a missing level event fails here
  // too.
  EXPECT_LT(state.find(levelEvent), state.find(shotEvent)) << state;
  EXPECT_LT(state.find(shotEvent), state.find(trackerEvent)) << state;
  for (const auto& raw : {gui, state}) {
    // The JSON keys cannot match by accident: in "deviceId": a quote stands before the colon.
    for (const char* field : {"event:", "id:", "retry:"}) EXPECT_EQ(raw.find(field), std::string::npos) << raw;
  }
}

TEST_F(LiveStreamsServerTest, ClosedConnectionsLeaveTheHubs) {
  auto port = startServer();
  {
    TestClient guiClient(port);
    TestClient stateClient(port);
    openStream(guiClient, "/api/stream/gui");
    openStream(stateClient, "/api/state");
    // Without this wait the zero check below could pass before the clients had even subscribed.
    // The end of the block destroys both clients, which closes their connections.
    ASSERT_TRUE(waitFor([&] { return gui_.subscriberCount() == 1 && state_.subscriberCount() == 1; }));
  }
  EXPECT_TRUE(waitFor([&] { return gui_.subscriberCount() == 0 && state_.subscriberCount() == 0; }));
}

// One stream kind as the slow-client scenario drives it.
struct StreamCase {
  std::string name;
  std::string path;
  // Takes the base fixture because SlowClientTest, which has this struct as its parameter, is
  // declared further down. The lambdas cast back to SlowClientTest, so no other fixture may be
  // passed.
  std::function<void(LiveStreamsServerTest&, int n, const std::string& payload)> produce;
  std::function<std::size_t(LiveStreamsServerTest&)> subscribers;
};

class SlowClientTest : public LiveStreamsServerTest, public ::testing::WithParamInterface<StreamCase> {
 public:
  void produce(int n, const std::string& payload) { GetParam().produce(*this, n, payload); }
  // The lambdas of the cases are not members of the fixture and reach its protected hubs through
  // these two accessors.
  GUIUpdateHub& gui() { return gui_; }
  StateStreamingHub& state() { return state_; }
};

TEST_P(SlowClientTest, SlowClientIsCutOffWithoutSlowingProducersOrTheOtherClient) {
  // In place before the server starts, so that the overflow warning checked at the end is
  // captured.
  devices::testing::LogCapture log;
  auto port = startServer();
  TestClient slow(port, 5s, 4096);
  openStream(slow, GetParam().path);
  TestClient fast(port);
  openStream(fast, GetParam().path);
  ASSERT_TRUE(waitFor([&] { return GetParam().subscribers(*this) == 2; }));

  // The fast client reads on its own thread until the last record; the slow one reads nothing any more.
  const std::string last = "LAST-RECORD";
  std::string received;
  std::thread reader([&] {
    // Searches only the last 8192 characters, so a check costs the same however much has arrived:
    // with 10000 received it starts at 1808.
    received = fast.readRawUntil(
        [&](const std::string& raw) { return raw.find(last, raw.size() > 8192 ? raw.size() - 8192 : 0) != raw.npos; },
        20s);
  });

  // Large records fill the unread connection quickly; after that the events back up in the slow
  // client's stage until it overflows.
  const std::string payload(2000, 'p');
  auto longest = std::chrono::nanoseconds::zero();
  int produced = 0;
  auto began = std::chrono::steady_clock::now();
  // Normally ends when the slow client is dropped and the count leaves 2. The limits of 100000
  // records and 15 s turn a hub that does not drop it into a failed test instead of an endless
  // one.
  while (GetParam().subscribers(*this) == 2 && produced < 100000 && std::chrono::steady_clock::now() - began < 15s) {
    auto before = std::chrono::steady_clock::now();
    produce(produced++, payload);
    longest = std::max(longest, std::chrono::steady_clock::now() - before);
    // A short pause after every tenth record lets the workers and the fast client keep up; an
    // unbroken burst could cut that client off as well.
    if (produced % 10 == 0) std::this_thread::sleep_for(1ms);
  }
  // Counted in `produced` like the others. The change-notification case appends the number to the
  // text, which still contains the marker.
  produce(produced++, last);
  // The reader thread writes `received` and uses `fast`; only after the join may this thread touch
  // either.
  reader.join();
  // Records of different calls may be emitted out of call order: a few may still follow the last one.
  received = fast.readRawUntil(
      [&](const std::string& raw) { return countEvents(raw) >= static_cast<std::size_t>(produced); }, 2s);

  EXPECT_EQ(GetParam().subscribers(*this), 1u);
  EXPECT_TRUE(slow.closedByServer(3s));
  // A producer that waited for the slow client would wait until it was dropped; a loaded machine may still
  // hold one up for a moment.
  EXPECT_LT(longest, 1s) << "a producer waited";
  // Equality also catches records delivered twice.
  EXPECT_EQ(countEvents(received), static_cast<std::size_t>(produced)) << "the other client lost records";
  // Only the live-state hub logs overflows. It removes the subscriber on the first overflowing
  // push, so exactly one drop is counted, and a first drop is logged at once.
  if (GetParam().path == "/api/state") {
    EXPECT_EQ(log.matching("State stream overflow"),
              std::vector<std::string>{
                  "State stream overflow: dropped 1 stale event(s) in the last 5000 ms (total dropped=1)"});
  }
}

// The last argument names each test after its case; GoogleTest needs these names unique and free
// of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Streams, SlowClientTest,
    ::testing::Values(
        StreamCase{
            "ChangeNotifications", "/api/stream/gui",
            [](LiveStreamsServerTest& test, int n, const std::string& payload) {
              static_cast<SlowClientTest&>(test).gui().pushUpdate(
                  GUIUpdate::withMessage(GUIUpdateType::ERROR, payload + std::to_string(n)));
            },
            [](LiveStreamsServerTest& test) { return static_cast<SlowClientTest&>(test).gui().subscriberCount(); }},
        StreamCase{
            "LiveState", "/api/state",
            [](LiveStreamsServerTest& test, int n, const std::string& payload) {
              static_cast<SlowClientTest&>(test).state().sendState(live::PositionalTriggerStateDto{n, payload});
            },
            [](LiveStreamsServerTest& test) { return static_cast<SlowClientTest&>(test).state().subscriberCount(); }}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tavo::rest::stream
