/*
 * Sends real HTTP requests on loopback to the switcher routes and compares status, body, usage
 * events and what the project stored. The fixture runs the real service and resource on top of
 * fakes for the project, the analytics and the cut block. A test that needs another kind of mixer
 * registers it in the factory first and then has the service create it, through init() or a config
 * request. A second fixture with eight workers covers requests that overlap.
 */
#include "rest/switcher/switcher_resource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <thread>

#include "analytics/testing/recording_usage_analytics.h"
#include "devices/device.h"
#include "devices/testing/device_test_bench.h"
#include "devices/testing/log_capture.h"
#include "http/test_server.h"
#include "rest/testing/rest_answers.h"
#include "runtime/virtual_time_scheduler.h"
#include "switcher/core/registered_switcher_factory.h"
#include "switcher/placeholder/unavailable_switcher.h"
#include "switcher/roland/roland_v160_switcher.h"
#include "switcher/rosstalk/rosstalk_switcher.h"
#include "switcher/simulator/simulator_switcher.h"
#include "switcher/switcher_errors.h"
#include "switcher/testing/refusing_switcher.h"
#include "switcher/testing/switcher_test_support.h"
#include "switcher/vmix/vmix_switcher.h"
#include "testing/eventually.h"
#include "testing/fake_roland_switcher.h"
#include "testing/fake_vmix_switcher.h"

namespace tavo::rest {
namespace {

using http::testing::bhttp::verb;
using testing::Answer;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Stands in for the preset check, so that a test can block a cut without a preset or a moving
// camera.
class SwitchableCutBlock final : public CutBlockLookup {
 public:
  bool blocking = false;
  bool blocksCut(const devices::Device&) override { return blocking; }
};

// A connect that fails with a chosen kind of error, to see how the resource names it.
class FailingSwitcher final : public switcher::UnavailableSwitcher {
 public:
  FailingSwitcher(runtime::ScheduledExecutor& executor, std::exception_ptr error)
      : UnavailableSwitcher(executor, false, switcher::SwitcherDriver::ROSS_TALK), error_(std::move(error)) {}
  // Rethrows with the original type, by which the resource's handlers choose the answer; one class
  // therefore serves all kinds of failure.
  void connect() override { std::rethrow_exception(error_); }

 private:
  std::exception_ptr error_;
};

// A connect that holds until the test lets it go, as a mixer's that takes seconds.
class SlowConnectSwitcher final : public switcher::UnavailableSwitcher {
 public:
  SlowConnectSwitcher(runtime::ScheduledExecutor& executor, std::shared_future<void> released,
                      std::atomic<bool>& connecting)
      : UnavailableSwitcher(executor, false, switcher::SwitcherDriver::ROSS_TALK),
        released_(std::move(released)),
        connecting_(connecting) {}
  void connect() override {
    // Raised before the wait, so a test that sees it knows the connect has begun and will not end
    // by itself.
    connecting_ = true;
    released_.wait();
  }

 private:
  // Once released, wait() returns at once, so a later connect is not held up.
  std::shared_future<void> released_;
  // Belongs to the test and must outlive each connect() call.
  std::atomic<bool>& connecting_;
};

// The switcher resource over the real switcher service with the simulator and the placeholders, served on
// loopback.
class SwitcherResourceTest : public http::testing::ServerTest {
 protected:
  // The server starts last, when drivers and routes are in place, and the client needs it running.
  // The resource is created with make_shared because registerRoutes() takes a shared pointer to
  // it.
  void SetUp() override {
    switcher::registerSimulatorSwitcher(factory_);
    switcher::registerUnavailableSwitchers(factory_);
    resource_ = std::make_shared<SwitcherResource>(service_, events_, project_, bench_.registry, blocks_);
    resource_->registerRoutes(api_);
    client_.emplace(start());
  }
  Answer call(verb method, const std::string& target, std::string body = "") {
    return testing::call(*client_, method, target, std::move(body));
  }
  // Changes how the next ROSS_TALK switcher is made, not one that already exists, so
  // service_.init() has to follow. The error is captured by value because the factory keeps the
  // function after this call returns.
  void failConnectWith(std::exception_ptr error) {
    factory_.registerDriver(switcher::SwitcherDriver::ROSS_TALK, [error](const switcher::SwitcherContext& context) {
      return std::make_shared<FailingSwitcher>(context.executor, error);
    });
  }

