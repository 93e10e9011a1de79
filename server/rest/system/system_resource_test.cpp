/*
 * Drives the /api/system routes over HTTP against a running server and checks status, body,
 * headers and log lines; the reading of the launch mode is tested without a server. Each fixture
 * test calls serve() with a mode, which builds the filter, the REST frame and the resource anew
 * and starts the server on them. Handlers run on server threads while the test waits as the
 * client, so what both touch is atomic or locked. A test that calls serve() again must stop the
 * previous server first.
 */
#include "rest/system/system_resource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "db/database.h"
#include "http/test_server.h"
#include "rest/auth/auth_test_support.h"
#include "rest/auth/basic_auth_filter.h"
#include "rest/system/os_network_configuration_service.h"
#include "runtime/scheduled_thread_pool.h"
#include "runtime/thread_names.h"

namespace tavo::rest {
namespace {
using namespace http::testing;
using nlohmann::json;
using testing::basic;
using testing::LogCapture;

// Refuses as the operating system does when an interface property cannot be read.
class FailingNetworkService : public NetworkConfigurationService {
 public:
  NetworkConfigurationDto getNetworkConfiguration() const override {
    // This detail must not show up in the answer; NetworkFailureIsABadRequest expects the fixed
    // text instead.
    throw NetworkError(EACCES, std::generic_category(), "cannot read the MTU of eth0");
  }
};

// The system resource behind the REST frame and the authentication filter, over a real database in a temporary
// folder; the stop request is counted instead of stopping anything.
class SystemResourceTest : public ServerTest {
 protected:
  // Order matters: the server stops first, so that no handler uses the members below while they
  // are destroyed, and then the timer closes, which ends the test streams still ticking. server_
  // is null when a test has already dropped it.
  ~SystemResourceTest() override {
    if (server_) server_->stop();
    timer_.close();
  }

  std::uint16_t serve(LaunchMode mode, const NetworkConfigurationService* network = nullptr) {
    // The database is opened once and kept when a test serves several modes in turn.
    if (!database_) {
      db::DatabaseSettings settings;
      settings.path = dir_.path() / "database";
      settings.userDataFolder = dir_.path().string();
      settings.backupAtStart = false;
      // Tasks of the database run at once on the calling thread, so the test needs no executor for
      // them.
      database_ = db::Database::open(settings, [](std::function<void()> task) { task(); });
    }
    filter_ = std::make_unique<BasicAuthFilter>(dir_.path() / "user.properties");
    api_ = std::make_unique<RestApi>(router(), "/api");
    // The resource gets pointers to the fixture's timer and network service and lambdas that
    // capture the fixture; without an argument, the machine's real interfaces are read.
    resource_ = std::make_unique<SystemResource>(SystemResource::Collaborators{
        .mode = mode,
        .version = "1.3.2.1",
        .databaseVersion = [this] { return database_->schemaVersion(); },
        .network = network ? network : &osNetwork_,
        .streamTimer = &timer_,
        .requestStop = [this] { ++stopRequests_; },
    });
    resource_->registerRoutes(*api_);
    filter_->registerRoutes(*api_);
    return start();
  }

  TestResponse get(const std::string& target) { return TestClient(server_->httpPort()).get(target); }
  TestResponse post(const std::string& target, std::initializer_list<std::pair<std::string, std::string>> fields = {}) {
    return TestClient(server_->httpPort()).request(boost::beast::http::verb::post, target, "", fields);
  }

