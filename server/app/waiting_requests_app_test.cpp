#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <random>
#include <vector>

#include "app/application.h"
#include "http/test_server.h"
#include "ptz/visca/client/testing/loopback_block.h"
#include "rest/testing/rest_answers.h"
#include "testing/eventually.h"
#include "testing/fake_vmix_switcher.h"

namespace tavo::app {
namespace {

using namespace std::chrono_literals;
using http::testing::bhttp::verb;

// A camera address that takes VISCA packets and never answers; counts what it was sent.
class SilentCamera {
 public:
  SilentCamera(const std::string& host, std::uint16_t port) : socket_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      throw std::runtime_error("cannot bind the silent camera");
    }
    fcntl(socket_, F_SETFL, O_NONBLOCK);
  }
  ~SilentCamera() { ::close(socket_); }
  int received() {
    char packet[2048];
    while (::recv(socket_, packet, sizeof(packet), 0) > 0) ++received_;
    return received_;
  }

 private:
  int socket_;
  int received_ = 0;
};

// Requests that wait on a peer for seconds (here debug VISCA exchanges with the longest time-out) must not hold
// the threads that answer everything else.
TEST(WaitingRequestsAppTest, ExchangesWaitingForASilentCameraLeaveTheOtherRequestsAnswered) {
  ptz::visca::testing::LoopbackBlock block;
  std::random_device random;
  auto port = static_cast<std::uint16_t>(std::uniform_int_distribution<int>(20000, 60000)(random));
  http::testing::TempDir dir;
  auto entries = rest::testing::loopbackServerConfiguration(dir.path()).entries();
  entries["visca.bind-address"] = block.host(1);
  entries["visca.port"] = std::to_string(port);
  SilentCamera camera(block.host(2), port);
  Application server(core::Configuration::fromEntries(entries));
  server.start();

  // More than any worker pool of the server has threads.
  constexpr int kExchanges = 32;
  const std::string body = R"({"host": ")" + block.host(2) + R"(", "port": )" + std::to_string(port) +
                           R"(, "payloadHex": "81 09 00 02 FF", "resetSequenceBeforeSend": false,
                               "firstResponseTimeoutMs": 10000})";
  std::atomic<int> answered{0};
  std::vector<std::future<unsigned>> exchanges;
  for (int i = 0; i < kExchanges; ++i) {
    exchanges.push_back(std::async(std::launch::async, [&] {
      // Half of them wait for a waiting thread first: two time-outs in all.
      http::testing::TestClient client(server.httpPort(), 60s);
      auto status =
          client.request(verb::post, "/api/debug/visca/exchange", body, {{"Content-Type", "application/json"}})
              .result_int();
      ++answered;
      return status;
    }));
  }
  // As many exchanges wait at once as a whole worker pool of a large machine has threads.
  ASSERT_TRUE(tavo::testing::eventually([&] { return camera.received() >= 15; }, 30s)) << camera.received();

  http::testing::TestClient client(server.httpPort());
  EXPECT_EQ(client.get("/api/devices").result_int(), 200u);
  EXPECT_EQ(client.get("/api/system/version").result_int(), 200u);
  // Answered while every exchange still waits for its time-out.
  EXPECT_EQ(answered.load(), 0);

  for (auto& exchange : exchanges) EXPECT_EQ(exchange.get(), 200u);
  server.stop();
}

// Cuts that wait for a vMix that has stopped answering must not hold the threads that answer everything else.
TEST(WaitingRequestsAppTest, CutsWaitingForASilentMixerLeaveTheOtherRequestsAnswered) {
  http::testing::TempDir dir;
  Application server(rest::testing::loopbackServerConfiguration(dir.path()));
  server.start();
  tavo::testing::FakeVMixSwitcher vmix;
  http::testing::TestClient client(server.httpPort());
  // The project's own switcher is set up after start-up; a mixer configured before would be replaced by it.
  ASSERT_TRUE(tavo::testing::eventually(
      [&] { return client.get("/api/switcher").body().find("\"SIMULATOR\"") != std::string::npos; }));
  const auto config =
      R"({"driver": "V_MIX", "properties": {"ip": "127.0.0.1", "port": )" + std::to_string(vmix.port()) + "}}";
  ASSERT_EQ(
      client.request(verb::post, "/api/switcher/config", config, {{"Content-Type", "application/json"}}).result_int(),
      200u);
  ASSERT_EQ(client.request(verb::post, "/api/switcher/connect", "").body(), "\"CONNECTED\"");
  vmix.freeze();

  // More than the workers that answer the other requests.
  constexpr int kCuts = 32;
  std::atomic<int> answered{0};
  std::vector<std::future<unsigned>> cuts;
  for (int i = 0; i < kCuts; ++i) {
    cuts.push_back(std::async(std::launch::async, [&, i] {
      http::testing::TestClient cutter(server.httpPort(), 30s);
      auto status = cutter.request(verb::post, "/api/switcher/program/" + std::to_string(1 + i % 3), "").result_int();
      ++answered;
      return status;
    }));
  }
  auto waiting = [&] {
    auto lines = vmix.lines();
    return std::count_if(lines.begin(), lines.end(),
                         [](const std::string& line) { return line.rfind("FUNCTION CutDirect", 0) == 0; });
  };
  // Each cut waits a second for vMix's answer.
  ASSERT_TRUE(tavo::testing::eventually([&] { return waiting() >= 12; }, 10s)) << waiting();
  for (const char* target : {"/api/switcher", "/api/devices", "/api/autocut", "/api/projects"}) {
    EXPECT_EQ(client.get(target).result_int(), 200u) << target;
  }
  EXPECT_EQ(answered.load(), 0) << "the other requests were answered only once cuts had given up";

  for (auto& cut : cuts) EXPECT_EQ(cut.get(), 500u);
  server.stop();
}

}  // namespace
}  // namespace tavo::app
