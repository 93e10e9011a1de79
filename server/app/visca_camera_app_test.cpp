/*
 * Runs the whole server against fake cameras on loopback addresses and checks through the REST API
 * how VISCA controllers connect, lose and regain their camera, refuse bad settings and handle
 * focus. The tests that connect a camera add a device, patch the host into its settings and then
 * enable the component, in that order. After that they poll the device's feedback or its
 * controller resource, because connecting goes on in the background. The server and the fakes
 * share one VISCA port, so the cameras of a test differ by address alone.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "app/application.h"
#include "http/test_server.h"
#include "input/testing/captured_log.h"
#include "ptz/visca/client/testing/loopback_block.h"
#include "rest/testing/rest_answers.h"
#include "testing/eventually.h"
#include "testing/fake_obsbot_camera.h"
#include "testing/fake_visca_camera.h"

namespace tavo::app {
namespace {

using namespace std::chrono_literals;
using http::testing::bhttp::verb;
using json = nlohmann::ordered_json;
using tavo::testing::FakeViscaCamera;

// A server whose VISCA socket has its own loopback block (.1) and a port of its own, and a fake Sony BRC-X400 on
// .2 at that port.
class ViscaCameraAppTest : public ::testing::Test {
 protected:
  // Both bounds are included and lie below 65536, so the cast loses nothing. The number is drawn
  // as an int and narrowed afterwards.
  static std::uint16_t randomPort() {
    std::random_device random;
    return static_cast<std::uint16_t>(std::uniform_int_distribution<int>(20000, 60000)(random));
  }
  // Keeps the shared loopback settings and replaces the two VISCA entries. port_ also goes to the
  // fakes, since the server reaches its cameras on visca.port.
  core::Configuration configuration() {
    auto entries = rest::testing::loopbackServerConfiguration(dir_.path()).entries();
    entries["visca.bind-address"] = block_.host(1);
    entries["visca.port"] = std::to_string(port_);
    return core::Configuration::fromEntries(entries);
  }
  // Can be called again after the earlier fake was closed: the new one takes the same address and
  // port, like a camera that is switched on again.
  std::unique_ptr<FakeViscaCamera> camera() {
    return std::make_unique<FakeViscaCamera>(
        FakeViscaCamera::Options{.address = block_.host(2), .port = port_, .vendorId = 0x0001, .modelId = 0x051C});
  }
  // A wrong status is recorded as a failure but does not stop the test. An empty body, as with a
  // 204, gives a null value instead of a parse error; other text that is not JSON throws.
  static json call(http::testing::TestClient& client, verb method, const std::string& target, std::string body = "",
                   int status = 200) {
    auto response = client.request(method, target, std::move(body), {{"Content-Type", "application/json"}});
    EXPECT_EQ(static_cast<int>(response.result_int()), status) << target << ": " << response.body();
    return response.body().empty() ? json() : json::parse(response.body());
  }
  // A new device with a Sony VISCA controller; its id.
  static std::string addSonyViscaDevice(http::testing::TestClient& client) {
    auto id = std::to_string(call(client, verb::post, "/api/devices/add")["id"].get<std::int64_t>());
    call(client, verb::post, "/api/devices/" + id + "/add", R"(["CONTROLLER_SONY_VISCA"])");
    return id;
  }
  // Whether the device's controller is connected; until the enabled component has made its controller, the
  // resource answers that there is none.
  static bool connected(http::testing::TestClient& client, const std::string& id) {
    // Asks the client directly, not through call(), which would record a test failure for each
    // answer other than 200 while the caller is still polling.
    auto response = client.request(verb::get, "/api/devices/" + id + "/controller", "", {});
    if (response.result_int() != 200) return false;
    // With exceptions off, a malformed body gives a discarded value, which is no object and so
    // counts as not connected.
    auto state = json::parse(response.body(), nullptr, false);
    return state.is_object() && state.value("connectionState", "") == "CONNECTED";
  }

  // host(1) is the server's own VISCA address; host(2) and host(3) are for the fakes.
  ptz::visca::testing::LoopbackBlock block_;
  std::uint16_t port_ = randomPort();
  http::testing::TempDir dir_;
};

// Follows one component through connecting, loss and return, with a debug exchange while it is
// connected.
TEST_F(ViscaCameraAppTest, ASonyViscaComponentFollowsItsCameraAndTheDebugExchangeReachesIt) {
  auto fake = camera();
  Application server(configuration());
  server.start();
  http::testing::TestClient client(server.httpPort());
  auto id = addSonyViscaDevice(client);
  // The quotes beside the raw strings' ends belong to the JSON. The pieces join to {"name":
  // "Camera", "patch": {"sonyViscaController": {"host": "<address>"}}}.
  call(client, verb::put, "/api/devices/" + id,
       R"({"name": "Camera", "patch": {"sonyViscaController": {"host": ")" + block_.host(2) + R"("}}})");
  call(client, verb::post, "/api/devices/" + id + "/CONTROLLER_SONY_VISCA/enable", "", 204);
  // Each call fetches the device anew. A member not there yet reads as null, so polling goes on
  // instead of failing. The lambda returns a copy; a reference would point into the answer, which
  // is gone by then.
  auto feedback = [&] { return call(client, verb::get, "/api/devices/" + id)["feedback"]["CONTROLLER_SONY_VISCA"]; };
  // Generous limits: each is only reached when something is wrong.
  EXPECT_TRUE(tavo::testing::eventually([&] { return feedback()["state"] == "RUNNING"; }, 30s)) << feedback();

  auto exchange = call(client, verb::post, "/api/debug/visca/exchange",
                       R"({"host": ")" + block_.host(2) + R"(", "port": )" + std::to_string(port_) +
                           R"(, "payloadHex": "81 09 00 02 FF", "resetSequenceBeforeSend": false})");
  // Asserted, not just expected, because the next check indexes the first step.
  ASSERT_EQ(exchange["steps"].size(), 1u);
  EXPECT_EQ(exchange["steps"][0]["receivedPackets"][0]["decoded"]["command"]["name"], "System Info Reply");
  // The blank host is what gets reported, although the body lacks a payload too.
  auto refused = client.request(verb::post, "/api/debug/visca/exchange", R"({"host": " "})",
                                {{"Content-Type", "application/json"}});
  EXPECT_EQ(refused.result_int(), 400u);
  EXPECT_EQ(refused.body(), "Host must not be blank");

  // The camera vanishes after it had been connected, hence "Connection lost" and not the message
  // for a camera that never answered.
  fake->close();
  EXPECT_TRUE(tavo::testing::eventually([&] { return feedback()["state"] == "ERROR"; }, 30s)) << feedback();
  EXPECT_EQ(feedback()["message"], "Connection lost");
  // Nothing is enabled again through the API, so reaching RUNNING shows that the controller
  // reconnects by itself.
  fake = camera();
  EXPECT_TRUE(tavo::testing::eventually([&] { return feedback()["state"] == "RUNNING"; }, 30s)) << feedback();
  server.stop();
}

// A VISCA host is a name or an address and nothing else: every VISCA camera sits on visca.port, so an IPv6
// address needs no brackets and a port, even an empty one, is refused as such.
TEST_F(ViscaCameraAppTest, AViscaHostIsANameOrAnAddressWithoutAPort) {
  Application server(configuration());
  server.start();
  http::testing::TestClient client(server.httpPort());
  auto id = addSonyViscaDevice(client);
  const std::string port =
      "sonyViscaController.host must not carry a port: every VISCA camera is reached on the port set by visca.port";
  const std::string malformed = "sonyViscaController.host must be a host name or an IP address";
  struct Case {
    std::string host;
    std::string refusal;  // none: stored
  };
  const Case cases[] = {
      {"::1", ""},
      {"[::1]", ""},
      {"camera-1.studio", ""},
      {block_.host(2), ""},
      {block_.host(2) + ":", port},
      {block_.host(2) + ":52381", port},
      {"[::1]:52381", port},
      {"camera-1.studio:", port},
      {"cam era", malformed},
      {"10.0.0.300", malformed},
      {"[::1", malformed},
      {"::1:52381:x", malformed},
      // A host with more than one ":" is an address, well formed or not, and a URL is no host: neither carries
      // a port.
      {"fe80::1%lo", ""},
      {"fe80::zz", malformed},
      {"http://127.0.0.1", malformed},
      {"http://127.0.0.1:52381", malformed},
      // The address of every address is where a socket binds, not where a camera is.
      {"0.0.0.0",
       "sonyViscaController.host 0.0.0.0 is no camera's address: it stands for every address of this server"},
      {"::", "sonyViscaController.host :: is no camera's address: it stands for every address of this server"},
  };
  // The cases share one device and run in order, so a refused host meets the settings left by the
  // last accepted one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    // nlohmann turns braced pairs that start with a string into objects, so "::1" is sent as
    // {"patch": {"sonyViscaController": {"host": "::1"}}}.
    auto answer = client.request(verb::put, "/api/devices/" + id,
                                 json({{"patch", {{"sonyViscaController", {{"host", c.host}}}}}}).dump(),
                                 {{"Content-Type", "application/json"}});
    if (c.refusal.empty()) {
      EXPECT_EQ(answer.result_int(), 200u) << answer.body();
      // The host is read back exactly as it was sent: "[::1]" keeps its brackets.
      EXPECT_EQ(call(client, verb::get, "/api/devices/" + id)["components"]["sonyViscaController"]["host"], c.host);
    } else {
      EXPECT_EQ(answer.result_int(), 400u);
      EXPECT_EQ(answer.body(), c.refusal);
    }
  }
  server.stop();
}

// A controller's home is where return home sends the camera: one no camera can take is refused as every position
// is, naming the member, and the stored settings stay as they were.
TEST_F(ViscaCameraAppTest, AnImpossibleHomeIsRefusedNamingTheMember) {
  Application server(configuration());
  server.start();
  http::testing::TestClient client(server.httpPort());
  auto id = addSonyViscaDevice(client);
  // In the first case pan, tilt and fov are all impossible, yet the refusal names pan alone. Its
  // number comes back as 1.0E308, not in the C++ spelling.
  const std::pair<json, std::string> cases[] = {
      {{{"pan", 1e308}, {"tilt", -1e308}, {"fov", -1}}, "sonyViscaController.home.pan 1.0E308 is beyond a full turn"},
      {{{"pan", 100}, {"tilt", 0}, {"fov", 1}}, "sonyViscaController.home.pan 100.0 is beyond a full turn"},
      {{{"pan", 0.1}, {"tilt", 0}, {"fov", 0}}, "sonyViscaController.home.fov 0.0 is not above 0"},
      // Read as 0, 0, 0.
      {json::object(), "sonyViscaController.home.fov 0.0 is not above 0"},
  };
  for (const auto& [home, refusal] : cases) {
    SCOPED_TRACE(home.dump());
    // The patch also carries a valid host, so the home is what causes the refusal.
    auto answer =
        client.request(verb::put, "/api/devices/" + id,
                       json({{"patch", {{"sonyViscaController", {{"host", block_.host(2)}, {"home", home}}}}}}).dump(),
                       {{"Content-Type", "application/json"}});
    EXPECT_EQ(answer.result_int(), 400u);
    EXPECT_EQ(answer.body(), refusal);
    // Holds for a null member and for an absent one, which operator[] also reads as null.
    EXPECT_TRUE(call(client, verb::get, "/api/devices/" + id)["components"]["sonyViscaController"]["home"].is_null());
  }
  // The counterpart to the refusals: pan 0.1, tilt 0 and fov 1 are accepted. The third case above
  // differs from it in fov alone, 0 instead of 1.
  call(client, verb::put, "/api/devices/" + id,
       json({{"patch", {{"sonyViscaController", {{"home", {{"pan", 0.1}, {"tilt", 0}, {"fov", 1}}}}}}}}).dump());
  EXPECT_EQ(call(client, verb::get, "/api/devices/" + id)["components"]["sonyViscaController"]["home"]["pan"], 0.1);
  server.stop();
}

// A camera that never answered was never lost: it says it does not answer, its failing reconnects are logged once
// however often they repeat, and the host takes no port, since every VISCA camera sits on visca.port.
TEST_F(ViscaCameraAppTest, ASilentSonyViscaSaysItDoesNotAnswerAndLogsItsRetriesOnce) {
  auto fake = camera();
  // Set before the server starts, so the camera has not answered even once when the controller
  // first tries.
  fake->setScript({.silent = true});
  // Created before the server, so that lines from its start are captured too.
  input::testing::CapturedLog log;
  Application server(configuration());
  server.start();
  http::testing::TestClient client(server.httpPort());
  auto id = addSonyViscaDevice(client);
  auto refused = client.request(verb::put, "/api/devices/" + id,
                                R"({"patch": {"sonyViscaController": {"host": ")" + block_.host(2) + R"(:5999"}}})",
                                {{"Content-Type", "application/json"}});
  EXPECT_EQ(refused.result_int(), 400u);
  EXPECT_EQ(refused.body(),
            "sonyViscaController.host must not carry a port: every VISCA camera is reached on the port set by "
            "visca.port");
  call(client, verb::put, "/api/devices/" + id,
       R"({"name": "Camera", "patch": {"sonyViscaController": {"host": ")" + block_.host(2) + R"("}}})");
  call(client, verb::post, "/api/devices/" + id + "/CONTROLLER_SONY_VISCA/enable", "", 204);
  auto feedback = [&] { return call(client, verb::get, "/api/devices/" + id)["feedback"]["CONTROLLER_SONY_VISCA"]; };

  // Judged by attempts, not by time: each begins with a reset, which the silent camera still receives.
  auto attempts = [&] {
    // The local copy gives begin() and end() the same container while the fake goes on receiving.
    auto all = fake->received();
    return std::count_if(all.begin(), all.end(), [](const auto& datagram) {
      // The size is tested first, so a datagram of one byte is never indexed past its end. One
      // that begins 02 00 counts, one that begins 01 00 does not.
      return datagram.size() >= 2 && datagram[0] == 0x02 && datagram[1] == 0x00;
    });
  };
  // A third reset means that two attempts are already over, so the error and its log lines can be
  // judged.
  ASSERT_TRUE(tavo::testing::eventually([&] { return attempts() >= 3; }, 60s)) << attempts();
  EXPECT_EQ(feedback()["state"], "ERROR");
  EXPECT_EQ(feedback()["message"], "Camera is not responding");
  // Kept as a baseline rather than a fixed number; after two more attempts the count has to be the
  // same.
  auto timeOuts = log.matching("timed out").size();
  ASSERT_TRUE(tavo::testing::eventually([&] { return attempts() >= 5; }, 60s)) << attempts();
  EXPECT_EQ(log.matching("timed out").size(), timeOuts) << "later attempts add no time-out lines";
  EXPECT_EQ(log.matching("Trying to reconnect VISCA controller").size(), 1u);
  auto failures = log.matching("VISCA reconnect attempt failed for ");
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("VISCA reconnect attempt failed for /" + block_.host(2) + ": Camera is not responding"),
            std::string::npos)
      << failures[0];

  // The default script answers again, which ends the run of failures without any call to the API.
  fake->setScript({});
  EXPECT_TRUE(tavo::testing::eventually([&] { return feedback()["state"] == "RUNNING"; }, 30s)) << feedback();
  failures = log.matching("VISCA reconnect attempt failed for ");
  // The first line is from the first failed reconnect. The second appears once the camera is back
  // and sums up the repeats that were not logged.
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_NE(failures[1].find("times in a row, now over)"), std::string::npos) << failures[1];
  server.stop();
}

// The fake is built here and not by camera(), because this component needs other vendor and model
// ids. The model name expected at the end follows from them.
TEST_F(ViscaCameraAppTest, AZCamComponentShowsItsConnectedModelAtTheControllerResource) {
  auto fake = std::make_unique<FakeViscaCamera>(
      FakeViscaCamera::Options{.address = block_.host(2), .port = port_, .vendorId = 0x0809, .modelId = 0xF57A});
  Application server(configuration());
  server.start();
  http::testing::TestClient client(server.httpPort());
  auto id = std::to_string(call(client, verb::post, "/api/devices/add")["id"].get<std::int64_t>());
  call(client, verb::post, "/api/devices/" + id + "/add", R"(["CONTROLLER_Z_CAM_VISCA"])");
  call(client, verb::put, "/api/devices/" + id,
       R"({"name": "Camera", "patch": {"zCamViscaController": {"host": ")" + block_.host(2) + R"("}}})");
  call(client, verb::post, "/api/devices/" + id + "/CONTROLLER_Z_CAM_VISCA/enable", "", 204);
  // Asserted, because until then the controller resource may have no controller to show and the
  // next call would fail on its status.
  ASSERT_TRUE(tavo::testing::eventually([&] { return connected(client, id); }, 30s));
  EXPECT_EQ(call(client, verb::get, "/api/devices/" + id + "/controller")["model"], "Z CAM P2-R1");
  server.stop();
}

// The OBSBOT's HTTP interface sits on port 80 of the camera's address, which only root may bind.
TEST_F(ViscaCameraAppTest, TheFocusOfAnObsbotIsReadAndSetThroughItsQueue) {
  // Checked before anything is bound, so without the right the test is skipped, not failed.
  if (::geteuid() != 0) GTEST_SKIP() << "binding port 80 needs root";
  // Two fakes at one address play the OBSBOT: this one speaks VISCA on port_, the next serves
  // HTTP. The Z CAM on host(3) is there for the refusal at the end.
  auto visca = std::make_unique<FakeViscaCamera>(
      FakeViscaCamera::Options{.address = block_.host(2), .port = port_, .vendorId = 0x0001, .modelId = 0x0001});
  tavo::testing::FakeObsbotCamera http(block_.host(2), 80);
  auto zcam = std::make_unique<FakeViscaCamera>(
      FakeViscaCamera::Options{.address = block_.host(3), .port = port_, .vendorId = 0x0809, .modelId = 0xF57A});
  Application server(configuration());
  server.start();
  http::testing::TestClient client(server.httpPort());
  // `kind` names the component in the paths, `key` its settings in the patch. The wait uses EXPECT
  // because ASSERT needs a function that returns void, and this one returns the id.
  auto addCamera = [&](const std::string& kind, const std::string& key, const std::string& host) {
    auto id = std::to_string(call(client, verb::post, "/api/devices/add")["id"].get<std::int64_t>());
    call(client, verb::post, "/api/devices/" + id + "/add", "[\"" + kind + "\"]");
    call(client, verb::put, "/api/devices/" + id,
         R"({"name": "Camera", "patch": {")" + key + R"(": {"host": ")" + host + R"("}}})");
    call(client, verb::post, "/api/devices/" + id + "/" + kind + "/enable", "", 204);
    EXPECT_TRUE(tavo::testing::eventually([&] { return connected(client, id); }, 30s));
    return id;
  };
  auto id = addCamera("CONTROLLER_OBSBOT_VISCA", "obsbotViscaController", block_.host(2));
  auto focus = "/api/devices/" + id + "/controller/focus";
  // For two seconds after a read the controller also polls the focus on its own: only the writes are compared.
  auto writes = [&] {
    std::vector<std::string> lines;
    for (auto& line : http.lines()) {
      if (!line.starts_with("GET ")) lines.push_back(std::move(line));
    }
    return lines;
  };

  // Compared as text, so the order of the members counts too; ordered_json keeps the order of the
  // answer.
  EXPECT_EQ(call(client, verb::get, focus).dump(), R"({"type":"CONTINUOUS_AUTO","x":0.5,"y":0.5,"trackMode":"FACE"})");

  // Forgets the earlier requests, so that writes() returns those of the next call alone.
  http.clearRequests();
  call(client, verb::put, focus, R"({"type":"MANUAL","position":0.25})", 204);
  // Manual mode is set before the motor moves, and the position is scaled by 100: 0.25 is sent as
  // 25.
  EXPECT_EQ(writes(), (std::vector<std::string>{R"(PUT /camera/sdk/image/af/mode {"mode":"mf"})",
                                                R"(PUT /camera/sdk/image/af/motorposition {"position":25})"}));
  auto state = call(client, verb::get, "/api/devices/" + id + "/controller");
  EXPECT_EQ(state["focus"].dump(), R"({"type":"MANUAL","position":0.25})");
  EXPECT_LT(state["focusUpdateAgeMillis"].get<std::int64_t>(), 5000);

  http.clearRequests();
  // x lies outside the picture on purpose: 1.5 reaches the camera as 0.99, while 0.5 passes
  // unchanged. The focus mode is written last, after the window and the track mode.
  call(client, verb::put, focus, R"({"type":"STATIC_AUTO","x":1.5,"y":0.5})", 204);
  auto lines = writes();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], R"(PUT /camera/sdk/image/af/windowcenter {"x":0.99,"y":0.5})");
  EXPECT_EQ(lines[1], R"(PUT /camera/sdk/image/af/trackmode {"mode":"global"})");
  EXPECT_EQ(lines[2], R"(PUT /camera/sdk/image/af/mode {"mode":"afs"})");

  // Two at once reach the camera one after the other, each whole.
  http.clearRequests();
  // The second thread has a client of its own, so the two requests can be under way together.
  std::thread other([&] {
    http::testing::TestClient second(server.httpPort());
    call(second, verb::put, focus, R"({"type":"MANUAL","position":0.75})", 204);
  });
  call(client, verb::put, focus, R"({"type":"MANUAL","position":0.5})", 204);
  // Both calls have been answered after this, so the list of writes is complete when it is read.
  other.join();
  lines = writes();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], R"(PUT /camera/sdk/image/af/mode {"mode":"mf"})");
  EXPECT_EQ(lines[2], R"(PUT /camera/sdk/image/af/mode {"mode":"mf"})");

  // The body is empty and the device id was not created here; the missing focus state is what gets
  // reported.
  auto refused = client.request(verb::put, "/api/devices/987654/controller/focus", "", {});
  EXPECT_EQ(refused.result_int(), 400u);
  EXPECT_EQ(refused.body(), "Focus state is required");
  auto other_id = addCamera("CONTROLLER_Z_CAM_VISCA", "zCamViscaController", block_.host(3));
  // This camera is connected, so the refusal is about what its controller can do, not about a
  // missing controller.
  auto notObsbot = client.request(verb::get, "/api/devices/" + other_id + "/controller/focus", "", {});
  EXPECT_EQ(notObsbot.result_int(), 400u);
  EXPECT_EQ(notObsbot.body(), "PTZ controller does not support focus state control");
  server.stop();
}

}  // namespace
}  // namespace tavo::app