  // Declared before resource_, as are the other members it points at. Members are destroyed in
  // reverse order, so the resource goes before them.
  runtime::ScheduledThreadPool timer_{{.name = "stream-timer"}};
  OsNetworkConfigurationService osNetwork_;
  std::unique_ptr<db::Database> database_;
  std::unique_ptr<BasicAuthFilter> filter_;
  std::unique_ptr<RestApi> api_;
  std::unique_ptr<SystemResource> resource_;
  // Counted on server threads and read by the test's thread.
  std::atomic<int> stopRequests_ = 0;
};

TEST_F(SystemResourceTest, AnswersVersionDatabaseVersionAndMode) {
  serve(LaunchMode::NORMAL);
  auto version = get("/api/system/version");
  EXPECT_EQ(version.result_int(), 200);
  EXPECT_EQ(version.body(), R"({"version":"1.3.2.1"})");

  auto dbVersion = get("/api/system/db");
  EXPECT_EQ(dbVersion.result_int(), 200);
  // The database was just created in an empty folder, so it has to stand at the newest migration.
  EXPECT_EQ(dbVersion.body(), std::to_string(db::Database::latestSchemaVersion()));
  EXPECT_EQ(dbVersion[boost::beast::http::field::content_type], "application/json");

  auto mode = get("/api/system/mode");
  // The mode is a JSON string, so the quotes belong to the body.
  EXPECT_EQ(mode.body(), R"("NORMAL")");
  EXPECT_EQ(mode[boost::beast::http::field::content_type], "application/json");
}

TEST_F(SystemResourceTest, DiagnosticsAreRefusedOutsideDevelopmentAndTest) {
  for (auto mode : {LaunchMode::NORMAL, LaunchMode::RUN}) {
    SCOPED_TRACE(toString(mode));
    serve(mode);
    // The mode route stays open in the modes that refuse diagnostics, and it shows that this round
    // runs in the intended mode.
    EXPECT_EQ(get("/api/system/mode").body(), "\"" + toString(mode) + "\"");
    for (const char* target : {"/api/system/threads", "/api/system/sendstream?val=x"}) {
      // A new capture for each request, so that the warning of an earlier refusal cannot satisfy
      // the check.
      LogCapture log;
      auto response = get(target);
      EXPECT_EQ(response.result_int(), 400);
      EXPECT_EQ(response.body(), "Not available in production");
      EXPECT_TRUE(log.has("WARN  [tavo.rest]", "Not available in production")) << log.text();
    }
    // The next round's serve() replaces the resource and the filter that this server's routes
    // point at, so the server has to go first.
    server_->stop();
    server_.reset();
  }
}

TEST_F(SystemResourceTest, ListsLiveThreadsInTestMode) {
  serve(LaunchMode::TEST);
  // `named` tells the test that the probe has its name, and `done` lets the probe end. Both change
  // under the mutex, so no wake-up is lost. In between the probe is parked, and the request is
  // sure to find it alive.
  std::mutex mutex;
  std::condition_variable changed;
  bool named = false, done = false;
  std::thread probe([&] {
    // At 12 characters the name fits the 15 that Linux keeps, so it can be compared as it is.
    runtime::nameCurrentThread("probe-thread");
    std::unique_lock lock(mutex);
    named = true;
    changed.notify_all();
    changed.wait(lock, [&] { return done; });
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return named; });
  }
  auto response = get("/api/system/threads");
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  changed.notify_all();
  // Joined before the first ASSERT: a failing one returns from the test, and destroying a
  // std::thread that is still joinable terminates the process.
  probe.join();
  ASSERT_EQ(response.result_int(), 200);
  auto names = json::parse(response.body());
  ASSERT_TRUE(names.is_array());
  EXPECT_NE(std::find(names.begin(), names.end(), "probe-thread"), names.end()) << names.dump();
}

TEST_F(SystemResourceTest, SendsTheTestStreamInDevelopmentMode) {
  serve(LaunchMode::DEVELOPMENT);
  // The second target has no `val`, and the stream then carries the text "null".
  for (auto [target, value] :
       {std::pair{"/api/system/sendstream?val=hello", "hello"}, std::pair{"/api/system/sendstream", "null"}}) {
    SCOPED_TRACE(target);
    LogCapture log;
    TestClient client(server_->httpPort());
    TestRequest request{boost::beast::http::verb::get, target, 11};
    request.set(boost::beast::http::field::host, "127.0.0.1");
    client.write(request);
    std::string chunk = std::string("--boundary\n") + value;
    // Two chunks are enough to show that the stream repeats; a full one would take 1000 times 100
    // ms, about 100 s. Searching again from first + 1 keeps the first chunk from being counted
    // twice.
    auto raw = client.readRawUntil([&](const std::string& text) {
      auto first = text.find(chunk);
      return first != std::string::npos && text.find(chunk, first + 1) != std::string::npos;
    });
    EXPECT_NE(raw.find("HTTP/1.1 200"), std::string::npos) << raw;
    EXPECT_NE(raw.find("Content-Type: multipart/x-mixed-replace"), std::string::npos) << raw;
    EXPECT_NE(raw.find("Cache-Control: no-cache, private"), std::string::npos) << raw;
    auto first = raw.find(chunk);
    ASSERT_NE(first, std::string::npos) << raw;
    EXPECT_NE(raw.find(chunk, first + 1), std::string::npos) << raw;
    EXPECT_TRUE(log.has("INFO  [tavo.rest]", "Test endpoint called"));
  }
}

TEST_F(SystemResourceTest, ShutdownAnswersAtOnceAndRequestsTheStopOnce) {
  // NORMAL starts no fallback thread, so nothing can end the test process here.
  serve(LaunchMode::NORMAL);
  LogCapture log;
  auto response = post("/api/system/shutdown");
  EXPECT_EQ(response.result_int(), 204);
  EXPECT_EQ(response.body(), "");
  // A repeated request gets the same answer. It adds a log line, because the line is written
  // before the flag is checked, but no second stop: two lines against one request.
  EXPECT_EQ(post("/api/system/shutdown").result_int(), 204);
  EXPECT_EQ(stopRequests_, 1);
  EXPECT_EQ(log.linesEndingWith("Shutdown REST endpoint called").size(), 2u);
}

TEST_F(SystemResourceTest, DevelopmentFallbackEndsWithTheOrderlyStop) {
  // Development mode starts the real fallback, which would end this test process 2000 ms after the
  // shutdown request. Everything up to resource_.reset() has to fit into that time.
  serve(LaunchMode::DEVELOPMENT);
  EXPECT_EQ(post("/api/system/shutdown").result_int(), 204);
  EXPECT_EQ(stopRequests_, 1);
  // The fallback names itself once it runs, which may be after the answer.
  const auto name = runtime::shortThreadName("dev-shutdown-fallback");
  json threads;
  // Asks every 10 ms for at most 1 s, which leaves about half of the exit delay for the rest of
  // the test.
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
    threads = json::parse(get("/api/system/threads").body());
    // The thread list comes from the kernel, which cuts the 21 characters of
    // "dev-shutdown-fallback" to 15, so the shortened name is compared.
    if (std::find(threads.begin(), threads.end(), name) != threads.end()) break;
  }
  EXPECT_NE(std::find(threads.begin(), threads.end(), name), threads.end()) << threads.dump();
  // The orderly stop got as far as the resource: the fallback must not end the process any more.
  server_->stop();
  auto started = std::chrono::steady_clock::now();
  // The routes capture a plain pointer to the resource, so this may happen only with the server
  // stopped. The destructor wakes the fallback, and the reset has to finish within 2000 / 2 = 1000
  // ms.
  resource_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, SystemResource::kDevelopmentExitDelay / 2);
}

