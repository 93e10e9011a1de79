/*
 * Runs push streams through a real server and raw HTTP clients, checking the order of events,
 * large writes, a slow reader and the ways a stream ends. The route handler runs on a server
 * thread and hands each new stream to the test through the fixture, where mutex_ and changed_
 * guard what both sides share. A test opens a client, waits for its stream by index, writes to it
 * as the producer and then compares the recorded end reasons.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>

#include "core/logging.h"
#include "http/push_stream.h"
#include "http/test_server.h"

namespace tavo::http {
namespace {
using namespace testing;

// Works on the raw answer because the session puts whole events into a chunk, so framing never
// splits a "data:". It counts lines of data: an event whose data has a line break counts twice.
std::size_t countEvents(const std::string& raw) {
  std::size_t count = 0;
  for (auto at = raw.find("data:"); at != std::string::npos; at = raw.find("data:", at + 1)) ++count;
  return count;
}

// The body of a chunked answer without its framing; nullopt until its last chunk has come.
std::optional<std::string> dechunk(const std::string& raw) {
  // Parses from the start on each call, so it can serve as a read condition.
  // "5\r\nhello\r\n0\r\n\r\n" after the head gives "hello": size 5 is read, the position moves
  // past the text and its line break, and size 0 ends the body.
  auto at = raw.find("\r\n\r\n");
  if (at == std::string::npos) return std::nullopt;
  at += 4;
  std::string body;
  while (true) {
    auto lineEnd = raw.find("\r\n", at);
    if (lineEnd == std::string::npos) return std::nullopt;
    auto size = std::stoul(raw.substr(at, lineEnd - at), nullptr, 16);
    at = lineEnd + 2;
    // Only the closing empty line may follow the last chunk; a missing or longer rest gives
    // nullopt.
    if (size == 0) return raw.compare(at, std::string::npos, "\r\n") == 0 ? std::optional(body) : std::nullopt;
    // The 2 is the line break after the chunk's data; until it has arrived the chunk counts as
    // incomplete.
    if (raw.size() < at + size + 2) return std::nullopt;
    body.append(raw, at, size);
    at += size + 2;
  }
}

// Opens a stream per request and lets the test wait for the next one and for how it ended.
class EventStreamTest : public ServerTest {
 protected:
  // The bound comes from the query ("?capacity=N"), else `capacity`.
  void addStreamRoute(std::size_t capacity) {
    router().add("GET", "/api/stream", [this, capacity](const Request& request) {
      auto asked = request.query("capacity");
      auto stream = PushStream::eventStream(asked ? std::stoul(*asked) : capacity);
      // The callback uses the fixture's members, so the fixture must outlive the end of each
      // stream.
      stream->onEnd([this](StreamEnd end) {
        std::lock_guard lock(mutex_);
        ends_.push_back(end);
        endThreads_.push_back(core::currentThreadName());
        changed_.notify_all();
      });
      std::lock_guard lock(mutex_);
      streams_.push_back(stream);
      changed_.notify_all();
      return Response::streaming(stream);
    });
  }
  std::shared_ptr<PushStream> waitForStream(std::size_t index) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 3s, [&] { return streams_.size() > index; });
    // Checked again because the wait may have timed out; the caller then gets nullptr and must
    // assert on it.
    return streams_.size() > index ? streams_[index] : nullptr;
  }
  // After the timeout it returns the ends seen so far, so a failed comparison shows what did
  // arrive.
  std::vector<StreamEnd> waitForEnds(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 3s, [&] { return ends_.size() >= count; });
    return ends_;
  }
  // A failed ASSERT leaves only this helper, not the test that called it.
  static void openStream(TestClient& client, const std::string& query = "") {
    client.writeRaw("GET /api/stream" + query + " HTTP/1.1\r\nHost: x\r\n\r\n");
    auto raw = client.readRawUntil([](const std::string& raw) { return raw.find("\r\n\r\n") != std::string::npos; });
    ASSERT_NE(raw.find("HTTP/1.1 200 OK"), std::string::npos) << raw;
    ASSERT_NE(raw.find("Content-Type: text/event-stream"), std::string::npos) << raw;
    ASSERT_NE(raw.find("Transfer-Encoding: chunked"), std::string::npos) << raw;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  // Holding the streams here lets a test write to one after its session has gone.
  std::vector<std::shared_ptr<PushStream>> streams_;
  // In the order the streams ended, which need not be the order of streams_.
  std::vector<StreamEnd> ends_;
  std::vector<std::string> endThreads_;  // where each stream's end was told
};

TEST_F(EventStreamTest, DeliversEventsInOrderAndEndsWithTheLastChunk) {
  addStreamRoute(64);
  auto port = start();
  TestClient client(port);
  openStream(client);
  auto stream = waitForStream(0);
  ASSERT_TRUE(stream);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(stream->writeEvent("{\"n\":" + std::to_string(i) + "}"));
  stream->close();
  // An event cannot match this early: its chunk ends in "\n\n\r\n", not in "0\r\n\r\n".
  auto raw = client.readRawUntil([](const std::string& raw) { return raw.ends_with("0\r\n\r\n"); });
  EXPECT_EQ(countEvents(raw), 20u);
  EXPECT_LT(raw.find("data:{\"n\":3}\n\n"), raw.find("data:{\"n\":4}\n\n"));
  EXPECT_TRUE(client.closedByServer(2s));
  EXPECT_EQ(waitForEnds(1), std::vector<StreamEnd>{StreamEnd::Completed});
  // Written by the stream thread, never by the threads that answer requests.
  EXPECT_EQ(endThreads_, std::vector<std::string>{"http-streams"});
}

TEST_F(EventStreamTest, WritesThatFillTheClientsBuffersArriveWholeAndInOrder) {
  // Room for all 64 events, so the stream cannot overflow even if the client reads nothing until
  // the end.
  addStreamRoute(128);
  auto port = start();
  TestClient client(port, 10s, 4096);
  openStream(client);
  auto stream = waitForStream(0);
  ASSERT_TRUE(stream);
  // Far more than the socket buffers hold while the client does not read: a write stops partway and goes on once
  // the client reads, with more events waiting behind it.
  std::string expected;
  auto writeEvents = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      // The number and the changing letter make each event differ from its neighbours, so a lost,
      // repeated or swapped piece shows in the comparison.
      auto data = std::to_string(i) + std::string(48 * 1024, static_cast<char>('a' + i % 26));
      expected += formatEvent(data);
      ASSERT_TRUE(stream->writeEvent(data));
    }
  };
  writeEvents(0, 8);
  // An empty queue means that the session has taken the first eight events; the other 56 then come
  // behind that write. The deadline keeps a stalled session from hanging the test.
  auto deadline = std::chrono::steady_clock::now() + 3s;
  while (stream->waiting() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  writeEvents(8, 64);
  stream->close();
  std::optional<std::string> body;
  client.readRawUntil([&](const std::string& raw) { return (body = dechunk(raw)).has_value(); }, 20s);
  ASSERT_TRUE(body);
  // Compared as a bool so that a mismatch prints two sizes instead of about 3 MiB of text.
  EXPECT_TRUE(*body == expected) << body->size() << " bytes instead of " << expected.size();
  EXPECT_EQ(waitForEnds(1), std::vector<StreamEnd>{StreamEnd::Completed});
}

TEST_F(EventStreamTest, SlowClientIsCutOffWhileOthersKeepReceiving) {
  addStreamRoute(8);
  auto port = start();
  TestClient slow(port, 5s, 4096);
  openStream(slow);
  TestClient fast(port);
  openStream(fast, "?capacity=1000");
  // Index 0 is the slow client's: openStream returned only after the answer's head had come, so
  // its handler had run before the fast client connected.
  auto slowStream = waitForStream(0);
  auto fastStream = waitForStream(1);
  ASSERT_TRUE(slowStream && fastStream);

  // The slow client reads nothing more: its socket buffers fill, then its queue, then it is cut off. No write
  // may wait on it meanwhile.
  std::string payload(16 * 1024, 'p');
  int written = 0;
  auto began = std::chrono::steady_clock::now();
  // The count is only a stop for a stream that never refuses a write.
  while (slowStream->writeEvent(payload) && written < 100000) {
    ++written;
    if (written % 200 == 0) std::this_thread::sleep_for(1ms);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);
  EXPECT_FALSE(slowStream->isOpen());
  EXPECT_EQ(waitForEnds(1), std::vector<StreamEnd>{StreamEnd::Overflow});
  EXPECT_TRUE(slow.closedByServer(3s));

  // 100 events stay well below this stream's capacity of 1000, so none can be refused for lack of
  // room.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(fastStream->writeEvent("tick"));
  auto raw = fast.readRawUntil([](const std::string& raw) { return countEvents(raw) >= 100; });
  EXPECT_EQ(countEvents(raw), 100u);
}

TEST_F(EventStreamTest, ClientLeavingOrServerStoppingEndsTheStream) {
  addStreamRoute(16);
  auto port = start();
  {
    // Leaving this scope destroys the client. Nothing is written to the stream, so it is the
    // session's pending read that has to notice.
    TestClient leaving(port);
    openStream(leaving);
    ASSERT_TRUE(waitForStream(0));
  }
  EXPECT_EQ(waitForEnds(1), std::vector<StreamEnd>{StreamEnd::ClientGone});
  EXPECT_FALSE(streams_[0]->writeEvent("too late"));

  // Connects only after the first end is recorded, which fixes the order of the two reasons
  // compared below.
  TestClient staying(port);
  openStream(staying);
  ASSERT_TRUE(waitForStream(1));
  server_->stop();
  EXPECT_EQ(waitForEnds(2), (std::vector<StreamEnd>{StreamEnd::ClientGone, StreamEnd::ServerStopped}));
  EXPECT_TRUE(staying.closedByServer(2s));
}

}  // namespace
}  // namespace tavo::http
