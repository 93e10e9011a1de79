/*
 * Checks the Sony reply parser on literal datagrams, then whole searches over real loopback
 * sockets against a fake camera, and last the reading of the settings. The socket tests subscribe
 * a collector whose callbacks run on other threads, block until the stream has ended and only then
 * look at what arrived. Their time checks are lower bounds, because a busy machine may take longer
 * but a run must not end early.
 */
#include "discovery/sony_device_discoverer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>

#include "discovery/device_discovery_service.h"
#include "runtime/scheduled_thread_pool.h"
#include "runtime/thread_pool.h"
#include "testing/fake_sony_camera.h"

namespace tavo::discovery {
namespace {

using namespace std::chrono_literals;

std::vector<std::uint8_t> bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

using Text = std::optional<std::string>;

DiscoveredDevice fromSony(const std::string& type, const std::string& ip, Text mac, Text model = {}, Text serial = {},
                      Text name = {}, Text version = {}) {
  return {"Sony", type, ip, mac, model, serial, name, version};
}

std::optional<DiscoveredDevice> parse(const std::string& datagram, const std::string& sender = "10.0.0.9") {
  auto data = bytes(datagram);
  return SonyDeviceDiscoverer::parseResponse(data.data(), data.size(), sender);
}

TEST(SonyReplyTest, RepliesOnLiteralBytes) {
  auto full = tavo::testing::FakeSonyCamera::standardReply("192.168.0.100");
  auto device = SonyDeviceDiscoverer::parseResponse(full.data(), full.size(), "10.0.0.9");
  ASSERT_TRUE(device);
  EXPECT_EQ(*device, (fromSony("camera", "192.168.0.100", "08-00-46-12-34-56", "BRC-X400", "1234567",
                                       "CAM1", "2.10")));
  // Comparing the dumped text fixes the order of the keys as well as their values.
  EXPECT_EQ(toJson(*device).dump(),
            R"({"vendor":"Sony","deviceType":"camera","ipAddress":"192.168.0.100","macAddress":"08-00-46-12-34-56",)"
            R"("model":"BRC-X400","serialNumber":"1234567","name":"CAM1","softwareVersion":"2.10"})");

  struct Case {
    std::string name;
    std::string datagram;
    std::optional<DiscoveredDevice> expected;
  };
  // Each datagram isolates one parsing rule. In the unended case SERIAL has no value, so the
  // serial number comes from SN as "77", and SOFTVERSION:3 lacks an end byte, so the version stays
  // absent. In the blank IPADR case the spaces are trimmed to an empty value and the sender takes
  // over.
  const Case cases[] = {
      {"four bytes", "\x02MAC", std::nullopt},
      {"not MAC", "\x02MAX:1\xFF\x03", std::nullopt},
      {"no STX", "MAC:1\xFF\x03", std::nullopt},
      {"no IPADR: the sender", "\x02MAC:aa\xFF\x03", fromSony("unknown", "10.0.0.9", "aa")},
      {"blank IPADR", "\x02MAC:aa\xFFIPADR:   \xFF\x03", fromSony("unknown", "10.0.0.9", "aa")},
      {"INFO as model", "\x02MAC:aa\xFFINFO: BRC-H800 \xFF\x03",
       fromSony("camera", "10.0.0.9", "aa", "BRC-H800")},
      {"NAME as model and name; last colon wins", "\x02MAC:aa\xFFNAME:a:b\xFF\x03",
       fromSony("unknown", "10.0.0.9", "aa", "b", std::nullopt, "b")},
      {"empty value dropped, unended field lost", "\x02MAC:aa\xFFSERIAL:\xFFSN:77\xFFSOFTVERSION:3",
       fromSony("unknown", "10.0.0.9", "aa", std::nullopt, "77")},
      {"repeated key replaces", "\x02MAC:aa\xFFMAC:bb\x03", fromSony("unknown", "10.0.0.9", "bb")},
      {"non-ASCII", "\x02MAC:a\xE9\xFF\x03", fromSony("unknown", "10.0.0.9", "a\xEF\xBF\xBD")},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.datagram), c.expected) << c.name;
}

TEST(SonyReplyTest, DeviceTypes) {
  using Properties = SonyDeviceDiscoverer::Properties;
  struct Case {
    std::optional<std::string> model;
    Properties properties;
    std::string type;
  };
  // The "IP camera controller" row covers two rules at once: a blank TYPE passes on to CATEGORY,
  // and the controller marker beats the camera one. "ipcard" matches only because the text is put
  // in upper case first, while "srg-300h" holds none of the markers.
  const Case cases[] = {
      {"BRC-X400", {}, "camera"},
      {std::nullopt, {{"TYPE", "RM-IP500"}}, "controller"},
      {"BRC-X400", {{"TYPE", "  "}, {"CATEGORY", "IP camera controller"}}, "controller"},
      {"ILME-FR7", {}, "camera"},
      {"srg-300h", {}, "unknown"},
      {std::nullopt, {}, "unknown"},
      {"x", {{"CATEGORY", "ipcard"}}, "camera"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SonyDeviceDiscoverer::detectDeviceType(c.model, c.properties), c.type) << c.model.value_or("-");
  }
}

// What one subscription saw.
struct Collected {
  // Guards the fields below while the stream's threads write to them; the tests read the results
  // after waitEnd has returned true.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<DiscoveredDevice> devices;
  std::exception_ptr failure;
  bool ended = false;