TEST_F(SystemResourceTest, ShutdownWithoutCredentialsIsRefusedWhenTheyAreConfigured) {
  // The temporary stream closes at the end of this statement, so the credentials are on disk
  // before serve() builds the filter on that path.
  std::ofstream(dir_.path() / "user.properties") << "launcher=secret";
  serve(LaunchMode::NORMAL);
  auto refused = post("/api/system/shutdown");
  EXPECT_EQ(refused.result_int(), 401);
  EXPECT_EQ(get("/api/system/version").result_int(), 401);
  // The refused request never reached the resource, so it did not use up the one stop request that
  // the next call with credentials makes.
  EXPECT_EQ(stopRequests_, 0);
  EXPECT_EQ(post("/api/system/shutdown", {{"Authorization", basic("launcher:secret")}}).result_int(), 204);
  EXPECT_EQ(stopRequests_, 1);
}

TEST_F(SystemResourceTest, ReportsTheMachinesInterfaces) {
  serve(LaunchMode::NORMAL);
  auto response = get("/api/system/network");
  ASSERT_EQ(response.result_int(), 200) << response.body();
  // ordered_json keeps the keys as they were sent, which the comparisons of the dumped address and
  // of the key list rely on.
  auto answer = nlohmann::ordered_json::parse(response.body());
  const auto& interfaces = answer.at("interfaces");
  ASSERT_FALSE(interfaces.empty());
  std::vector<std::string> names;
  for (const auto& entry : interfaces) names.push_back(entry.at("name"));
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));

  auto loopback = std::find_if(interfaces.begin(), interfaces.end(),
                               [](const auto& entry) { return entry.at("loopback") == true; });
  ASSERT_NE(loopback, interfaces.end()) << response.body();
  // The kernel reports six zero bytes for the loopback, which count as no MAC address.
  EXPECT_TRUE(loopback->at("macAddress").is_null());
  EXPECT_GT(loopback->at("mtu"), 0);
  auto addresses = loopback->at("addresses");
  auto inet4 = std::find_if(addresses.begin(), addresses.end(),
                            [](const auto& address) { return address.at("ipAddress") == "127.0.0.1"; });
  ASSERT_NE(inet4, addresses.end()) << addresses.dump();
  // Compares the text and not the values, so that the order of the fields and the explicit null
  // are checked too.
  EXPECT_EQ(inet4->dump(),
            R"({"ipAddress":"127.0.0.1","prefixLength":8,"broadcastAddress":null,"addressFamily":"IPv4"})");
  std::vector<std::string> keys;
  // With sorted keys "addresses" would come first; the expected list has it last, in the order of
  // the DTO.
  for (const auto& [key, value] : interfaces[0].items()) {
    keys.push_back(key);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "displayName", "up", "loopback", "virtual", "mtu", "macAddress",
                                            "addresses"}));
}

