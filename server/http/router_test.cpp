/*
 * Checks the router's matching, refusals, filters, not-found handling and blocking decisions by
 * calling it directly with requests built in memory. Handlers from answer() echo a fixed text plus
 * the bound path parameters, so a response body shows both which route won and what it bound.
 * Fixture tests start from the same five device routes and may add to them; the others build their
 * own routers. Registration comes before the first request, as the router requires.
 */
#include "http/router.h"

#include <gtest/gtest.h>

namespace tavo::http {
namespace {

// `path` is moved from before `target` is set, so `target` copies request.path. Headers and body
// keep their defaults.
Request requestFor(std::string method, std::string path) {
  Request request;
  request.method = std::move(method);
  request.path = std::move(path);
  request.target = request.path;
  return request;
}

Handler answer(std::string text) {
  return [text](const Request& request) {
    std::string params;
    // With text "component" and the parameters id=3 and kind=TRACKER this builds "component id=3
    // kind=TRACKER", in the order pathParams iterates.
    for (const auto& [name, value] : request.pathParams) params += " " + name + "=" + value;
    return Response::text(200, text + params);
  };
}

// GoogleTest constructs a new fixture for each test, so a route or filter added in one test never
// reaches another.
class RouterTest : public ::testing::Test {
 protected:
  RouterTest() {
    router_.add("GET", "/api/devices", answer("list"));
    router_.add("GET", "/api/devices/{id}", answer("device"));
    // Registered after the {id} route of the same depth, so its win in the test below cannot come
    // from being first.
    router_.add("GET", "/api/devices/discover", answer("discover"));
    router_.add("DELETE", "/api/devices/{id}", answer("delete"));
    router_.add("GET", "/api/devices/{id}/components/{kind}", answer("component"));
  }
  Response handle(std::string method, std::string path) {
    // The request dies with this call, so tests that look at the bound parameters or add headers
    // call the router themselves.
    auto request = requestFor(std::move(method), std::move(path));
    return router_.handle(request);
  }
  Router router_;
};

TEST_F(RouterTest, MatchesMethodAndPathWithParameters) {
  struct Case {
    const char* method;
    const char* path;
    int status;
    const char* body;
  };
  // The registered patterns have 2, 3 or 5 segments; the two 404 paths have 4 and 1, so no route
  // is as deep as they are.
  const Case cases[] = {
      {"GET", "/api/devices", 200, "list"},
      {"GET", "/api/devices/7", 200, "device id=7"},
      {"GET", "/api/devices/discover", 200, "discover"},  // a literal beats a parameter
      {"DELETE", "/api/devices/7", 200, "delete id=7"},
      {"GET", "/api/devices/3/components/TRACKER", 200, "component id=3 kind=TRACKER"},
      {"HEAD", "/api/devices/7", 200, "device id=7"},  // served by the GET route
      {"GET", "/api/devices/7/unknown", 404, ""},
      {"GET", "/elsewhere", 404, ""},
  };
  for (const auto& c : cases) {
    auto response = handle(c.method, c.path);
    EXPECT_EQ(response.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(response.body, c.body) << c.method << " " << c.path;
  }
}

TEST_F(RouterTest, WrongMethodOnKnownPathAnswers405WithAllow) {
  auto response = handle("PUT", "/api/devices/7");
  EXPECT_EQ(response.status, 405);
  // Both {id} routes are named, DELETE first although GET was registered before it.
  EXPECT_EQ(response.header("Allow"), "DELETE, GET");
}

// Fewer literals can win if they come earlier. For /a/b/c the three patterns score, first segment
// highest, 011, 100 and 000, so "/a/{b}/{c}" is chosen.
TEST(RouterSpecificityTest, TheEarliestLiteralSegmentDecides) {
  Router router;
  router.add("GET", "/{a}/b/c", answer("late literals"));
  router.add("GET", "/a/{b}/{c}", answer("early literal"));
  router.add("GET", "/{a}/{b}/{c}", answer("parameters"));
  std::string deep;
  // 40 segments exceed the 32 a split path can store, which must end in no match rather than an
  // overrun.
  for (int i = 0; i < 40; ++i) deep += "/s";
  struct Case {
    std::string path;
    std::string body;
  };
  const Case cases[] = {
      {"/a/b/c", "early literal b=b c=c"},
      {"/x/b/c", "late literals a=x"},
      {"/x/y/z", "parameters a=x b=y c=z"},
      {deep, ""},  // deeper than any route can be
  };
  for (const auto& c : cases) {
    auto request = requestFor("GET", c.path);
    EXPECT_EQ(router.handle(request).body, c.body) << c.path;
  }
}

TEST_F(RouterTest, RejectsBrokenAndDuplicatePatterns) {
  std::string tooDeep;
  // 33 segments, one more than a pattern may have.
  for (int i = 0; i < 33; ++i) tooDeep += "/s";
  EXPECT_THROW(router_.add("GET", tooDeep, answer("x")), std::invalid_argument);
  // Renaming the parameter does not make a new route: this has the shape of the existing GET
  // "/api/devices/{id}". The same shape under POST, below, is accepted.
  EXPECT_THROW(router_.add("GET", "/api/devices/{other}", answer("x")), std::invalid_argument);
  EXPECT_THROW(router_.add("GET", "no-slash", answer("x")), std::invalid_argument);
  // A segment is either wholly literal or wholly a parameter; mixing the two is refused.
  EXPECT_THROW(router_.add("GET", "/api/x{id}", answer("x")), std::invalid_argument);
  EXPECT_NO_THROW(router_.add("POST", "/api/devices/{id}", answer("x")));
}

TEST_F(RouterTest, FilterSeesEveryRequestFirstAndCanRefuse) {
  std::vector<std::string> seen;
  // The filter holds `seen` by reference while router_ outlives it, so no request may be handled
  // after this test body ends.
  router_.addFilter([&](const Request& request) -> std::optional<Response> {
    seen.push_back(request.path);
    if (request.path.starts_with("/api/devices/9")) return Response::empty(401);
    return std::nullopt;
  });
  EXPECT_EQ(handle("GET", "/api/devices/9").status, 401);
  EXPECT_EQ(handle("GET", "/api/devices/7").status, 200);
  EXPECT_EQ(handle("GET", "/api/nothing").status, 404);
  // The refused and the unrouted request are both recorded, each once.
  EXPECT_EQ(seen, (std::vector<std::string>{"/api/devices/9", "/api/devices/7", "/api/nothing"}));
}

TEST_F(RouterTest, NotFoundHandlerReroutesOnceOnly) {
  int notFoundCalls = 0;
  // Answers only at "/", so "/some/page" first reaches the not-found handler and is served after
  // the reroute.
  router_.setFallback([](const Request& request) -> std::optional<Response> {
    if (request.path == "/") return Response::text(200, "start page");
    return std::nullopt;
  });
  router_.setNotFoundHandler([&](const Request&) -> std::variant<Response, Reroute> {
    ++notFoundCalls;
    return Reroute{"/"};
  });
  EXPECT_EQ(handle("GET", "/some/page").body, "start page");
  // No POST route at "/" either: a plain 404, the handler asked only once.
  auto response = handle("POST", "/some/page");
  EXPECT_EQ(response.status, 404);
  // One call for the GET and one for the POST; asking again after the failed reroute would make it
  // three.
  EXPECT_EQ(notFoundCalls, 2);
}

TEST_F(RouterTest, ThrowingHandlerAnswers500) {
  // The exception must not leave handle(), which turns it into the status.
  router_.add("GET", "/boom", [](const Request&) -> Response { throw std::runtime_error("boom"); });
  EXPECT_EQ(handle("GET", "/boom").status, 500);
}

// handleUpgrade() only returns the route and opens no connection, so these callbacks exist just to
// make the class concrete.
class NoopSocket : public WebSocketHandler {
 public:
  void onOpen(const std::shared_ptr<WebSocketConnection>&) override {}
  void onMessage(const std::shared_ptr<WebSocketConnection>&, const WebSocketMessage&) override {}
  void onClose(const std::shared_ptr<WebSocketConnection>&, std::uint16_t) override {}
};

TEST_F(RouterTest, UpgradeFindsWebSocketRouteWithParameters) {
  auto socket = std::make_shared<NoopSocket>();
  router_.addWebSocket("/audio/{deviceId}", socket, {8, OverflowPolicy::DropOldest});
  auto request = requestFor("GET", "/audio/12");
  auto found = router_.handleUpgrade(request);
  ASSERT_TRUE(std::holds_alternative<Router::WebSocketRoute>(found));
  EXPECT_EQ(std::get<Router::WebSocketRoute>(found).handler, socket);
  // The parameters are bound into the caller's request, which is why it is kept in a variable
  // here.
  EXPECT_EQ(request.pathParams.at("deviceId"), "12");

  auto missing = requestFor("GET", "/video/12");
  auto refused = router_.handleUpgrade(missing);
  ASSERT_TRUE(std::holds_alternative<Response>(refused));
  EXPECT_EQ(std::get<Response>(refused).status, 404);
}

TEST(RouterBlockingTest, OnlyNeverBlockingRoutesWithNonBlockingFiltersMayRunOnTheIoThread) {
  Router open;
  open.add("GET", "/api/version", answer("version"), Blocking::Never);
  open.add("GET", "/api/devices/{id}", answer("device"));
  Router filtered;
  filtered.add("GET", "/api/version", answer("version"), Blocking::Never);
  // Blocks only when the Authorization header is present, so one route gives both results in the
  // table.
  filtered.addFilter([](const Request&) { return std::nullopt; },
                     [](const Request& request) { return request.header("Authorization").has_value(); });
  Router unknownFilter;
  unknownFilter.add("GET", "/api/version", answer("version"), Blocking::Never);
  // Without a blocking check the filter counts as blocking, even though it does nothing.
  unknownFilter.addFilter([](const Request&) { return std::nullopt; });
  Router throwingCheck;
  throwingCheck.add("GET", "/api/version", answer("version"), Blocking::Never);
  // A check that throws must count as blocking, without the exception escaping neverBlocks().
  throwingCheck.addFilter([](const Request&) { return std::nullopt; },
                          [](const Request&) -> bool { throw std::runtime_error("broken"); });
  struct Case {
    const Router* router;
    const char* method;
    const char* path;
    bool withAuthorization;
    bool neverBlocks;
  } cases[] = {
      {&open, "GET", "/api/version", false, true},
      {&open, "HEAD", "/api/version", false, true},
      {&open, "POST", "/api/version", false, false},  // 405 built by the router, on a worker as before
      {&open, "GET", "/api/devices/7", false, false},
      {&open, "GET", "/api/nothing", false, false},  // not-found handling may read files
      {&filtered, "GET", "/api/version", false, true},
      {&filtered, "GET", "/api/version", true, false},
      {&unknownFilter, "GET", "/api/version", false, false},
      {&throwingCheck, "GET", "/api/version", false, false},
  };
  for (const auto& c : cases) {
    auto request = requestFor(c.method, c.path);
    // Only the header's presence matters to the check above; its value is not read.
    if (c.withAuthorization) request.headers.emplace_back("Authorization", "Basic eA==");
    EXPECT_EQ(c.router->neverBlocks(request), c.neverBlocks) << c.method << " " << c.path;
  }
}

}  // namespace
}  // namespace tavo::http
