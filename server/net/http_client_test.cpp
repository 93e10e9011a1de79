#include "net/http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <atomic>
#include <sstream>

#include "net/loopback_test_server.h"

namespace tavo::net {
namespace {

using test_support::httpResponse;
using test_support::LoopbackTestServer;
using test_support::ReceivedRequest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using Clock = std::chrono::steady_clock;

HttpRequest get(std::string uri) {
  return HttpRequest{"GET", std::move(uri), {}, {}};
}

template <typename F>
struct LambdaRequestHook : HttpRequestHook {
  explicit LambdaRequestHook(F f) : f(std::move(f)) {}
  void filter(HttpRequest& request) override { f(request); }
  F f;
};

template <typename F>
struct LambdaResponseHook : HttpResponseHook {
  explicit LambdaResponseHook(F f) : f(std::move(f)) {}
  void filter(const HttpRequest& request, const HttpResponse& response) override { f(request, response); }
  F f;
};

template <typename F>
std::shared_ptr<HttpRequestHook> requestHook(F f) {
  return std::make_shared<LambdaRequestHook<F>>(std::move(f));
}
template <typename F>
std::shared_ptr<HttpResponseHook> responseHook(F f) {
  return std::make_shared<LambdaResponseHook<F>>(std::move(f));
}

// Sends a head, then body pieces until the client goes or the server stops.
void endlessStream(const ReceivedRequest&, LoopbackTestServer::Connection& connection) {
  connection.write("HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n\r\n");
  while (!connection.stopping() && connection.write("--frame\r\nContent-Length: 4\r\n\r\nJPEG\r\n")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

HttpClientOptions readTimeout(std::chrono::milliseconds timeout) {
  HttpClientOptions options;
  options.readTimeout = timeout;
  return options;
}

void logAt(spdlog::level::level_enum level, bool console) {
  core::LogSettings settings;
  settings.file.clear();
  settings.console = console;
  settings.level = level;
  core::configureLogging(settings);
}

template <typename F>
std::chrono::milliseconds timed(F f) {
  auto start = Clock::now();
  f();
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

TEST(HttpClientTest, HooksSeeTheRequestBeforeItGoesAndTheResponseBeforeTheCaller) {
  LoopbackTestServer server([](const ReceivedRequest&, auto& connection) {
    connection.write(httpResponse(200, {{"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}, {"X-Long", "first"}}, "hello"));
  });
  HttpClient client;
  std::vector<std::string> events;
  client.addRequestHook(requestHook([&](HttpRequest& request) {
    events.push_back("request hook 1");
    request.headers.set("X-Token", "one");
  }));
  client.addRequestHook(requestHook([&](HttpRequest& request) {
    events.push_back("request hook 2 sees " + *request.headers.get("X-Token"));
    request.headers.set("X-Token", "two");
  }));
  client.addResponseHook(responseHook([&](const HttpRequest& request, const HttpResponse& response) {
    events.push_back("response hook: " + *request.headers.get("X-Token") + " " + std::to_string(response.status) + " " +
                     *response.headers.get("set-cookie"));
  }));

  auto response = client.send(get(server.url("/path?query=1")));
  events.push_back("caller");

  EXPECT_THAT(events,
              ElementsAre("request hook 1", "request hook 2 sees one", "response hook: two 200 a=1,b=2", "caller"));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.reason, "Status");
  EXPECT_EQ(response.body, "hello");
  EXPECT_EQ(response.headers.values("Set-Cookie"), (std::vector<std::string>{"a=1", "b=2"}));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/path?query=1");
  EXPECT_EQ(requests[0].headers.values("X-Token"), std::vector<std::string>{"two"});
}

TEST(HttpClientTest, SendsEveryMethodWithItsBody) {
  LoopbackTestServer server([](const ReceivedRequest& request, auto& connection) {
    connection.write(httpResponse(201, {}, request.method == "HEAD" ? "" : request.method + ":" + request.body));
  });
  HttpClient client;
  struct Case {
    const char* method;
    const char* body;
  };
  for (auto [method, body] : {Case{"GET", ""}, Case{"POST", "{\"a\":1}"}, Case{"PUT", ""}, Case{"PATCH", "p"},
                              Case{"DELETE", ""}, Case{"HEAD", ""}}) {
    auto response = client.send(HttpRequest{method, server.url("/m"), {{"Content-Type", "application/json"}}, body});
    EXPECT_EQ(response.status, 201) << method;
    EXPECT_EQ(response.body, std::string(method) == "HEAD" ? "" : std::string(method) + ":" + body);
  }
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(requests[1].body, "{\"a\":1}");
  EXPECT_FALSE(requests[1].headers.contains("Expect"));
  EXPECT_EQ(requests[2].headers.get("Content-Length"), "0");
}

TEST(HttpClientTest, RefusesRequestsThatWouldSmuggleHeadersAndSendsNothing) {
  LoopbackTestServer server([](const ReceivedRequest&, auto& connection) { connection.write(httpResponse(200)); });
  HttpClient client;
  std::vector<HttpRequest> refused = {
      HttpRequest{"GET", server.url("/"), {{"X-Name", "cam\r\nX-Evil: 1"}}, {}},
      HttpRequest{"GET", server.url("/"), {{"Bad Name", "x"}}, {}},
      HttpRequest{"GET X", server.url("/"), {}, {}},
      HttpRequest{"GET", server.url("/a b"), {}, {}},
  };
  for (const auto& request : refused) EXPECT_THROW(client.send(request), std::invalid_argument);

  HttpClient hooked;
  hooked.addRequestHook(requestHook([](HttpRequest& request) { request.headers.set("X-User", "a\nb"); }));
  EXPECT_THROW(hooked.send(get(server.url("/"))), std::invalid_argument);
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClientTest, AFailingHookReachesTheCaller) {
  LoopbackTestServer server([](const ReceivedRequest&, auto& connection) { connection.write(httpResponse(401)); });
  HttpClient before;
  before.addRequestHook(requestHook([](HttpRequest&) -> void { throw std::logic_error("no credentials"); }));
  EXPECT_THROW(before.send(get(server.url("/"))), std::logic_error);
  EXPECT_TRUE(server.requests().empty()) << "the request is not sent";

  HttpClient after;
  after.addResponseHook(responseHook([](const auto&, const auto&) -> void { throw std::logic_error("bad answer"); }));
  EXPECT_THROW(after.send(get(server.url("/"))), std::logic_error);
}

TEST(HttpClientTest, StreamsTheBodyPieceByPiece) {
  LoopbackTestServer server([](const ReceivedRequest&, auto& connection) {
    connection.write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n");
    for (int i = 0; i < 5; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      connection.write("piece" + std::to_string(i) + ";");
    }
  });
  HttpClient client;
  std::string body;
  int heads = 0;
  auto head =
      client.stream(get(server.url("/stream")), {.onHead =
                                                     [&](const HttpResponse& response) {
                                                       ++heads;
                                                       EXPECT_EQ(response.headers.get("Content-Type"), "text/plain");
                                                       return true;
                                                     },
                                                 .onBody =
                                                     [&](std::string_view piece) {
                                                       body += piece;
                                                       return true;
                                                     }});
  EXPECT_EQ(heads, 1);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(body, "piece0;piece1;piece2;piece3;piece4;");
}

TEST(HttpClientTest, AHandlerEndsAnEndlessStreamWithoutError) {
  LoopbackTestServer server(endlessStream);
  HttpClient client;
  std::size_t received = 0;
  auto head = client.stream(get(server.url("/mjpeg")), {.onHead = {}, .onBody = [&](std::string_view piece) {
                                                          received += piece.size();
                                                          return received < 1000;
                                                        }});
  EXPECT_EQ(head.status, 200);
  EXPECT_GE(received, 1000u);

  // Declining at the head leaves the body unread.
  bool bodySeen = false;
  client.stream(get(server.url("/mjpeg")), {.onHead = [](const HttpResponse&) { return false; },
                                            .onBody = [&](std::string_view) { return bodySeen = true; }});
  EXPECT_FALSE(bodySeen);
}

TEST(HttpClientTest, AStopFromAnotherThreadEndsAStalledStreamAtOnce) {
  LoopbackTestServer server([](const ReceivedRequest&, auto& connection) {
    connection.write("HTTP/1.1 200 OK\r\n\r\nsome");
    connection.waitForStop(std::chrono::seconds(10));
  });
  HttpClient client(readTimeout(std::chrono::seconds(30)));
  std::stop_source stop;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.request_stop();
  });
  auto elapsed = timed([&] {
    try {
      client.stream(get(server.url("/")), {.onHead = {}, .onBody = [](std::string_view) { return true; }},
                    stop.get_token());
      ADD_FAILURE() << "stream ended normally";
    } catch (const HttpError& error) {
      EXPECT_EQ(error.kind(), HttpError::Kind::cancelled);
    }
  });
  EXPECT_LT(elapsed.count(), 900);
}

TEST(HttpClientTest, ASilentPeerTimesOutBeforeTheHeadAndWithinTheBody) {
  struct Case {
    const char* name;
    const char* before;
  };
  for (auto [name, before] : {Case{"before head", ""}, Case{"within body", "HTTP/1.1 200 OK\r\n\r\npart"}}) {
    LoopbackTestServer server([before](const ReceivedRequest&, auto& connection) {
      connection.write(before);
      connection.waitForStop(std::chrono::seconds(10));
    });
    HttpClient client(readTimeout(std::chrono::milliseconds(150)));
    auto elapsed = timed([&] {
      try {
        client.send(get(server.url("/")));
        ADD_FAILURE() << name;
      } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::timeout) << name << ": " << error.what();
        EXPECT_THAT(error.what(), HasSubstr("no data for 150 ms")) << name;
      }
    });
    EXPECT_GE(elapsed.count(), 140) << name;
    EXPECT_LT(elapsed.count(), 900) << name;
  }
}

// A peer that sends its head a byte at a time is slow, not silent: the time-out counts bytes, not whole lines.
TEST(HttpClientTest, AHeadThatTricklesInIsNoSilence) {
  LoopbackTestServer server([](const ReceivedRequest&, auto& connection) {
    std::string answer = "HTTP/1.1 200 OK\r\nX-Slow: abcdefghijklmnopqrstuvwxyz\r\nContent-Length: 2\r\n\r\nok";
    for (char byte : answer) {
      if (!connection.write(std::string(1, byte)) || connection.waitForStop(std::chrono::milliseconds(25))) return;
    }
    connection.waitForStop(std::chrono::seconds(10));
  });
  HttpClient client(readTimeout(std::chrono::milliseconds(250)));
  auto response = client.send(get(server.url("/")));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "ok");
}

// A camera whose answer opens with a folded header line, right after an ordinary answer with headers: no state of
// the earlier exchange may carry over into the next one (it did while one libcurl handle served them all).
TEST(HttpClientTest, AnAnswerOpeningWithAFoldedLineIsRefusedAndTheClientGoesOn) {
  std::atomic<int> answered{0};
  LoopbackTestServer server([&](const ReceivedRequest&, auto& connection) {
    if (answered++ == 1) {
      connection.write("HTTP/1.1 200 OK\r\n folded: continues nothing\r\nContent-Length: 0\r\n\r\n");
    } else {
      connection.write(httpResponse(200, {{"Server", "camera"}, {"X-Camera-Model", "a model of some length"}}, "ok"));
    }
  });
  HttpClient client;
  EXPECT_EQ(client.send(get(server.url("/first"))).body, "ok");
  try {
    client.send(get(server.url("/folded")));
    ADD_FAILURE() << "an answer without a header to continue is refused";
  } catch (const HttpError& error) {
    EXPECT_EQ(error.kind(), HttpError::Kind::protocol) << error.what();
  }
  EXPECT_EQ(client.send(get(server.url("/third"))).body, "ok");
}

// A header line without end is refused by libcurl as "Out of memory", which sends the user looking for RAM: the
// failure says what the peer did.
TEST(HttpClientTest, AHeaderOverTheLimitIsToldAsSuch) {
  LoopbackTestServer server([](const ReceivedRequest&, auto& connection) {
    connection.write("HTTP/1.1 200 OK\r\nX-Long: ");
    for (int i = 0; i < 4 && connection.write(std::string(64 * 1024, 'a')); ++i) {
    }
    connection.waitForStop(std::chrono::seconds(5));
  });
  HttpClient client;
  try {
    client.send(get(server.url("/long")));
    ADD_FAILURE() << "took an endless header";
  } catch (const HttpError& error) {
    EXPECT_EQ(error.kind(), HttpError::Kind::tooLarge) << error.what();
    EXPECT_THAT(error.what(), ::testing::EndsWith(" failed: the answer's header was longer than 100 KiB"));
  }
}

TEST(HttpClientTest, FailuresNameTheRequestWithoutCredentials) {
  int port;
  {
    LoopbackTestServer closed([](const auto&, auto&) {});
    port = closed.port();
  }
  HttpClient client;
  try {
    client.send(get("http://admin:secret@127.0.0.1:" + std::to_string(port) + "/x"));
    ADD_FAILURE() << "connected to a closed port";
  } catch (const HttpError& error) {
    EXPECT_EQ(error.kind(), HttpError::Kind::connect);
    EXPECT_THAT(error.what(), HasSubstr("GET http://127.0.0.1:" + std::to_string(port) + "/x failed"));
    EXPECT_THAT(error.what(), Not(HasSubstr("secret")));
  }

  LoopbackTestServer server(
      [](const ReceivedRequest&, auto& connection) { connection.write(httpResponse(200, {}, std::string(100, 'x'))); });
  HttpClientOptions options;
  options.maxBodyBytes = 10;
  HttpClient small(options);
  try {
    small.send(get(server.url("/big")));
    ADD_FAILURE() << "accepted a body over the limit";
  } catch (const HttpError& error) {
    EXPECT_EQ(error.kind(), HttpError::Kind::tooLarge);
  }
}

TEST(HttpClientTest, DebugLinesShowNeitherUserInformationNorCredentials) {
  LoopbackTestServer server([](const ReceivedRequest&, auto& connection) {
    connection.write(httpResponse(200, {{"Set-Cookie", "session=s3cr3t"}}));
  });
  std::ostringstream log;
  logAt(spdlog::level::debug, false);
  core::setExtraLogSink(std::make_shared<spdlog::sinks::ostream_sink_mt>(log));
  HttpClient client;
  auto uri = "http://admin:secret@127.0.0.1:" + std::to_string(server.port()) + "/cgi?x=1";
  client.send(HttpRequest{"GET", uri, {{"Authorization", "Basic YWRtaW46c2VjcmV0"}}, {}});
  core::setExtraLogSink(nullptr);
  logAt(spdlog::level::info, true);

  EXPECT_THAT(log.str(), HasSubstr("GET " + server.url("/cgi?x=1") + " -> 200"));
  EXPECT_THAT(log.str(), Not(HasSubstr("secret")));
  EXPECT_THAT(log.str(), Not(HasSubstr("YWRtaW46c2VjcmV0")));
}

TEST(HttpMessageTest, HeadersAndUrisForLogs) {
  HttpHeaders headers{{"Content-Type", "image/jpeg"}, {"set-cookie", "a"}, {"Set-Cookie", "b"}, {"X", "1"}};
  headers.add("x", "2");
  EXPECT_EQ(headers.toLogText(), "{Content-Type=[image/jpeg], set-cookie=[<redacted>, <redacted>], X=[1, 2]}");
  EXPECT_EQ(headers.get("X"), "1,2");
  headers.set("x", "3");
  EXPECT_EQ(headers.values("X"), std::vector<std::string>{"3"});

  struct Case {
    const char* uri;
    const char* redacted;
  };
  for (auto [uri, redacted] : {Case{"http://u:p@cam/x", "http://cam/x"}, Case{"http://u:p@w@cam:80", "http://cam:80"},
                               Case{"http://cam/a@b", "http://cam/a@b"}, Case{"https://u@[::1]/", "https://[::1]/"},
                               Case{"not a uri", "not a uri"}}) {
    EXPECT_EQ(redactUri(uri), redacted);
  }
}

}  // namespace
}  // namespace tavo::net