TEST_F(SystemResourceTest, NetworkFailureIsABadRequest) {
  // The resource keeps just a pointer to the service, so it must live until the test's last
  // request has been answered.
  FailingNetworkService failing;
  serve(LaunchMode::NORMAL, &failing);
  auto response = get("/api/system/network");
  EXPECT_EQ(response.result_int(), 400);
  EXPECT_EQ(response.body(), "Could not inspect network configuration");
}

TEST(LaunchModeTest, ReadsTheConfiguredModeInAnyCase) {
  struct Case {
    const char* configured;
    LaunchMode mode;
  };
  // The upper-case "TEST" among the lower-case values shows that case does not matter.
  for (auto [configured, mode] : {Case{"normal", LaunchMode::NORMAL}, Case{"development", LaunchMode::DEVELOPMENT},
                                  Case{"TEST", LaunchMode::TEST}, Case{"run", LaunchMode::RUN}}) {
    auto configuration = core::Configuration::fromEntries({{"application.mode", configured}});
    EXPECT_EQ(launchModeFromConfiguration(configuration), mode) << configured;
  }
  // An unknown mode is an error and does not fall back to NORMAL, so a misspelt setting cannot go
  // unnoticed.
  EXPECT_THROW(launchModeFromConfiguration(core::Configuration::fromEntries({{"application.mode", "prod"}})),
               std::invalid_argument);
  EXPECT_TRUE(allowsDiagnostics(LaunchMode::DEVELOPMENT));
  EXPECT_TRUE(allowsDiagnostics(LaunchMode::TEST));
  EXPECT_FALSE(allowsDiagnostics(LaunchMode::RUN));
}

}  // namespace
}  // namespace tavo::rest