  // Members are built from top to bottom and the later ones refer to the earlier ones: the factory
  // to the scheduler and io_, the service to the factory, gui_ and project_. Keep this order.
  runtime::VirtualTimeScheduler scheduler_;
  switcher::SwitcherIo io_;
  switcher::RegisteredSwitcherFactory factory_{
      {.executor = scheduler_, .io = io_, .devMode = true, .runtimeFolder = "/"}};
  live::testing::RecordingGUIUpdateService gui_;
  switcher::testing::FakeSwitcherProjectStore project_;
  switcher::ActiveSwitcherService service_{{factory_, gui_, project_}};
  devices::testing::DeviceTestBench bench_;
  SwitchableCutBlock blocks_;
  analytics::testing::RecordingUsageAnalytics events_;
  RestApi api_{router(), "/api"};
  std::shared_ptr<SwitcherResource> resource_;
  // Empty until SetUp(), as it can only be made once the server runs.
  std::optional<http::testing::TestClient> client_;
};

TEST_F(SwitcherResourceTest, WithoutSwitcherReadsAnswerTheEmptyStateAndCommandsAreRefused) {
  auto state = call(verb::get, "/api/switcher");
  EXPECT_EQ(state.status, 200);
  EXPECT_EQ(state.body, R"({"programs":[],"preview":[],"availableInputs":[],"availableOverlays":[],"connectionStatus":)"
                        R"("DISCONNECTED","type":"ATEM","recordingState":"UNKNOWN","streamingState":"UNKNOWN",)"
                        R"("isAnOverlayActive":false})");
  struct Case {
    verb method;
    const char* path;
    int status;
    const char* body;
  };
  // Without a switcher, the two reads that need one answer 404 and the commands 400. Disconnect is
  // the exception: there is nothing to undo, so it succeeds.
  const Case cases[] = {
      {verb::get, "/api/switcher/config", 404, "No switcher initialized"},
      {verb::get, "/api/switcher/info", 404, "No switcher initialized"},
      {verb::post, "/api/switcher/program/1", 400, "No switcher initialized"},
      {verb::post, "/api/switcher/preview/1", 400, "No switcher initialized"},
      {verb::post, "/api/switcher/recording?record=true", 400, "Switcher not available"},
      {verb::post, "/api/switcher/streaming", 400, "Switcher not available"},
      {verb::post, "/api/switcher/transition", 400, "Switcher not available"},
      {verb::post, "/api/switcher/disconnect", 204, ""},
      {verb::post, "/api/switcher/connect", 400, "No switcher initialized"},
  };
  for (const auto& [method, path, status, body] : cases) {
    auto answer = call(method, path);
    EXPECT_EQ(answer.status, status) << path;
    // An empty expected body means that the body is not compared.
    if (*body) {
      EXPECT_EQ(answer.body, body) << path;
    }
  }
  // Only the disconnect is recorded; the refused commands threw before reaching their event.
  EXPECT_EQ(events_.take(), std::vector<std::string>{"switcher_disconnected {}"});
}

TEST_F(SwitcherResourceTest, ARecordingOrStreamingFlagThatIsNoBooleanIsRefused) {
  ASSERT_EQ(call(verb::post, "/api/switcher/config", R"({"driver":"sim"})").status, 200);
  ASSERT_EQ(call(verb::post, "/api/switcher/connect").body, R"("CONNECTED")");
  // Recording has to run first, so that a refused flag which stopped it would be noticed below.
  ASSERT_EQ(call(verb::post, "/api/switcher/recording?record=true").status, 204);
  struct Case {
    const char* path;
    const char* body;
  };
  // Even yes and 1 are not accepted as booleans, and the message quotes the text that was sent.
  const Case cases[] = {
      {"/api/switcher/recording?record=maybe", R"(Query parameter record is not a boolean: "maybe")"},
      {"/api/switcher/recording?record=yes", R"(Query parameter record is not a boolean: "yes")"},
      {"/api/switcher/streaming?stream=1", R"(Query parameter stream is not a boolean: "1")"},
  };
  for (const auto& [path, body] : cases) {
    auto answer = call(verb::post, path);
    EXPECT_EQ(answer.status, 400) << path;
    EXPECT_EQ(answer.body, body) << path;
  }
  // Still running, so none of the refused requests reached the driver.
  EXPECT_EQ(call(verb::get, "/api/switcher").parsed()["recordingState"], "RECORDING");
  // Without the flag recording stops, as it always has.
  EXPECT_EQ(call(verb::post, "/api/switcher/recording").status, 204);
  EXPECT_EQ(call(verb::get, "/api/switcher").parsed()["recordingState"], "IDLE");
}

TEST_F(SwitcherResourceTest, ConfigurationBodiesAreCheckedBeforeAnythingChanges) {
  struct Case {
    const char* body;
    const char* message;
  };
  // The rows follow the order of the checks: no body, no driver, unknown driver. A bare string is
  // valid JSON but no object, so it counts as having no driver; the number 5 is turned into text
  // and fails as an unknown name.
  const Case cases[] = {
      {"null", "Switcher config body is required"},
      {"", "Switcher config body is required"},
      {"{}", "Switcher driver is required"},
      {R"("ATEM")", "Switcher driver is required"},
      {R"({"driver":null})", "Switcher driver is required"},
      {R"({"driver":"roland"})", "Unknown switcher driver: roland"},
      {R"({"driver":5})", "Unknown switcher driver: 5"},
  };
  for (const auto& [body, message] : cases) {
    auto answer = call(verb::post, "/api/switcher/config", body);
    EXPECT_EQ(answer.status, 400) << body;
    EXPECT_EQ(answer.body, message) << body;
  }
  // Unconvertible properties are the client's fault, not the server's.
  auto wrongType = call(verb::post, "/api/switcher/config", R"({"driver":"sim","properties":{"failConnection":"x"}})");
  EXPECT_EQ(wrongType.status, 400);
  // Still no switcher after eight refused bodies. The last one fails only inside the configure
  // callback, so this also shows that an exception from there creates nothing.
  EXPECT_EQ(service_.getSwitcher(), nullptr);
  EXPECT_TRUE(events_.take().empty());
}

TEST_F(SwitcherResourceTest, ConfigureConnectAndCutTheSimulator) {
  // The driver name is read without regard to case or surrounding spaces: " Simulator " gives
  // SIMULATOR.
  auto configured =
      call(verb::post, "/api/switcher/config", R"({"driver":" Simulator ","properties":{"name":"Hall"}})");
  EXPECT_EQ(configured.status, 200);
  EXPECT_EQ(configured.body, "");
  // failConnection was not sent and shows up with its default, so the answer is the full set of
  // properties and not an echo of the request.
  EXPECT_EQ(call(verb::get, "/api/switcher/config").body,
            R"({"driver":"SIMULATOR","properties":{"name":"Hall","failConnection":false}})");
  EXPECT_EQ(call(verb::post, "/api/switcher/connect").body, R"("CONNECTED")");
  EXPECT_EQ(call(verb::post, "/api/switcher/program/3").status, 204);
  EXPECT_EQ(call(verb::post, "/api/switcher/preview/5").status, 204);
  EXPECT_EQ(call(verb::post, "/api/switcher/recording?record=true").status, 204);
  auto state = call(verb::get, "/api/switcher").parsed();
  // Input ids are text: the 3 from the path comes back as the string "3", inside an array.
  EXPECT_EQ(state["programs"], Json::array({"3"}));
  EXPECT_EQ(state["preview"], Json::array({"5"}));
  EXPECT_EQ(state["connectionStatus"], "CONNECTED");
  EXPECT_EQ(state["type"], "SIMULATOR");
  EXPECT_EQ(state["recordingState"], "RECORDING");
  EXPECT_EQ(state["availableInputs"][0], (Json{{"id", "0"}, {"name", "Stage"}, {"type", "STANDARD"}}));
  EXPECT_EQ(call(verb::get, "/api/switcher/info").body, R"({"name":"Simulator","keyerCount":-1})");
  // Refused although the simulator is connected, since the resource allows transitions for vMix
  // only.
  EXPECT_EQ(call(verb::post, "/api/switcher/transition").body, "Switcher does not support transitions");

  // Another driver while connected, with its record or without: refused with what to do, and nothing changes
  // (without a record the connected switcher's own properties used to be reset).
  for (const char* body : {R"({"driver":"obs","properties":{"host":"studio"}})", R"({"driver":"obs"})"}) {
    auto foreign = call(verb::post, "/api/switcher/config", body);
    EXPECT_EQ(foreign.status, 409) << body;
    EXPECT_EQ(foreign.body, "The SIMULATOR switcher is connected: disconnect it before choosing the driver OBS");
  }
  // The name Hall is still there, so neither refused request touched the running switcher.
  EXPECT_EQ(call(verb::get, "/api/switcher/config").body,
            R"({"driver":"SIMULATOR","properties":{"name":"Hall","failConnection":false}})");
  EXPECT_EQ(call(verb::post, "/api/switcher/disconnect").status, 204);
  // The simulator remains chosen after the disconnect, so the cut meets a missing connection (409)
  // and not a missing switcher (400).
  auto disconnected = call(verb::post, "/api/switcher/program/3");
  EXPECT_EQ(disconnected.status, 409);
  EXPECT_EQ(disconnected.body, "Switcher is not connected");
  EXPECT_EQ(call(verb::post, "/api/switcher/config", R"({"driver":"obs","properties":{"host":"studio"}})").status, 200);
  EXPECT_EQ(call(verb::get, "/api/switcher/config").parsed()["driver"], "OBS");
  // The cuts and the refused requests leave no event; the two configs listed are the ones that
  // were accepted.
  EXPECT_EQ(events_.take(),
            (std::vector<std::string>{"switcher_configured {\"switcher_driver\":\"SIMULATOR\"}",
                                      "switcher_connected {}", "switcher_recording {}", "switcher_disconnected {}",
                                      "switcher_configured {\"switcher_driver\":\"OBS\"}"}));
}

TEST_F(SwitcherResourceTest, PasswordsNeverLeaveAndSurviveAnUpdateWithout) {
  // Capturing starts before the first request that carries the password, so its log line is
  // covered too.
  devices::testing::LogCapture log;
  EXPECT_EQ(
      call(verb::post, "/api/switcher/config", R"({"driver":"OBS","properties":{"host":"a","password":"s3cret"}})")
          .status,
      200);
  EXPECT_EQ(call(verb::get, "/api/switcher/config").parsed()["properties"]["password"], nullptr);
  // Sends back what the browser was shown, with null for the password, and a new host. The host
  // must change from a to b while the stored password stays.
  EXPECT_EQ(
      call(verb::post, "/api/switcher/config", R"({"driver":"obs","properties":{"host":"b","password":null}})").status,
      200);
  // The port was never sent, so 4455 is the default; the password is the one from the first
  // request.
  EXPECT_EQ(project_.stored().back().properties, R"({"host":"b","port":4455,"password":"s3cret"})");
  EXPECT_TRUE(log.matching("s3cret").empty());
  EXPECT_TRUE(log.contains("OBSProperties[host=b, port=4455, password=***]"));
  // Without properties the driver's defaults come back.
  EXPECT_EQ(call(verb::post, "/api/switcher/config", R"({"driver":"obs"})").status, 200);
  // With no properties there is nothing to merge into, so the stored password goes back to its
  // default along with the host.
  EXPECT_EQ(project_.stored().back().properties, R"({"host":"localhost","port":4455,"password":""})");
}

TEST_F(SwitcherResourceTest, ConnectFailuresAreNamedInTheAnswer) {
  struct Case {
    std::exception_ptr error;
    const char* result;
  };
  // One row for each handler that returns a result; an unknown host and an invalid argument share
  // the name MALFORMED_HOST.
  const Case cases[] = {
      {std::make_exception_ptr(switcher::SwitcherTimeoutError("late")), R"("TIMEOUT")"},
      {std::make_exception_ptr(switcher::UnknownHostError("nowhere")), R"("MALFORMED_HOST")"},
      {std::make_exception_ptr(std::invalid_argument("bad port")), R"("MALFORMED_HOST")"},
      {std::make_exception_ptr(switcher::SwitcherIoError("refused")), R"("CONNECTION_FAIL")"},
  };
  for (const auto& [error, result] : cases) {
    failConnectWith(error);
    // Creates a switcher from the function just registered, which replaces the one from the
    // previous row.
    service_.init(switcher::SwitcherDriver::ROSS_TALK);
    auto answer = call(verb::post, "/api/switcher/connect");
    // The request itself succeeded; the failure is told only in the body.
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, result);
  }
  // None of the four failures may be reported as a connection.
  EXPECT_TRUE(events_.take().empty());
  // The placeholder of a driver that is not built yet fails like a switcher that cannot be reached.
  switcher::registerUnavailableSwitchers(factory_);
  service_.init(switcher::SwitcherDriver::V_MIX);
  EXPECT_EQ(call(verb::post, "/api/switcher/connect").body, R"("CONNECTION_FAIL")");
  // The placeholder has the vMix kind but no transition interface, so this answer comes from the
  // failed cast and not from the check of the kind.
  EXPECT_EQ(call(verb::post, "/api/switcher/transition").body, "Switcher does not support transitions");

