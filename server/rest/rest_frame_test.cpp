/*
 * Tests the REST frame at two levels: the error mapping by handing requests straight to a router,
 * and the body bound and not-found rules over a live server. Most of it is driven by tables that
 * pair a request with the exact status and body expected. LogCapture hooks into the process-wide
 * logging, so one at a time may be alive.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "core/logging.h"
#include "core/state_error.h"
#include "http/static_files.h"
#include "http/test_server.h"
#include "rest/bad_request_exception_mapper.h"
#include "rest/parameters.h"
#include "rest/rest_api.h"
#include "rest/routing.h"

namespace tavo::rest {
namespace {
using namespace http::testing;

// Captures what is logged while it lives.
class LogCapture {
 public:
  // The sink keeps a reference to text_, so text_ has to be declared before sink_ and stay where
  // it is.
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(text_)) { core::setExtraLogSink(sink_); }
  // Unhooks the sink before the stream it writes to is destroyed.
  ~LogCapture() { core::setExtraLogSink(nullptr); }
  // Splits a copy of the text so far, so a message with a line break counts as several lines. The
  // stream is read without the sink's lock: call it when nothing else is logging.
  std::vector<std::string> lines() {
    std::vector<std::string> lines;
    std::istringstream in(text_.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::ostringstream text_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

TEST(BadRequestExceptionMapperTest, AnswersBareMessageAndLogsOneWarning) {
  LogCapture log;
  auto response = BadRequestExceptionMapper().mapException(BadRequestError("Preset name must not be empty"));
  EXPECT_EQ(response.status, 400);
  EXPECT_EQ(response.body, "Preset name must not be empty");
  // The mapper sets no headers of its own.
  EXPECT_TRUE(response.headers.empty());
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  // The level is padded to five characters, hence the two spaces after WARN.
  EXPECT_NE(lines[0].find("WARN  [tavo.rest]"), std::string::npos) << lines[0];
  // Only the end is compared, as what comes before it varies from run to run.
  EXPECT_TRUE(lines[0].ends_with("tavo::rest::BadRequestError: Preset name must not be empty")) << lines[0];
}

TEST(RestApiTest, MapsWhatOperationsThrowAndWhatTheyReturn) {
  http::Router router;
  RestApi api(router, "/api");
  api.get("/bad", [](const http::Request&) -> http::Response { throw BadRequestError("bad thing"); });
  api.get("/invalid", [](const http::Request&) -> http::Response { throw std::invalid_argument("invalid call"); });
  api.get("/missing", [](const http::Request&) -> http::Response { throw NotFoundError("no device 3"); });
  api.get("/broken", [](const http::Request&) -> http::Response { throw std::runtime_error("disk on fire"); });
  api.get("/unsaved", [](const http::Request&) -> http::Response {
    throw FailedOperationError("The notes could not be saved: No space left on device");
  });
  api.get("/busy", [](const http::Request&) -> http::Response { throw ConflictError("Capture already running"); });
  api.get("/running", [](const http::Request&) -> http::Response { throw core::StateError("Already running"); });
  // Answers the decoded values joined together, so one case covers the decoding of both the path
  // and the query.
  api.get("/echo/{name}", [](const http::Request& request) {
    return textResult(pathText(request, "name") + queryText(request, "q").value_or(""));
  });
  api.get("/devices/{id}", [](const http::Request& request) { return jsonResult({{"id", pathInt(request, "id")}}); });
  api.post("/nothing", [](const http::Request&) { return noContent(); });
  api.get("/maybe", [](const http::Request& request) {
    std::optional<int> value;
    // An absent parameter counts as false, so plain /maybe leaves the value empty and gets 204.
    if (queryBool(request, "present")) value = 7;
    return optionalResult(value);
  });
  api.put("/json", [](const http::Request& request) { return jsonResult(jsonBody(request)); });
  api.get("/name", [](const http::Request&) { return textResult("plain name", "application/json"); });
  api.get("/scaled", [](const http::Request& request) {
    // Factor 2 gives "4". The cast never sees NaN, because queryDouble refuses it first.
    return textResult(std::to_string(static_cast<int>(2 * queryDouble(request, "factor"))));
  });

  struct Case {
    const char* method;
    const char* target;
    std::string body;
    int status;
    std::string responseBody;
  };
  // The byte FF never occurs in UTF-8, and C0 AF is an overlong form of "/", which UTF-8 forbids.
  // By contrast %C3%A9 and %C3%BC are valid two-byte characters and come back as the same bytes.
  // The adjacent string pieces in the rows keep the hex escapes apart from the text.
  const Case cases[] = {
      {"GET", "/api/bad", "", 400, "bad thing"},
      {"GET", "/api/invalid", "", 400, "invalid call"},
      {"GET", "/api/missing", "", 404, "no device 3"},
      // The cause stays in the log.
      {"GET", "/api/broken", "", 500, "The server could not handle the request; its log says why"},
      // A valid request the server could not carry out says what failed.
      {"GET", "/api/unsaved", "", 500, "The notes could not be saved: No space left on device"},
      {"GET", "/api/busy", "", 409, "Capture already running"},
      {"GET", "/api/running", "", 409, "Already running"},
      {"GET", "/api/devices/5", "", 200, R"({"id":5})"},
      // Unconvertible: before the operation runs, saying so rather than looking like a missing thing. A path
      // names no resource then; a query is a malformed request to one.
      {"GET", "/api/devices/five", "", 404, R"(Path parameter id is not an integer: "five")"},
      {"GET", "/api/scaled?factor=NaN", "", 400, R"(Query parameter factor is not a number: "NaN")"},
      {"GET", "/api/scaled?factor=", "", 400, R"(Query parameter factor is not a number: "")"},
      {"GET", "/api/scaled?factor=2", "", 200, "4"},
      {"GET", "/api/echo/a%C3%A9?q=%C3%BC", "", 200, "a\xC3\xA9\xC3\xBC"},
      {"GET", "/api/echo/a%ff", "", 400, "Path parameter name is not valid UTF-8"},
      {"GET", "/api/echo/a?q=%ff%fe", "", 400, "Query parameter q is not valid UTF-8"},
      {"GET", "/api/echo/a?%C0%AF=1", "", 400, "A query parameter name is not valid UTF-8"},
      {"PUT", "/api/json", "{\"a\":\"\xff\"}", 400, "The request body is not valid UTF-8"},
      {"POST", "/api/nothing", "", 204, ""},
      {"GET", "/api/maybe", "", 204, ""},
      {"GET", "/api/maybe?present=true", "", 200, "7"},
      {"PUT", "/api/json", R"({"a":1})", 200, R"({"a":1})"},
      {"GET", "/api/name", "", 200, "plain name"},  // text stays bare, no JSON quotes
  };
  LogCapture log;
  for (const auto& c : cases) {
    http::Request request;
    request.method = c.method;
    request.target = c.target;
    request.body = c.body;
    // Fills in the path and query from the target, which the server would otherwise do. A failure
    // here means that the case itself is malformed.
    ASSERT_TRUE(http::splitTarget(request));
    auto response = router.handle(request);
    EXPECT_EQ(response.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(response.body, c.responseBody) << c.method << " " << c.target;
  }
  http::Request badJson;
  badJson.method = "PUT";
  // The target has no query or escapes, so the path can be set directly without splitting it.
  badJson.target = badJson.path = "/api/json";
  badJson.body = "{oops";
  auto response = router.handle(badJson);
  EXPECT_EQ(response.status, 400);
  // What follows the prefix is the JSON parser's own wording, which is not pinned.
  EXPECT_TRUE(response.body.starts_with("Invalid JSON body: ")) << response.body;
}

// What a JSON body builds counts against the server's bound on bodies in flight: a body of empty objects takes
// some thirty times its size as a tree.
class BodyMemoryTest : public ServerTest {};

TEST_F(BodyMemoryTest, ATreeLargerThanTheBodyBoundIsRefusedAndItsShareComesBack) {
  // Has to be set before `start()` below, so that the server comes up with the small bound.
  settings_.maxBodyBytesInFlight = 8 * 1024 * 1024;
  RestApi api(router(), "/api");
  // Answers with the number of elements, so a body that passes can be told by a short text.
  api.put("/json", [](const http::Request& request) { return jsonResult(jsonBody(request).size()); });
  TestClient client(start());

  std::string objects = "[";
  // 512 * 1024 objects at 3 bytes each make 1.5 MiB, well below the 8 MiB bound. At some thirty
  // times that, the tree takes over 40 MiB, so it is the tree and not the text that gets refused.
  for (int i = 0; i < 512 * 1024; ++i) objects += i > 0 ? ",{}" : "{}";  // 1.5 MiB of text
  objects += "]";
  // Repeated so that a share which is not given back shows up in this round's second request or in
  // a later round.
  for (int round = 0; round < 3; ++round) {
    auto refused = client.request(bhttp::verb::put, "/api/json", objects, {{"Content-Type", "application/json"}});
    EXPECT_EQ(refused.result_int(), 413u);
    EXPECT_EQ(refused.body(), "Request body too large");
    // Everything the refused one held is back: a body that needs most of the bound still passes.
    std::string large = "[\"" + std::string(2 * 1024 * 1024, 'x') + "\"]";
    auto taken = client.request(bhttp::verb::put, "/api/json", large, {{"Content-Type", "application/json"}});
    EXPECT_EQ(taken.result_int(), 200u);
    // The array holds a single long string, so its size is 1.
    EXPECT_EQ(taken.body(), "1");
  }
}

// The whole frame on a live server: routes, static files, the not-found rules.
class RoutingTest : public ServerTest {
 protected:
  // Both the RestApi and the Routing are gone when this returns. The server keeps working because
  // the route handlers own their operations and the not-found handler owns a copy of the Routing.
  std::uint16_t startFrame() {
    RestApi api(router(), "/api");
    api.get("/devices", [](const http::Request&) { return jsonResult(nlohmann::json::array()); });
    Routing("/api").registerRoutes(api);
    return start();
  }
};

TEST_F(RoutingTest, ApiPathsGet404AndOtherPathsTheStartPage) {
  auto port = startFrame();
  TestClient client(port);
  struct Case {
    bhttp::verb method;
    const char* target;
    int status;
    const char* body;
  };
  // Paths that start with "/api" get an empty 404, whatever the method. Others are rerouted to "/"
  // inside the server, so the client sees the start page with 200 and no redirect. "/ap" is
  // shorter than the prefix and therefore not an API path.
  const Case cases[] = {
      {bhttp::verb::get, "/api/devices", 200, "[]"},
      {bhttp::verb::get, "/api/anything", 404, ""},
      {bhttp::verb::get, "/api", 404, ""},
      {bhttp::verb::get, "/apix", 404, ""},  // plain prefix test
      {bhttp::verb::post, "/api/anything", 404, ""},
      {bhttp::verb::get, "/", 200, "<html>start page</html>"},
      {bhttp::verb::get, "/projects/3/presets", 200, "<html>start page</html>"},
      {bhttp::verb::get, "/ap", 200, "<html>start page</html>"},
      {bhttp::verb::post, "/projects/3", 404, ""},  // rerouted once, and "/" has no POST either
  };
  for (const auto& c : cases) {
    auto response = client.request(c.method, c.target, "");
    EXPECT_EQ(response.result_int(), c.status) << c.target;
    EXPECT_EQ(response.body(), c.body) << c.target;
  }
}

}  // namespace
}  // namespace tavo::rest
