#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/application.h"
#include "http/test_server.h"
#include "rest/testing/rest_answers.h"

namespace tavo::rest {
namespace {

using http::testing::bhttp::verb;
using json = nlohmann::ordered_json;
using rest::testing::parseJson;

// The device endpoints in the real server: the SQL store, the real transactions and the composition root's
// wiring. Every Application on the same folder is the next start of the same installation.
class DeviceResourceAppTest : public ::testing::Test {
 protected:
  core::Configuration configuration() { return testing::loopbackServerConfiguration(dir_.path()); }

  static json call(http::testing::TestClient& client, verb method, const std::string& target, std::string body = "",
                   int status = 200) {
    auto response = client.request(method, target, std::move(body), {{"Content-Type", "application/json"}});
    EXPECT_EQ(static_cast<int>(response.result_int()), status) << target << ": " << response.body();
    return response.body().empty() ? json() : parseJson(response.body());
  }

  http::testing::TempDir dir_;
};

TEST_F(DeviceResourceAppTest, DevicesAndTheirSettingsSurviveARestart) {
  json before;
  {
    app::Application server(configuration());
    server.start();
    http::testing::TestClient client(server.httpPort());
    auto stage = call(client, verb::post, "/api/devices/add")["id"].get<std::int64_t>();
    auto gone = call(client, verb::post, "/api/devices/add")["id"].get<std::int64_t>();
    auto desk = call(client, verb::post, "/api/devices/add")["id"].get<std::int64_t>();
    auto device = [](std::int64_t id) { return "/api/devices/" + std::to_string(id); };

    call(client, verb::put, device(stage), R"json({"name": "Stage left", "switcherInput": "2", "patch": {
           "ndiInput": {"descriptor": {"name": "STUDIO (CAM 1)", "webControl": null, "metadata": null},
                        "highBandwidth": true},
           "sonyCGIController": {"host": "10.0.0.7", "user": "admin", "pass": "pw"}}})json");
    call(client, verb::post, device(stage) + "/add", R"(["RECORDER"])");
    call(client, verb::post, device(stage) + "/RECORDER/enable", "", 204);
    call(client, verb::post, device(desk) + "/add", R"(["INPUT_AUDIO", "AUDIO_ANALYZER"])");
    call(client, verb::delete_, device(desk) + "/AUDIO_ANALYZER");
    call(client, verb::delete_, device(gone));
    before = call(client, verb::get, "/api/devices");
    ASSERT_EQ(before.size(), 2u);
    server.stop();
  }

  app::Application server(configuration());
  server.start();
  http::testing::TestClient client(server.httpPort());
  auto after = call(client, verb::get, "/api/devices");
  EXPECT_EQ(after, before);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0]["name"], "Stage left");
  EXPECT_EQ(after[0]["switcherInput"], "2");
  const json ndi = parseJson(
      R"json({"descriptor": {"name": "STUDIO (CAM 1)", "webControl": null, "metadata": null}, "crop": null,
              "highBandwidth": true})json");
  EXPECT_EQ(after[0]["components"]["ndiInput"], ndi);
  EXPECT_EQ(after[0]["components"]["sonyCGIController"],
            parseJson(R"({"host": "10.0.0.7", "home": null, "user": "admin", "pass": null})"));
  EXPECT_EQ(after[0]["components"]["recorder"], parseJson(R"({"fileName": "out.avi"})"));
  EXPECT_EQ(after[1]["components"]["audioInput"], parseJson(R"({"descriptor": null, "channel": 0})"));
  EXPECT_TRUE(after[1]["components"]["audioAnalyzer"].is_null());
}

TEST_F(DeviceResourceAppTest, ConcurrentChangesOfOneDeviceNeitherWaitOnEachOtherForLongNorFail) {
  app::Application server(configuration());
  server.start();
  http::testing::TestClient setup(server.httpPort());
  auto id = call(setup, verb::post, "/api/devices/add")["id"].get<std::int64_t>();
  const auto device = "/api/devices/" + std::to_string(id);

  // Renames (lock, then the store's own transaction), component changes (lock and one transaction) and device
  // removals (every device's lock and one transaction) on the same device at once.
  auto run = [&](const std::function<void(http::testing::TestClient&, int)>& step) {
    return std::async(std::launch::async, [&, step] {
      http::testing::TestClient client(server.httpPort());
      for (int i = 0; i < 15; ++i) step(client, i);
    });
  };
  auto renames = run([&](http::testing::TestClient& client, int i) {
    call(client, verb::put, device, R"({"name": "Cam )" + std::to_string(i) + R"("})");
  });
  auto components = run([&](http::testing::TestClient& client, int) {
    call(client, verb::post, device + "/add", R"(["RECORDER"])");
    call(client, verb::delete_, device + "/RECORDER");
  });
  auto removals = run([&](http::testing::TestClient& client, int) {
    auto other = call(client, verb::post, "/api/devices/add")["id"].get<std::int64_t>();
    call(client, verb::delete_, "/api/devices/" + std::to_string(other));
  });
  for (auto* work : {&renames, &components, &removals}) {
    ASSERT_EQ(work->wait_for(std::chrono::seconds(20)), std::future_status::ready);
    work->get();
  }
  auto devices = call(setup, verb::get, "/api/devices");
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0]["name"], "Cam 14");
  EXPECT_TRUE(devices[0]["components"]["recorder"].is_null());
}

