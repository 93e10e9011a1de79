/*
 * Drives AsyncHttpClient against loopback servers inside the test process, so real sockets and the
 * shared event thread take part. The handlers fix how the peer behaves: answerOk() echoes the
 * request target, stall() holds the connection without answering. kindOf() turns a failed future
 * into the kind of its HttpError. Since the event thread belongs to the process and not to a test,
 * thread counts are polled through becomes() where a loop may still be starting or ending.
 */
#include "net/async_http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "net/loopback_test_server.h"
#include "runtime/errors.h"

namespace tavo::net {
namespace {

using test_support::httpResponse;
using test_support::LoopbackTestServer;
using test_support::ReceivedRequest;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

HttpRequest get(std::string uri, HttpHeaders headers = {}) {
  return HttpRequest{"GET", std::move(uri), std::move(headers), {}};
}

// The echoed target lets a test tell which request a response belongs to when many run at once.
void answerOk(const ReceivedRequest& request, LoopbackTestServer::Connection& connection) {
  connection.write(httpResponse(200, {{"Content-Type", "text/plain"}}, "echo " + request.target));
}

// Accepts and keeps quiet until the server stops.
void stall(const ReceivedRequest&, LoopbackTestServer::Connection& connection) {
  // 10 s outlasts the longest read time-out used against this handler, 5000 ms.
  connection.waitForStop(10s);
}

// Waits up to 5 s. Only HttpError is caught: another exception, such as runtime::CancelledError,
// leaves the helper and fails the test.
HttpError::Kind kindOf(const runtime::Future<HttpResponse>& future) {
  try {
    future.get(5s);
  } catch (const HttpError& error) {
    return error.kind();
  }
  ADD_FAILURE() << "the request did not fail";
  // A filler to satisfy the return type; ADD_FAILURE has already failed the test, even where the
  // caller expects protocol.
  return HttpError::Kind::protocol;
}

// Threads of this process with that name (the kernel's short form).
int threadsNamed(const std::string& name) {
  int count = 0;
  // Linux lists one directory per thread here. The kernel cuts names to 15 characters, which
  // "http-events" with its 11 fits.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string text;
    // A thread may end between the listing and the read; getline then fails and it is not counted.
    if (std::getline(comm, text) && text == name) ++count;
  }
  return count;
}

// A loop of an earlier test released from its own thread may still be on its way out.
bool becomes(const std::function<bool()>& condition) {
  auto deadline = Clock::now() + 5s;
  // The condition is tested before the deadline, so it runs at least once and a state already
  // reached costs no sleep.
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

AsyncHttpClientOptions timeouts(std::chrono::milliseconds read) {
  AsyncHttpClientOptions options;
  options.connectTimeout = 2000ms;
  options.readTimeout = read;
  return options;
}

TEST(AsyncHttpClientTest, DeliversTheWholeResponseWithTheRequestAsSent) {
  LoopbackTestServer server(answerOk);
  AsyncHttpClient client;
  auto response =
      client.send(get(server.url("/cgi-bin/aw_ptz?cmd=%23APC&res=1"), {{"Accept", "text/plain;charset=UTF-8"}}))
          .get(5s);
  EXPECT_EQ(response.status, 200);
  // "%23" has to arrive undecoded: as a plain "#" it would start a fragment and cut the target
  // short.
  EXPECT_EQ(response.body, "echo /cgi-bin/aw_ptz?cmd=%23APC&res=1");
  EXPECT_EQ(response.headers.get("Content-Type"), "text/plain");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].headers.get("Accept"), "text/plain;charset=UTF-8");
}

TEST(AsyncHttpClientTest, AnErrorStatusIsAResponse) {
  LoopbackTestServer server([](const ReceivedRequest&, LoopbackTestServer::Connection& connection) {
    connection.write(httpResponse(404, {}, "no"));
  });
  AsyncHttpClient client;
  auto response = client.send(get(server.url("/x"))).get(5s);
  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(response.body, "no");
}

TEST(AsyncHttpClientTest, ManyRequestsRunAtOnceAndASilentPeerHoldsUpNoOther) {
  LoopbackTestServer silent(stall);
  LoopbackTestServer quick(answerOk);
  AsyncHttpClient client(timeouts(3000ms));
  std::vector<runtime::Future<HttpResponse>> stalled;
  for (int i = 0; i < 20; ++i) stalled.push_back(client.send(get(silent.url("/" + std::to_string(i)))));
  auto start = Clock::now();
  auto answered = client.send(get(quick.url("/now"))).get(5s);
  EXPECT_EQ(answered.body, "echo /now");
  // 2500 ms lies below the 3000 ms read time-out, so an answer queued behind even one stalled
  // request would come too late.
  EXPECT_LT(Clock::now() - start, 2500ms);
  for (const auto& future : stalled) EXPECT_FALSE(future.isDone());
  // All twenty reached the peer without waiting for each other.
  for (int tries = 0; tries < 200 && silent.requests().size() < 20; ++tries) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(silent.requests().size(), 20u);
}