  // A Roland that refuses the password: the answer is the log-in's outcome.
  switcher::roland::registerRolandV160Switcher(factory_);
  tavo::testing::FakeRolandSwitcher roland("secret");
  service_.init(switcher::SwitcherDriver::ROLAND_V160);
  auto props = std::make_shared<switcher::RolandV160Properties>();
  props->ip = "127.0.0.1";
  props->port = roland.port();
  // Address and port are right and only the password differs from the fake's "secret", so nothing
  // but the log-in can fail.
  props->password = "wrong";
  service_.updateProperties(props);
  EXPECT_EQ(call(verb::post, "/api/switcher/connect").body, R"("CONNECTION_FAIL")");
  // A refused log-in must not leave the switcher looking connected.
  EXPECT_EQ(call(verb::get, "/api/switcher").parsed()["connectionStatus"], "DISCONNECTED");
}

TEST_F(SwitcherResourceTest, ACommandTheSwitcherDoesNotCarryOutAnswersItsReason) {
  // Takes the place of the OBS placeholder from SetUp(). It can be connected, so the commands
  // below get past the connection and fail in the mixer itself.
  factory_.registerDriver(switcher::SwitcherDriver::OBS, [](const switcher::SwitcherContext& context) {
    return std::make_shared<switcher::testing::RefusingSwitcher>(context.executor);
  });
  service_.init(switcher::SwitcherDriver::OBS);
  service_.connect();
  struct Case {
    const char* path;
    const char* reason;
  };
  for (const auto& [path, reason] :
       {Case{"/api/switcher/program/9", "no scene 9"}, Case{"/api/switcher/preview/9", "no scene 9"},
        Case{"/api/switcher/recording?record=true", "recording refused"},
        Case{"/api/switcher/streaming?stream=false", "streaming refused"}}) {
    auto answer = call(verb::post, path);
    // 500 and not 409: the mixer was there and refused, so connecting again would not help.
    EXPECT_EQ(answer.status, 500) << path;
    EXPECT_EQ(answer.body, std::string("The switcher did not carry out the command: ") + reason) << path;
  }
  EXPECT_TRUE(events_.take().empty()) << "a refused recording or streaming is no usage event";
}

TEST_F(SwitcherResourceTest, EachDriverAnswersACommandItDidNotCarryOut) {
  // The real drivers replace the placeholders that SetUp() registered for the same kinds.
  switcher::vmix::registerVMixSwitcher(factory_);
  switcher::registerRossTalkSwitcher(factory_);
  switcher::roland::registerRolandV160Switcher(factory_);
  tavo::testing::FakeVMixSwitcher vmix;
  vmix.refuseFunction("CutDirect", "Input 9 not found");
  // The reply comes 200 ms after the driver has given up: with a limit of 1000 ms, at about 1200
  // ms.
  vmix.delayFunction("StartRecording",
                     switcher::vmix::VMixSwitcher::kFunctionReplyTimeout + std::chrono::milliseconds(200));
  service_.init(switcher::SwitcherDriver::V_MIX);
  auto props = std::make_shared<switcher::VMixProperties>();
  props->ip = "127.0.0.1";
  props->port = vmix.port();
  // Has to come before connect(), or the driver would not look for vMix at the fake's port.
  service_.updateProperties(props);
  service_.connect();
  struct Case {
    const char* path;
    int status;
    const char* body;
  };
  const char* const kNotCarriedOut = "The switcher did not carry out the command: ";
  const auto expect = [&](const Case& c) {
    auto answer = call(verb::post, c.path);
    EXPECT_EQ(answer.status, c.status) << c.path;
    // The rows hold only the driver's own words; the common lead is added for 500 answers, the
    // ones that whileConnected wraps.
    EXPECT_EQ(answer.body, (c.status == 500 ? kNotCarriedOut : "") + std::string(c.body)) << c.path;
  };
  expect({"/api/switcher/program/9", 500, "vMix refused CutDirect: Input 9 not found"});
  expect({"/api/switcher/recording?record=true", 500, "vMix did not answer StartRecording within 1000 ms"});
  // A command that works after a refusal and a timeout shows that neither has cost the connection.
  expect({"/api/switcher/preview/2", 204, ""});
  service_.disconnect();
  expect({"/api/switcher/program/2", 409, "Switcher is not connected"});

  // Mixers without recording and streaming say so, connected or not; a cut needs the connection.
  for (auto driver : {switcher::SwitcherDriver::ROSS_TALK, switcher::SwitcherDriver::ROLAND_V160}) {
    SCOPED_TRACE(std::string(toString(driver)));
    // Not connected on purpose: the two 400 answers show that a missing ability is reported first,
    // while the cut gets as far as the connection check.
    service_.init(driver);
    for (const auto& c : {Case{"/api/switcher/recording?record=true", 400, "Switcher does not support recording"},
                          Case{"/api/switcher/streaming?stream=false", 400, "Switcher does not support streaming"},
                          Case{"/api/switcher/program/2", 409, "Switcher is not connected"}}) {
      expect(c);
    }
  }
  // Goes to the Roland, the last driver of the loop. The missing setting is reported even though
  // the mixer is not connected, and as a 400 without the common lead, because whileConnected
  // passes an invalid argument on unchanged.
  expect({"/api/switcher/program/key1", 400, "key1 has no background input: set key1BackgroundInput first"});
  EXPECT_TRUE(events_.take().empty()) << "a command not carried out is no usage event";
}

TEST_F(SwitcherResourceTest, AProgrammeCutWaitsForACameraMovingToAPreset) {
  auto device = bench_.registry.createDevice();
  // The binding is what leads from input 3 to the device; without it the cut block would not be
  // asked at all.
  project_.bind(device->getId(), "Stage", "3");
  blocks_.blocking = true;
  service_.init(switcher::SwitcherDriver::SIMULATOR);
  service_.connect();
  auto blocked = call(verb::post, "/api/switcher/program/3");
  EXPECT_EQ(blocked.status, 409);
  EXPECT_EQ(blocked.body, "Cannot cut to source while camera is moving to a preset.");
  // The block is still on, but previews are never checked against it.
  EXPECT_EQ(call(verb::post, "/api/switcher/preview/3").status, 204);
  EXPECT_EQ(call(verb::post, "/api/switcher/program/4").status, 204);  // no device behind it
}

// Eight browsers at once choosing drivers, connecting and disconnecting: a driver change never lands between
// another request's check and its properties.
class ConcurrentSwitcherResourceTest : public SwitcherResourceTest {
 protected:
  // Set in the constructor because SetUp() runs afterwards and starts the server with these
  // settings.
  ConcurrentSwitcherResourceTest() { settings_.workerThreads = 8; }
};

TEST_F(ConcurrentSwitcherResourceTest, EveryAnswerIsASuccessOrAConflictAndTheConfigMatchesTheSwitcher) {
  // Each request belongs to the body with the same index in `bodies`; connect and disconnect send
  // an empty one.
  const std::vector<std::pair<verb, std::string>> requests = {
      {verb::post, "/api/switcher/config"},  // the simulator
      {verb::post, "/api/switcher/config"},  // vMix
      {verb::post, "/api/switcher/connect"},
      {verb::post, "/api/switcher/disconnect"},
  };
  const std::string bodies[] = {R"({"driver":"sim","properties":{"name":"Hall"}})",
                                R"({"driver":"vmix","properties":{"ip":"10.1.2.3","port":8099}})", "", ""};
  ASSERT_EQ(call(verb::post, "/api/switcher/config", bodies[0]).status, 200);  // a connect before any has its 400
  std::mutex answersMutex;
  std::map<std::string, int> unexpected;  // "<status> <body>" of every answer that is neither success nor 409
  std::atomic<int> conflicts = 0;
  std::vector<std::thread> browsers;
  for (int browser = 0; browser < 8; ++browser) {
    browsers.emplace_back([&, browser] {
      // One client per thread, so that requests from different browsers can overlap.
      http::testing::TestClient client(server_->httpPort());
      for (int round = 0; round < 120; ++round) {
        // A fixed mixture, the same in every run. Browser 2 in round 7 gets (14 + 21 + 1) % 4 = 0,
        // the simulator config. The term round / 5 shifts the cycle of four every five rounds.
        auto pick = static_cast<std::size_t>((browser * 7 + round * 3 + round / 5) % 4);
        auto answer = testing::call(client, requests[pick].first, requests[pick].second, bodies[pick]);
        if (answer.status == 409) {
          ++conflicts;
        } else if (answer.status != 200 && answer.status != 204) {
          // The counter above is atomic, but the map is changed by several threads and needs the
          // lock.
          std::lock_guard lock(answersMutex);
          ++unexpected[std::to_string(answer.status) + " " + answer.body];
        }
      }
    });
  }
  for (auto& browser : browsers) browser.join();
  // The message is built only when the check fails, so begin() is not read from an empty map.
  EXPECT_TRUE(unexpected.empty()) << unexpected.begin()->first << " (" << unexpected.size() << " kinds)";
  EXPECT_GT(conflicts.load(), 0) << "no driver change ever met a connected switcher";

  // What the project stored last is what runs: the driver and properties of that driver's kind.
  auto current = service_.getSwitcher();
  ASSERT_NE(current, nullptr);
  auto stored = project_.stored().back();
  EXPECT_EQ(stored.driver, current->getDriver());
  // Had two config requests mixed, this could show the properties of one driver stored under the
  // other, such as the name Hall under vMix.
  EXPECT_EQ(stored.properties, current->getProperties()->toJson().dump());
  EXPECT_EQ(call(verb::get, "/api/switcher/config").parsed()["driver"], std::string(toString(current->getDriver())));
  if (current->getConnectionStatus() == switcher::ConnectionStatus::CONNECTED) {
    EXPECT_EQ(current->getDriver(), switcher::SwitcherDriver::SIMULATOR);  // the placeholder never connects
  }
}

// Configs wait for a connect under way; as many of them as there are workers still leave the other requests
// answered at once.
TEST_F(ConcurrentSwitcherResourceTest, ConfigsWaitingForAConnectHoldNoWorker) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> connecting = false;
  factory_.registerDriver(switcher::SwitcherDriver::ROSS_TALK,
                          [&connecting, released](const switcher::SwitcherContext& context) {
                            return std::make_shared<SlowConnectSwitcher>(context.executor, released, connecting);
                          });
  ASSERT_EQ(call(verb::post, "/api/switcher/config", R"({"driver":"rosstalk"})").status, 200);
  const auto port = server_->httpPort();
  std::vector<std::future<int>> answers;
  answers.push_back(std::async(std::launch::async, [port] {
    // A long timeout, because this request stays open until the test releases the connect.
    http::testing::TestClient client(port, 20s);
    return testing::call(client, verb::post, "/api/switcher/connect").status;
  }));
  EXPECT_TRUE(tavo::testing::eventually([&] { return connecting.load(); }));  // the release ends it either way
  // Together with the connect, that makes one more waiting request than there are workers. If each
  // kept its worker, none would be left for the read below.
  for (int config = 0; config < settings_.workerThreads; ++config) {
    answers.push_back(std::async(std::launch::async, [port] {
      http::testing::TestClient client(port, 20s);
      return testing::call(client, verb::post, "/api/switcher/config",
                           R"({"driver":"sim","properties":{"name":"Hall"}})")
          .status;
    }));
  }
  std::this_thread::sleep_for(300ms);  // the configs reach the service and wait there
  auto state = std::async(std::launch::async, [port] {
    http::testing::TestClient client(port, 20s);
    return testing::call(client, verb::get, "/api/switcher").status;
  });
  // Remembered and not yet checked, so that the connect is released in either case. Futures from
  // std::async wait in their destructors, so leaving the test before the release would hold it up.
  const bool answered = state.wait_for(2s) == std::future_status::ready;
  release.set_value();
  EXPECT_TRUE(answered) << "a read waited behind the configs";
  EXPECT_EQ(state.get(), 200);
  // The slow connect() sets no connected state, so the configs that waited for it meet no conflict
  // and succeed as well.
  for (auto& answer : answers) EXPECT_EQ(answer.get(), 200);
}

}  // namespace
}  // namespace tavo::rest