TEST_F(DeviceResourceAppTest, CreatingDeletingAndRenamingRaceWithoutAnyRequestWaitingLong) {
  app::Application server(configuration());
  server.start();
  // One client creates and deletes devices while the other creates and renames them: a removal reaches every
  // device, including those created while it waits for the locks.
  std::atomic<bool> running = true;
  auto race = [&](bool renames) {
    return std::async(std::launch::async, [&, renames] {
      http::testing::TestClient client(server.httpPort());
      std::chrono::steady_clock::duration slowest{};
      int failures = 0;
      auto timed = [&](verb method, const std::string& target, const std::string& body) {
        auto started = std::chrono::steady_clock::now();
        auto response = client.request(method, target, body, {{"Content-Type", "application/json"}});
        slowest = std::max(slowest, std::chrono::steady_clock::now() - started);
        if (response.result_int() != 200) ++failures;
        return response.body().empty() ? json() : parseJson(response.body());
      };
      for (int i = 0; running; ++i) {
        auto id = std::to_string(timed(verb::post, "/api/devices/add", "")["id"].get<std::int64_t>());
        if (renames) {
          timed(verb::put, "/api/devices/" + id, R"({"name": "Cam )" + std::to_string(i) + R"("})");
        } else {
          timed(verb::delete_, "/api/devices/" + id, "");
        }
      }
      return std::pair(slowest, failures);
    });
  };
  auto deleting = race(false);
  auto renaming = race(true);
  std::this_thread::sleep_for(std::chrono::seconds(10));
  running = false;
  for (auto* client : {&deleting, &renaming}) {
    ASSERT_EQ(client->wait_for(std::chrono::seconds(40)), std::future_status::ready);
    auto [slowest, failures] = client->get();
    // A request parked behind a lock it never gets would wait for the whole race; a busy machine alone stays
    // well under this.
    EXPECT_LT(slowest, std::chrono::seconds(5));
    EXPECT_EQ(failures, 0);
  }
}

TEST_F(DeviceResourceAppTest, ANewDeviceHasNoSwitcherInputInOneFormBeforeAndAfterARestart) {
  std::string target;
  {
    app::Application server(configuration());
    server.start();
    http::testing::TestClient client(server.httpPort());
    target = "/api/devices/" + std::to_string(call(client, verb::post, "/api/devices/add")["id"].get<std::int64_t>());
    EXPECT_EQ(call(client, verb::get, target)["switcherInput"], "");
    EXPECT_EQ(call(client, verb::get, "/api/projects/active")["devices"][0]["switcherInput"], "");
    server.stop();
  }
  app::Application server(configuration());
  server.start();
  http::testing::TestClient client(server.httpPort());
  EXPECT_EQ(call(client, verb::get, target)["switcherInput"], "");
  EXPECT_EQ(call(client, verb::get, "/api/devices")[0]["switcherInput"], "");
  EXPECT_EQ(call(client, verb::get, "/api/projects/active")["devices"][0]["switcherInput"], "");
}

TEST_F(DeviceResourceAppTest, HostileBodiesAnswer400WithoutTheirBytesAndTheServerKeepsAnswering) {
  app::Application server(configuration());
  server.start();
  http::testing::TestClient client(server.httpPort());
  auto id = call(client, verb::post, "/api/devices/add")["id"].get<std::int64_t>();
  std::string wide = "{";
  for (int i = 0; i < 100000; ++i) wide += (i > 0 ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
  wide += "}";
  struct Case {
    std::string target;
    std::string body;
  };
  for (const auto& c : {
           Case{"/api/devices/" + std::to_string(id), std::string(100000, '[') + std::string(100000, ']')},
           Case{"/api/devices/4711", std::string(100000, '[')},
           Case{"/api/devices/" + std::to_string(id), wide},
           Case{"/api/devices/" + std::to_string(id), R"({"name":1e400})"},
           Case{"/api/devices/" + std::to_string(id), R"({"patch":{"mjpegInput":{"password":"Hunter2-LEAK"x}}})"},
       }) {
    auto response = client.request(verb::put, c.target, c.body, {{"Content-Type", "application/json"}});
    EXPECT_EQ(response.result_int(), 400u) << c.body.substr(0, 40);
    EXPECT_EQ(response.body().find("Hunter2"), std::string::npos) << response.body();
    EXPECT_EQ(response.body().find("1e400"), std::string::npos) << response.body();
  }
  EXPECT_EQ(client.get("/api/system/version").result_int(), 200u);
  EXPECT_EQ(call(client, verb::get, "/api/devices/" + std::to_string(id))["name"], "New Device");
}

TEST_F(DeviceResourceAppTest, RoundsOfCreatingAndDeletingDevicesGiveTheirMemoryBack) {
  app::Application server(configuration());
  server.start();
  http::testing::TestClient client(server.httpPort());
  auto heapInUse = [] {
    malloc_trim(0);
    return mallinfo2().uordblks;
  };
  auto round = [&] {
    std::vector<std::string> ids;
    for (int i = 0; i < 100; ++i) {
      ids.push_back(std::to_string(call(client, verb::post, "/api/devices/add")["id"].get<std::int64_t>()));
      call(client, verb::post, "/api/devices/" + ids.back() + "/add", R"(["INPUT_DUMMY"])");
    }
    for (const auto& id : ids) call(client, verb::delete_, "/api/devices/" + id);
  };
  round();
  round();
  auto settled = heapInUse();
  for (int i = 0; i < 6; ++i) round();
  auto after = heapInUse();
  // A leak of even one small block per device shows as tens of kilobytes over 600 devices.
  EXPECT_LT(after, settled + 256 * 1024) << settled << " bytes in use after two rounds, " << after << " after eight";
}

}  // namespace
}  // namespace tavo::rest