TEST(AsyncHttpClientTest, FailuresAreHttpErrorsOfTheirKind) {
  LoopbackTestServer silent(stall);
  AsyncHttpClient client(timeouts(200ms));
  auto start = Clock::now();
  EXPECT_EQ(kindOf(client.send(get(silent.url("/quiet")))), HttpError::Kind::timeout);
  // The lower bound shows that the silence was really waited out and that the time-out did not
  // come from some earlier failure.
  EXPECT_GE(Clock::now() - start, 200ms);

  // The inner scope ends the server before the request leaves, which yields a port number that was
  // just in use but has no listener.
  int closedPort;
  {
    LoopbackTestServer gone(answerOk);
    closedPort = gone.port();
  }
  EXPECT_EQ(kindOf(client.send(get("http://127.0.0.1:" + std::to_string(closedPort) + "/"))), HttpError::Kind::connect);

  LoopbackTestServer broken([](const ReceivedRequest&, LoopbackTestServer::Connection& connection) {
    // Ten bytes are announced and three arrive, so the exchange breaks in the middle of the body.
    connection.write("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
  });
  EXPECT_EQ(kindOf(client.send(get(broken.url("/")))), HttpError::Kind::protocol);

  AsyncHttpClientOptions small;
  small.maxBodyBytes = 4;
  AsyncHttpClient limited(small);
  LoopbackTestServer big(answerOk);
  // The body "echo /long" has 10 bytes against a limit of 4.
  EXPECT_EQ(kindOf(limited.send(get(big.url("/long")))), HttpError::Kind::tooLarge);
}

TEST(AsyncHttpClientTest, ARequestThatCannotBeSentFailsAtOnce) {
  AsyncHttpClient client;
  auto future = client.send(get("http://127.0.0.1/a b"));
  // ASSERT, not EXPECT: the get() below has no time limit and would block on a future that is
  // still pending. No server is needed, as the blank in the URI is refused before a connection is
  // tried.
  ASSERT_TRUE(future.isDone());
  EXPECT_THROW(future.get(), std::invalid_argument);
}

TEST(AsyncHttpClientTest, CancellingAbortsTheRequest) {
  LoopbackTestServer silent(stall);
  AsyncHttpClient client(timeouts(5000ms));
  auto future = client.send(get(silent.url("/slow")));
  // Polls up to 200 x 10 ms = 2 s for the request to reach the server, so that cancel() meets a
  // transfer under way.
  for (int tries = 0; tries < 200 && silent.requests().empty(); ++tries) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(future.cancel());
  // Cancelling the future gives runtime::CancelledError, whereas closing the client gives an
  // HttpError of kind cancelled.
  EXPECT_THROW(future.get(), runtime::CancelledError);
  // The client goes on serving.
  LoopbackTestServer quick(answerOk);
  EXPECT_EQ(client.send(get(quick.url("/after"))).get(5s).status, 200);
}

TEST(AsyncHttpClientTest, CloseFailsRequestsInFlightAndLaterOnes) {
  LoopbackTestServer silent(stall);
  AsyncHttpClient client(timeouts(5000ms));
  auto pending = client.send(get(silent.url("/slow")));
  client.close();
  EXPECT_EQ(kindOf(pending), HttpError::Kind::cancelled);
  EXPECT_EQ(kindOf(client.send(get(silent.url("/late")))), HttpError::Kind::cancelled);
}

TEST(AsyncHttpClientTest, ACallbackMaySendAgainAndDropTheClient) {
  LoopbackTestServer server(answerOk);
  auto client = std::make_shared<AsyncHttpClient>();
  // The callbacks hold this by reference; the wait on its future below keeps it in scope until the
  // second response is in.
  runtime::Promise<std::string> second;
  client->send(get(server.url("/first")))
      .onComplete([&, holder = client](const runtime::Future<HttpResponse>&) mutable {
        // Runs on the event thread, so the second response is taken by another callback: waiting
        // for it here would block the thread that has to deliver it. Each callback's holder keeps
        // the client alive meanwhile.
        holder->send(get(server.url("/second")))
            .onComplete(
                [&, holder](const runtime::Future<HttpResponse>& done) mutable { second.setValue(done.get().body); });
      });
  EXPECT_EQ(second.future().get(5s), "echo /second");
  client.reset();  // the last holder may be a callback, released on the event thread itself
}

TEST(AsyncHttpClientTest, TenCamerasShareOneEventThreadAndKeepTheirOwnTimeOutsAndClose) {
  LoopbackTestServer quick(answerOk);
  LoopbackTestServer silent(stall);
  std::vector<std::unique_ptr<AsyncHttpClient>> cameras;
  for (int i = 0; i < 10; ++i) cameras.push_back(std::make_unique<AsyncHttpClient>(timeouts(i == 0 ? 200ms : 5000ms)));
  // No request has been sent yet: constructing the clients is enough to have the one thread.
  EXPECT_TRUE(becomes([] { return threadsNamed("http-events") == 1; }));

  auto impatient = cameras[0]->send(get(silent.url("/impatient")));
  auto patient = cameras[1]->send(get(silent.url("/patient")));
  std::vector<runtime::Future<HttpResponse>> polls;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 10; ++i) polls.push_back(cameras[i]->send(get(quick.url("/cam" + std::to_string(i)))));
  }
  for (std::size_t n = 0; n < polls.size(); ++n) {
    // Each round adds the cameras in order, so poll n belongs to camera n % 10: poll 23 is the
    // third round's "/cam3".
    EXPECT_EQ(polls[n].get(5s).body, "echo /cam" + std::to_string(n % 10));
  }
  EXPECT_EQ(kindOf(impatient), HttpError::Kind::timeout);  // its own 200 ms, not its neighbour's 5 s
  EXPECT_FALSE(patient.isDone());

  cameras[1]->close();
  EXPECT_EQ(kindOf(patient), HttpError::Kind::cancelled);
  EXPECT_EQ(kindOf(cameras[1]->send(get(quick.url("/late")))), HttpError::Kind::cancelled);
  EXPECT_EQ(cameras[2]->send(get(quick.url("/after"))).get(5s).status, 200);  // the others go on
  EXPECT_EQ(threadsNamed("http-events"), 1);

  cameras.clear();  // the last client stops the loop and waits for its thread
  // The futures above are still in scope and must not keep the loop alive.
  EXPECT_TRUE(becomes([] { return threadsNamed("http-events") == 0; }));
}

}  // namespace
}  // namespace tavo::net
