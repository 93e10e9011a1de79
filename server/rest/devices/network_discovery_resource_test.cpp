/*
 * Runs the resource against a real discovery service on the loopback network, with a fake Sony
 * camera replying there. The fixture wires camera, discoverer, service and resource; a test then
 * calls the resource directly, without an HTTP server, and polls the returned push stream until it
 * closes. The last test swaps the Sony discoverer for one that stays silent, to see a departing
 * client reach the discoverer's teardown.
 */
#include "rest/devices/network_discovery_resource.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "discovery/sony_device_discoverer.h"
#include "http/push_stream.h"
#include "rest/stream/stream_test_support.h"
#include "runtime/scheduled_thread_pool.h"
#include "runtime/thread_pool.h"
#include "testing/fake_sony_camera.h"

namespace tavo::rest {
namespace {

using namespace std::chrono_literals;

// The condition is tried once more after the deadline, so one that came true during the last 10 ms
// sleep still counts.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

class NetworkDiscoveryResourceTest : public ::testing::Test {
 protected:
  // The camera is built first because its port goes into the discoverer's settings. The 300 ms
  // receive timeout lets a run end well inside the 10 s that eventually waits.
  NetworkDiscoveryResourceTest() {
    tavo::testing::FakeSonyCameraOptions options;
    options.broadcastTo = "127.255.255.255";
    options.twice = true;
    camera_ = std::make_unique<tavo::testing::FakeSonyCamera>(options);
    discovery::SonyDiscoverySettings settings;
    settings.port = camera_->port();
    settings.destination = "127.255.255.255";
    settings.receiveTimeout = 300ms;
    sony_ = std::make_unique<discovery::SonyDeviceDiscoverer>(workers_, settings);
    service_ = std::make_unique<discovery::DeviceDiscoveryService>(std::vector<discovery::DeviceDiscoverer*>{sony_.get()},
                                                                   timer_);
    resource_ = std::make_shared<NetworkDiscoveryResource>(*service_);
  }

  // Members die in reverse order: the pools come first so that they outlive the discoverer and the
  // service built on them.
  runtime::ThreadPool workers_{{.name = "worker", .threads = 4}};
  runtime::ScheduledThreadPool timer_{{.name = "timer", .threads = 1}};
  std::unique_ptr<tavo::testing::FakeSonyCamera> camera_;
  std::unique_ptr<discovery::SonyDeviceDiscoverer> sony_;
  std::unique_ptr<discovery::DeviceDiscoveryService> service_;
  std::shared_ptr<NetworkDiscoveryResource> resource_;
};

TEST_F(NetworkDiscoveryResourceTest, EveryReplyIsAnEventAndTheStreamEndsAfterTheQuiet) {
  auto response = resource_->discoverNetworkDevices();
  auto stream = response.stream;
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->contentType(), "text/event-stream");
  ASSERT_TRUE(eventually([&] { return !stream->isOpen(); }));
  auto events = stream::testing::takeEvents(*stream);
  ASSERT_EQ(events.size(), 2u) << "a camera answering twice is two events";
  // Cuts the JSON out of the event: it skips the five characters of the data: prefix and stops
  // before the first newline.
  auto device = nlohmann::json::parse(events[0].substr(5, events[0].find('\n') - 5));
  EXPECT_EQ(device["vendor"], "Sony");
  EXPECT_EQ(device["model"], "BRC-X400");
  EXPECT_EQ(device["ipAddress"], "127.0.0.1");
}

TEST_F(NetworkDiscoveryResourceTest, EachRequestBroadcastsAnew) {
  for (int request = 1; request <= 2; ++request) {
    auto stream = resource_->discoverNetworkDevices().stream;
    ASSERT_TRUE(eventually([&] { return !stream->isOpen(); }));
    EXPECT_EQ(camera_->enquiries(), request);
  }
}

TEST(NetworkDiscoveryClientTest, AClientThatLeavesCancelsItsRun) {
  struct Endless final : discovery::DeviceDiscoverer {
    runtime::Stream<discovery::DiscoveredDevice> discoverDevices() override {
      return runtime::Stream<discovery::DiscoveredDevice>(
          [this](const runtime::SinkPtr<discovery::DiscoveredDevice>& sink) {
            // The sink gets neither a value nor an end, so this teardown is the one way the flag
            // can turn true.
            sink->subscription()->addTeardown([this] { cancelled = true; });
          });
    }
    std::atomic<bool> cancelled{false};
  } endless;
  runtime::ScheduledThreadPool timer({.name = "timer", .threads = 1});
  discovery::DeviceDiscoveryService service({&endless}, timer);
  auto resource = std::make_shared<NetworkDiscoveryResource>(service);
  auto stream = resource->discoverNetworkDevices().stream;
  EXPECT_FALSE(endless.cancelled);
  stream->end(http::StreamEnd::ClientGone);
  EXPECT_TRUE(eventually([&] { return endless.cancelled.load(); }));
}

}  // namespace
}  // namespace tavo::rest
