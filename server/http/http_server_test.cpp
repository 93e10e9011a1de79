/*
 * Tests the server from outside, over real loopback sockets. Each test sets its limits in
 * settings_ and its routes on router(), and only then calls start(), which gives the port for the
 * clients. Well-formed requests go through TestClient's calls, while broken, partial or pipelined
 * ones are written as raw bytes. The last tests drive plain sockets and change the process's
 * descriptor limit, which client and server share because both run in this process.
 */
#include "http/http_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <latch>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "core/logging.h"
#include "http/gzip.h"
#include "http/test_server.h"

namespace tavo::http {
namespace {
using namespace testing;
using bhttp::verb;

// Inflates in one call into a fixed 1 MiB buffer, enough for the bodies used here. A stream that
// does not end properly gives a marker text, so the comparison in the test fails visibly.
std::string gunzip(const std::string& data) {
  z_stream stream{};
  inflateInit2(&stream, 15 + 16);
  std::string out(1 << 20, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int result = inflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return result == Z_STREAM_END ? out : "<broken gzip>";
}

class HttpServerTest : public ServerTest {
 protected:
  // Returns the sent object with the path and the query's flag added, so that a test sees what
  // reached the handler. A missing flag becomes an empty string.
  void addEcho() {
    router().add("POST", "/api/echo", [](const Request& request) {
      auto body = nlohmann::json::parse(request.body);
      body["path"] = request.path;
      body["flag"] = request.query("flag").value_or("");
      return Response::json(200, body);
    });
  }
};

TEST_F(HttpServerTest, KeepsConnectionAliveAcrossRequests) {
  addEcho();
  router().add("GET", "/api/ping", [](const Request&) { return Response::text(200, "pong"); });
  auto port = start();
  TestClient client(port);
  // The same client throughout: the later requests succeed only if the server left the connection
  // open.
  for (int i = 0; i < 3; ++i) {
    auto response = client.get("/api/ping");
    EXPECT_EQ(response.result_int(), 200);
    EXPECT_EQ(response.body(), "pong");
    EXPECT_TRUE(response.keep_alive());
  }
  auto echoed = client.request(verb::post, "/api/echo?flag=yes", R"({"n":1})", {{"Content-Type", "application/json"}});
  EXPECT_EQ(echoed[bhttp::field::content_type], "application/json");
  // Compared as parsed JSON, so the order of keys does not matter here.
  EXPECT_EQ(nlohmann::json::parse(echoed.body()), (nlohmann::json{{"n", 1}, {"path", "/api/echo"}, {"flag", "yes"}}));

  // The client asks for the end, so the server must both announce it in the answer and really
  // close.
  auto closing = client.get("/api/ping", {{"Connection", "close"}});
  EXPECT_FALSE(closing.keep_alive());
  EXPECT_TRUE(client.closedByServer(2s));
}

// Mixes routes answered on the I/O thread with routes answered by the workers. The last ping needs
// no worker and could overtake the pool's answer if order were not kept.
TEST_F(HttpServerTest, RequestsSentInOneWriteAreAnsweredInOrder) {
  addEcho();
  router().add(
      "GET", "/api/ping", [](const Request&) { return Response::text(200, "pong"); }, Blocking::Never);
  router().add("GET", "/api/pool", [](const Request&) { return Response::text(200, "pool"); });
  auto port = start();
  TestClient client(port);
  // The body is exactly the 7 bytes of {"n":2}, so the next request begins right behind it; a
  // wrong count would garble all that follows.
  client.writeRaw(
      "GET /api/ping HTTP/1.1\r\nHost: x\r\n\r\n"
      "POST /api/echo HTTP/1.1\r\nHost: x\r\nContent-Length: 7\r\n\r\n{\"n\":2}"
      "GET /api/pool HTTP/1.1\r\nHost: x\r\n\r\n"
      "GET /api/ping HTTP/1.1\r\nHost: x\r\n\r\n");
  // Compared as text: nlohmann::json sorts object keys, hence flag, n, path.
  const char* bodies[] = {"pong", R"({"flag":"","n":2,"path":"/api/echo"})", "pool", "pong"};
  for (const char* body : bodies) {
    auto response = client.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body(), body);
  }
}

TEST_F(HttpServerTest, CompressesLargeTextWhenAccepted) {
  // 5000 equal characters lie well above the minimum size and shrink to a small fraction, which
  // the bound of 200 bytes checks.
  std::string big(5000, 'x');
  router().add("GET", "/api/big", [big](const Request&) { return Response::text(200, big); });
  router().add("GET", "/api/png", [big](const Request&) { return Response::text(200, big, "image/png"); });
  auto port = start();
  TestClient client(port);

  auto gzipped = client.get("/api/big", {{"Accept-Encoding", "deflate, gzip;q=0.8"}});
  EXPECT_EQ(gzipped[bhttp::field::content_encoding], "gzip");
  EXPECT_LT(gzipped.body().size(), 200u);
  EXPECT_TRUE(gunzip(gzipped.body()) == big);

  struct Case {
    const char* target;
    const char* acceptEncoding;
  };
  // Three reasons to stay plain: nothing accepted, gzip refused by q=0, and a type that is
  // compressed already. The body must arrive unchanged each time.
  for (const auto& c : {Case{"/api/big", ""}, Case{"/api/big", "gzip;q=0"}, Case{"/api/png", "gzip"}}) {
    auto plain = client.get(c.target, {{"Accept-Encoding", c.acceptEncoding}});
    EXPECT_EQ(plain[bhttp::field::content_encoding], "") << c.target << " " << c.acceptEncoding;
    EXPECT_EQ(plain.body(), big);
  }
}

TEST_F(HttpServerTest, OversizedBodyGets413AndClose) {
  settings_.maxBodyBytes = 1024;
  // Set by the handler, to prove that a refused body does not reach it.
  bool called = false;
  router().add("POST", "/api/upload", [&](const Request&) {
    called = true;
    return Response::empty(204);
  });
  auto port = start();

  TestClient declared(port);
  // The declared 4096 bytes exceed the bound of 1024, so the length alone is enough to refuse. The
  // connection must close, since the unread body would otherwise be taken for the next request.
  auto response = declared.request(verb::post, "/api/upload", std::string(4096, 'a'));
  EXPECT_EQ(response.result_int(), 413);
  EXPECT_FALSE(response.keep_alive());
  EXPECT_TRUE(declared.closedByServer(2s));

  // A chunked body has no declared length: the bound applies while it arrives.
  TestClient chunked(port);
  // Chunk sizes are hexadecimal: 800 is 2048 bytes, twice the bound.
  chunked.writeRaw(
      "POST /api/upload HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
      "800\r\n" +
      std::string(2048, 'b') + "\r\n0\r\n\r\n");
  auto chunkedResponse = chunked.readResponse();
  ASSERT_TRUE(chunkedResponse);
  EXPECT_EQ(chunkedResponse->result_int(), 413);
  // Checked before the fitting upload below, which does call the handler.
  EXPECT_FALSE(called);

  TestClient fitting(port);
  EXPECT_EQ(fitting.request(verb::post, "/api/upload", std::string(1000, 'c')).result_int(), 204);
}

TEST_F(HttpServerTest, BodiesInFlightShareOneBoundBeyondWhichRequestsGet503) {
  // One body of 2000 bytes fits both bounds, but two together make 4000 and pass the 3000 allowed
  // in flight.
  settings_.maxBodyBytes = 2048;
  settings_.maxBodyBytesInFlight = 3000;
  router().add("POST", "/api/upload", [](const Request&) { return Response::empty(204); });
  auto port = start();
  const std::string header = "POST /api/upload HTTP/1.1\r\nHost: x\r\nContent-Length: 2000\r\n\r\n";
  TestClient first(port);
  // Only half of the body is sent, so this request stays open and keeps its share claimed.
  first.writeRaw(header + std::string(1000, 'a'));
  std::this_thread::sleep_for(500ms);  // until its header is read and its body's share claimed
  TestClient second(port);
  // The header alone: the 503 must come from the declared length, without waiting for the body.
  second.writeRaw(header);
  auto refused = second.readResponse();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->result_int(), 503);
  EXPECT_TRUE(second.closedByServer(2s));