  // The callbacks keep a pointer to this object, so it must outlive the subscription. A device
  // arriving wakes nobody, since the tests wait just for the end.
  runtime::Observer<DiscoveredDevice> observer() {
    return {[this](const DiscoveredDevice& device) {
              std::lock_guard lock(mutex);
              devices.push_back(device);
            },
            [this](std::exception_ptr error) {
              std::lock_guard lock(mutex);
              failure = error;
              ended = true;
              changed.notify_all();
            },
            [this] {
              std::lock_guard lock(mutex);
              ended = true;
              changed.notify_all();
            }};
  }
  bool waitEnd(std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex);
    // Returns the predicate's final value, so a false result means the limit passed first. With a
    // limit of 0 ms it simply tells whether the stream has ended already.
    return changed.wait_for(lock, limit, [this] { return ended; });
  }
};

class SonyDiscoveryTest : public ::testing::Test {
 protected:
  SonyDiscoverySettings settingsFor(int port) const {
    SonyDiscoverySettings settings;
    settings.port = port;
    // The loopback network's broadcast address keeps the enquiry on this machine.
    settings.destination = "127.255.255.255";
    // Shorter than the default of 2 s to keep the tests quick, and the basis of the 300 ms lower
    // bound below.
    settings.receiveTimeout = 300ms;
    return settings;
  }

  // Each run blocks a worker until it ends, so the pool needs at least two for two searches to
  // overlap.
  runtime::ThreadPool workers_{{.name = "discovery", .threads = 4}};
  runtime::ScheduledThreadPool timer_{{.name = "timer", .threads = 1}};
};

TEST_F(SonyDiscoveryTest, EveryReplyOfEveryRunArrivesAndTheRunEndsAfterTheQuiet) {
  tavo::testing::FakeSonyCameraOptions answersTwice;
  answersTwice.broadcastTo = "127.255.255.255";
  answersTwice.twice = true;
  // The searches take their port from the camera, so it has to be running before the settings are
  // made.
  tavo::testing::FakeSonyCamera camera(answersTwice);
  SonyDeviceDiscoverer sony(workers_, settingsFor(camera.port()));
  Collected first, second;
  auto started = std::chrono::steady_clock::now();
  auto a = sony.discoverDevices().subscribe(first.observer());
  auto b = sony.discoverDevices().subscribe(second.observer());
  ASSERT_TRUE(first.waitEnd());
  ASSERT_TRUE(second.waitEnd());
  // No run can end before a full receive timeout has passed since its enquiry.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
  EXPECT_EQ(first.failure, nullptr);
  // Two enquiries, each answered twice by broadcast and nothing de-duplicated: each run hears at least the two
  // answers to its own enquiry (the other run's too when its socket was bound in time).
  EXPECT_EQ(camera.enquiries(), 2);
  EXPECT_GE(first.devices.size(), 2u);
  EXPECT_GE(second.devices.size(), 2u);
  // Two enquiries with two answers each put 4 replies on the network. Each of the two runs hears
  // at most those 4, which makes 8.
  EXPECT_LE(first.devices.size() + second.devices.size(), 8u);
  EXPECT_EQ(first.devices.front().model, "BRC-X400");
}

TEST_F(SonyDiscoveryTest, ASocketThatCannotBeBoundFailsTheStream) {
  auto settings = settingsFor(0);
  // The bind fails inside the worker's job, so the error has to reach the subscriber through the
  // stream and not as an exception from subscribe.
  settings.bindAddress = "203.0.113.7";  // not ours
  SonyDeviceDiscoverer sony(workers_, settings);
  Collected seen;
  auto subscription = sony.discoverDevices().subscribe(seen.observer());
  ASSERT_TRUE(seen.waitEnd());
  ASSERT_NE(seen.failure, nullptr);
  EXPECT_THROW(std::rethrow_exception(seen.failure), std::system_error);
}

TEST_F(SonyDiscoveryTest, TheCombinedStreamEndsAtItsLimitOrWithItsSources) {
  {
    DeviceDiscoveryService none({}, timer_);
    Collected seen;
    auto subscription = none.discoverDevices().subscribe(seen.observer());
    EXPECT_TRUE(seen.waitEnd(0ms)) << "no discoverer: done at once";
  }
  // A camera that keeps answering keeps the Sony run alive; the limit ends it normally.
  struct Endless final : DeviceDiscoverer {
    runtime::Stream<DiscoveredDevice> discoverDevices() override {
      return runtime::Stream<DiscoveredDevice>([this](const runtime::SinkPtr<DiscoveredDevice>& sink) {
        DiscoveredDevice other;
        other.vendor = "Other";
        other.deviceType = "camera";
        other.ipAddress = "10.0.0.1";
        // Sends one device and never completes, so the merged stream cannot end through its
        // sources.
        sink->next(other);
        sink->subscription()->addTeardown([this] { cancelled = true; });
      });
    }
    // Atomic because the teardown may set it on another thread than the one that checks it.
    std::atomic<bool> cancelled{false};
  } endless;
  tavo::testing::FakeSonyCameraOptions answersOnce;
  answersOnce.broadcastTo = "127.255.255.255";
  tavo::testing::FakeSonyCamera camera(answersOnce);
  SonyDeviceDiscoverer sony(workers_, settingsFor(camera.port()));
  // The Sony run falls quiet about 300 ms after the single answer, well within the 800 ms, so its
  // device arrives before the limit ends the stream.
  DeviceDiscoveryService both({&endless, &sony}, timer_, 800ms);
  Collected seen;
  auto started = std::chrono::steady_clock::now();
  auto subscription = both.discoverDevices().subscribe(seen.observer());
  ASSERT_TRUE(seen.waitEnd());
  EXPECT_GE(std::chrono::steady_clock::now() - started, 800ms);
  EXPECT_EQ(seen.failure, nullptr);
  // Relies on the service cancelling its sources before it completes the sink; in the opposite
  // order this check could run too early.
  EXPECT_TRUE(endless.cancelled);
  EXPECT_EQ(seen.devices.size(), 2u) << "the other discoverer's and the camera's";
}

TEST(SonyDiscoverySettingsTest, KeysOfTheConfiguration) {
  // The port "0" is a value like any other and replaces the default; only an absent or empty entry
  // keeps it, as the bind address shows.
  auto settings = SonyDiscoverySettings::fromConfiguration(core::Configuration::fromEntries(
      {{"discovery.sony.port", "0"}, {"discovery.sony.destination", "127.255.255.255"}}));
  EXPECT_EQ(settings.port, 0);
  EXPECT_EQ(settings.destination, "127.255.255.255");
  EXPECT_EQ(settings.bindAddress, "0.0.0.0");
  EXPECT_EQ(SonyDiscoverySettings::fromConfiguration(core::Configuration::fromEntries({})).port, 52380);
}

}  // namespace
}  // namespace tavo::discovery