  first.writeRaw(std::string(1000, 'a'));
  auto served = first.readResponse();
  ASSERT_TRUE(served);
  EXPECT_EQ(served->result_int(), 204);
  // The share comes back with the answer.
  TestClient third(port);
  // Another 2000 bytes fit only if the first request's share was released; 4000 would be refused
  // again.
  EXPECT_EQ(third.request(verb::post, "/api/upload", std::string(2000, 'b')).result_int(), 204);
}

// Covers a broken request line, version, header line, path escape and length, then the Host rules:
// HTTP/1.1 needs one, and two are refused even when they are equal and the version is 1.0.
TEST_F(HttpServerTest, MalformedRequestsGet400AndClose) {
  auto port = start();
  const char* requests[] = {
      "GARBAGE\r\n\r\n",
      "GET /index.html HTTP/9.9\r\n\r\n",
      "GET / HTTP/1.1\r\nBad Header Line\r\n\r\n",
      "GET /bad%zzpath HTTP/1.1\r\nHost: x\r\n\r\n",
      "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: nope\r\n\r\n",
      "GET / HTTP/1.1\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n",
      "GET / HTTP/1.0\r\nHost: x\r\nHost: x\r\n\r\n",
  };
  for (const char* raw : requests) {
    // A new client for each case, because the server closes the connection after every 400.
    TestClient client(port);
    client.writeRaw(raw);
    auto response = client.readResponse();
    ASSERT_TRUE(response) << raw;
    EXPECT_EQ(response->result_int(), 400) << raw;
    EXPECT_TRUE(client.closedByServer(2s)) << raw;
  }
}

TEST_F(HttpServerTest, OversizedHeaderGets431) {
  settings_.maxHeaderBytes = 1024;
  auto port = start();
  TestClient client(port);
  // The header passes the bound of 1024 bytes four times over while the request is otherwise
  // valid, so the size is the only ground for refusal.
  client.writeRaw("GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(4096, 'h') + "\r\n\r\n");
  auto response = client.readResponse();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->result_int(), 431);
}

TEST_F(HttpServerTest, IdleAndHalfSentRequestsAreClosed) {
  // Far below the 2 s the client waits, so a close within that time comes from these limits and
  // not from the long defaults.
  settings_.idleTimeout = 150ms;
  settings_.headerTimeout = 150ms;
  auto port = start();
  TestClient idle(port);
  EXPECT_TRUE(idle.closedByServer(2s));

  TestClient halfHeader(port);
  // The blank line that ends a header is missing, so the server is left waiting in the middle of
  // it.
  halfHeader.writeRaw("GET / HTTP/1.1\r\nHost: x\r\n");
  EXPECT_TRUE(halfHeader.closedByServer(2s));
}

TEST_F(HttpServerTest, EachPhaseKeepsItsOwnDeadline) {
  // Idle and body limits far beyond the test: only the header limit may close anything in time.
  settings_.idleTimeout = 30s;
  settings_.bodyTimeout = 30s;
  settings_.headerTimeout = 300ms;
  router().add("GET", "/api/slow", [](const Request&) {
    // Longer than the header limit of 300 ms, which must not run on while the handler works.
    std::this_thread::sleep_for(800ms);
    return Response::text(200, "late");
  });
  router().add(
      "GET", "/api/ping", [](const Request&) { return Response::text(200, "pong"); }, Blocking::Never);
  auto port = start();

  // The header's limit is shorter than the idle wait it follows, and still counts.
  TestClient afterRequests(port);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(afterRequests.get("/api/ping").body(), "pong");
  // After three complete requests the connection has been idle in between. Half a header must now
  // start the 300 ms limit; the 30 s idle limit could not close it within the 5 s allowed.
  afterRequests.writeRaw("GET /api/ping HTTP/1.1\r\nHost: x\r\n");
  EXPECT_TRUE(afterRequests.closedByServer(5s));

  // A handler slower than every limit still answers: the time is the server's, not the client's.
  TestClient slow(port);
  auto response = slow.get("/api/slow");
  EXPECT_EQ(response.result_int(), 200);
  EXPECT_EQ(response.body(), "late");
  // The connection must still be usable after the slow answer.
  EXPECT_EQ(slow.get("/api/ping").body(), "pong");
}

TEST_F(HttpServerTest, AcceptsTheAbsoluteFormAndAnHttp10RequestWithoutHost) {
  router().add("GET", "/api/ping",
               [](const Request& request) { return Response::text(200, request.query("q").value_or("pong")); });
  auto port = start();
  struct Case {
    const char* raw;
    const char* body;
  };
  // The scheme and host of an absolute target are dropped and only path and query are routed. The
  // scheme may be in capitals, and a target without a path means "/", which gives the start page.
  // HTTP/1.0 may leave out Host.
  for (auto c : {Case{"GET http://127.0.0.1:8080/api/ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "pong"},
                 Case{"GET HTTPS://example/api/ping?q=abs HTTP/1.1\r\nHost: example\r\n\r\n", "abs"},
                 Case{"GET http://example HTTP/1.1\r\nHost: example\r\n\r\n", "<html>start page</html>"},
                 Case{"GET /api/ping HTTP/1.0\r\n\r\n", "pong"}}) {
    TestClient client(port);
    client.writeRaw(c.raw);
    auto response = client.readResponse();
    ASSERT_TRUE(response) << c.raw;
    EXPECT_EQ(response->result_int(), 200) << c.raw;
    EXPECT_EQ(response->body(), c.body) << c.raw;
  }
}

TEST_F(HttpServerTest, ServesStaticFilesInsideTheWebRootOnly) {
  dir_.write("web/app/main.js", "console.log(1);");
  // Lies beside the web root, not in it, so it is reachable only by climbing out.
  dir_.write("secret.txt", "do not serve");
  auto port = start();
  TestClient client(port);

  auto index = client.get("/");
  EXPECT_EQ(index.result_int(), 200);
  EXPECT_EQ(index.body(), "<html>start page</html>");
  EXPECT_EQ(index[bhttp::field::content_type], "text/html; charset=utf-8");

  auto script = client.get("/app/main.js");
  EXPECT_EQ(script[bhttp::field::content_type], "text/javascript; charset=utf-8");

  // HEAD must report the length of the file, the 15 bytes of "console.log(1);", without sending
  // them. readResponse() is told so with its argument.
  TestRequest head{verb::head, "/app/main.js", 11};
  head.set(bhttp::field::host, "x");
  client.write(head);
  auto headResponse = client.readResponse(true);
  ASSERT_TRUE(headResponse);
  EXPECT_EQ(headResponse->result_int(), 200);
  EXPECT_EQ((*headResponse)[bhttp::field::content_length], "15");

  dir_.write("web/.git/config", "[core]");
  dir_.write("web/app/.env", "PASSWORD=x");
  // The first three climb out of the root, plainly and with escaped dots (%2e) and slashes (%2f),
  // so the check has to hold after decoding. The other three name dot files inside the root, which
  // must look as if they did not exist.
  for (const char* target : {"/../secret.txt", "/%2e%2e/secret.txt", "/app/..%2f..%2fsecret.txt", "/.git/config",
                             "/%2egit/config", "/app/.env"}) {
    EXPECT_EQ(client.get(target).result_int(), 404) << target;
  }
}

TEST_F(HttpServerTest, HandlersRunOnWorkersSeveralAtATime) {
  std::latch bothInside(2);
  std::atomic<bool> onIoThread{false};
  router().add("GET", "/api/slow", [&](const Request&) {
    // Both requests must be inside at once, or this waits for ever (bounded by the client's time-out).
    bothInside.arrive_and_wait();
    if (core::currentThreadName().starts_with("http-io")) onIoThread = true;
    return Response::text(200, "done");
  });
  auto port = start();
  // Each call opens its own connection, because requests on one connection are answered in turn
  // and would not meet in the handler.
  auto call = [port] {
    TestClient client(port, 3s);
    return client.get("/api/slow").body();
  };
  auto first = std::async(std::launch::async, call);
  auto second = std::async(std::launch::async, call);
  EXPECT_EQ(first.get(), "done");
  EXPECT_EQ(second.get(), "done");
  // Both handlers have finished by now, as both answers have been read.
  EXPECT_FALSE(onIoThread);
}

TEST_F(HttpServerTest, NeverBlockingRoutesAnswerOnTheIoThreadWithTheSameBytes) {
  // The handler runs on I/O and worker threads, so the list it fills needs a lock.
  std::mutex mutex;
  std::vector<std::string> threads;
  auto handler = [&](const Request&) {
    std::lock_guard lock(mutex);
    threads.push_back(core::currentThreadName());
    return Response::json(200, {{"version", "1.3.2.1"}});
  };
  router().add("GET", "/api/fast", handler, Blocking::Never);
  router().add("GET", "/api/slow", handler);
  // A filter that would block on some requests sends those to the workers.
  router().addFilter([](const Request&) { return std::nullopt; },
                     [](const Request& request) { return request.header("X-Slow").has_value(); });
  auto port = start();
  TestClient client(port);
  auto fast = client.get("/api/fast");
  auto slow = client.get("/api/slow");
  auto filtered = client.get("/api/fast", {{"X-Slow", "1"}});
  // Handled by the GET route, which is why the handler is counted a fourth time below.
  TestRequest headRequest{verb::head, "/api/fast", 11};
  headRequest.set(bhttp::field::host, "127.0.0.1");
  client.write(headRequest);
  auto headAnswer = client.readResponse(true);
  ASSERT_TRUE(headAnswer);
  auto& head = *headAnswer;
  // Names and values in the order sent, so a field that is moved or missing on one of the two
  // paths shows up too.
  auto headers = [](const TestResponse& response) {
    std::vector<std::pair<std::string, std::string>> fields;
    for (const auto& field : response) {
      fields.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    return fields;
  };
  EXPECT_EQ(fast.body(), slow.body());
  EXPECT_EQ(headers(fast), headers(slow));
  EXPECT_EQ(headers(head), headers(slow));
  EXPECT_TRUE(head.body().empty());
  EXPECT_TRUE(fast.keep_alive());
  std::lock_guard lock(mutex);
  // The requests went out one after another, so the entries stand in that order: fast, slow,
  // filtered, HEAD. The third is the fast route, moved to a worker by the filter.
  ASSERT_EQ(threads.size(), 4u);
  EXPECT_TRUE(threads[0].starts_with("http-io")) << threads[0];
  EXPECT_TRUE(threads[1].starts_with("http-worker")) << threads[1];
  EXPECT_TRUE(threads[2].starts_with("http-worker")) << threads[2];
  EXPECT_TRUE(threads[3].starts_with("http-io")) << threads[3];
}

TEST_F(HttpServerTest, StopClosesOpenConnectionsAndRestartsNot) {
  auto port = start();
  TestClient client(port);
  // An answered request proves that the connection is established and open when the stop comes.
  EXPECT_EQ(client.get("/").result_int(), 200);
  server_->stop();
  EXPECT_TRUE(client.closedByServer(2s));
  EXPECT_FALSE(server_->isRunning());
  server_->stop();  // a second stop does nothing
}

TEST_F(HttpServerTest, TakenPortGivesPortBindError) {
  auto port = start();
  auto settings = settings_;
  // start() gives the port really bound, so the second server asks for exactly the one in use.
  settings.port = port;
  HttpServer second(settings);
  try {
    second.start();
    FAIL() << "the second server started";
  } catch (const PortBindError& error) {
    // The error lists all ports asked for, so a single entry also relies on TLS being off in these
    // settings.
    EXPECT_EQ(error.ports(), (std::vector<int>{port}));
  }
  EXPECT_FALSE(second.isRunning());
}

// Everything logged while it lives.
class LoggedLines {
 public:
  // The sink writes into text_ by reference, so text_ must stay declared before sink_: it is then
  // built first and destroyed last.
  LoggedLines() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(text_)) { core::setExtraLogSink(sink_); }
  // Unhooked before the members go, so that later log lines do not reach a stream that no longer
  // exists.
  ~LoggedLines() { core::setExtraLogSink(nullptr); }
  // Counts lines that contain `part`, not occurrences. It reads everything logged since
  // construction, so repeated calls do not consume anything.
  std::size_t count(std::string_view part) {
    sink_->flush();
    std::istringstream lines(text_.str());
    std::size_t found = 0;
    for (std::string line; std::getline(lines, line);) found += line.find(part) != std::string::npos;
    return found;
  }

 private:
  std::ostringstream text_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

TEST_F(HttpServerTest, OutOfDescriptorsTheListenerPausesAndLogsOncePerEpisode) {
  router().add("GET", "/api/ping", [](const Request&) { return Response::text(200, "pong"); });
  auto port = start();
  LoggedLines log;
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // The entries of /proc/self/fd are the descriptors open in this process now. The new limit
  // leaves about 16 more, whatever the test environment already holds.
  auto open = static_cast<rlim_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
  rlimit low = saved;
  low.rlim_cur = open + 16;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  // Connections the kernel completes while the server has no descriptor left to accept them with.
  std::vector<int> clients;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Opens sockets until none can be had, with 64 as a stop. The server shares the limit, so it
  // then finds no descriptor for the connections waiting in its backlog.
  for (int fd; clients.size() < 64 && (fd = ::socket(AF_INET, SOCK_STREAM, 0)) >= 0;) {
    clients.push_back(fd);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  // Long enough for the listener to meet the shortage repeatedly; the single log line expected
  // below shows that it does not report each attempt.
  std::this_thread::sleep_for(1500ms);
  // Closing the clients gives descriptors back, and restoring the limit ends the shortage
  // altogether.
  for (int fd : clients) ::close(fd);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(log.count("Accepting a connection failed"), 1u);

  // A new client must be served without a restart, and the recovery must be logged once as well.
  TestClient client(port);
  EXPECT_EQ(client.get("/api/ping").result_int(), 200);
  EXPECT_EQ(log.count("Accepting connections works again after"), 1u);
}

TEST_F(HttpServerTest, BurstOfConnectionsIsAllAnswered) {
  settings_.ioThreads = 3;
  router().add(
      "GET", "/api/ping", [](const Request&) { return Response::text(200, "pong"); }, Blocking::Never);
  auto port = start();
  constexpr std::size_t kConnections = 500;
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit raised = saved;
  // Asks for 2000 descriptors, but not beyond the hard limit, and does not lower a soft limit that
  // is higher already.
  raised.rlim_cur = std::max<rlim_t>(saved.rlim_cur, std::min<rlim_t>(saved.rlim_max, 4 * kConnections));
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
  // Each connection takes two descriptors here, the client's end and the server's, so 500 need
  // 1000, with 64 to spare for everything else.
  ASSERT_GE(raised.rlim_cur, 2 * kConnections + 64) << "too few descriptors for the burst";

  // All connect at once, so that the server finds them waiting in its backlog together.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  struct Client {
    explicit Client(int socket) : fd(socket) {}
    int fd;
    bool sent = false;
    std::string received;
    bool done = false;
  };
  std::vector<Client> clients;
  for (std::size_t i = 0; i < kConnections; ++i) {
    // Non-blocking, so that connect() returns at once with EINPROGRESS and all 500 are under way
    // before any request is sent.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(fd, 0);
    clients.emplace_back(fd);
    int result = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ASSERT_TRUE(result == 0 || errno == EINPROGRESS) << std::strerror(errno);
  }
  // With "Connection: close" the end of the stream marks the end of the answer, so the loop needs
  // no HTTP parsing.
  const std::string request = "GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  auto deadline = std::chrono::steady_clock::now() + 30s;
  std::size_t finished = 0;
  while (finished < kConnections && std::chrono::steady_clock::now() < deadline) {
    // Rebuilt each round from the clients not yet done. fds[i] belongs to owners[i]; the pointers
    // stay valid because `clients` does not grow any more.
    std::vector<pollfd> fds;
    std::vector<Client*> owners;
    for (auto& client : clients) {
      if (client.done) continue;
      // Writable means that the connection attempt is over, so POLLOUT is awaited until the
      // request is sent and POLLIN from then on.
      fds.push_back({client.fd, static_cast<short>(client.sent ? POLLIN : POLLOUT), 0});
      owners.push_back(&client);
    }
    // The 100 ms limit brings the loop back to its deadline even when no socket has news.
    if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      auto& client = *owners[i];
      if (fds[i].revents == 0) continue;
      if (!client.sent) {
        // Small enough to go out in one piece on loopback.
        ASSERT_EQ(::send(client.fd, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        client.sent = true;
        continue;
      }
      char chunk[1024];
      auto n = ::recv(client.fd, chunk, sizeof chunk, 0);
      // Data may come in pieces, so the client stays in the loop until recv() reports the end. An
      // error other than EAGAIN ends it too; what it has received by then decides whether it
      // counts as answered.
      if (n > 0) {
        client.received.append(chunk, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EAGAIN) {
        client.done = true;
        ++finished;
      }
    }
  }
  std::size_t answered = 0;
  for (auto& client : clients) {
    // Both the status line and the complete body are needed, so an answer that was cut off is not
    // counted.
    answered += client.received.starts_with("HTTP/1.1 200") && client.received.ends_with("pong");
    ::close(client.fd);
  }
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  // Two counts tell the failures apart: connections that hung until the deadline, and connections
  // that ended without a full answer.
  EXPECT_EQ(finished, kConnections);
  EXPECT_EQ(answered, kConnections);
}

}  // namespace
}  // namespace tavo::http
