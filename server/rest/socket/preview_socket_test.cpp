/*
 * Tests the preview socket with fake connections and an encoder that can be held shut. While the
 * gate is closed the worker is stuck inside one frame, which makes the queue's content
 * predictable; release() then lets everything flow. Virtual time keeps the overflow warnings
 * independent of the real clock. The fakes are used from the test thread and the worker, so they
 * guard their state with mutexes and offer bounded waits instead of fixed sleeps.
 */
#include "rest/socket/preview_socket.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <vector>

#include "devices/testing/log_capture.h"
#include "rest/socket/socket_test_support.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::rest::socket {
namespace {
using devices::testing::LogCapture;
using namespace std::chrono_literals;

// A browser's connection as the endpoint sees it, keeping what is sent.
class FakeConnection : public http::WebSocketConnection {
 public:
  explicit FakeConnection(std::uint64_t id) : id_(id) {}

  std::uint64_t id() const override { return id_; }
  const http::Request& request() const override { return request_; }
  http::EnqueueOutcome sendText(std::string text) override {
    std::lock_guard lock(mutex_);
    if (!open_) return http::EnqueueOutcome::Closed;
    texts_.push_back(std::move(text));
    changed_.notify_all();
    return http::EnqueueOutcome::Queued;
  }
  // The failure is told before the text is kept, so that a test that saw the text sees the failure too.
  http::EnqueueOutcome sendText(std::string text, std::function<void(const std::string&)> failed) override {
    // Copied under the lock and reported after it, so the callback does not run with mutex_ held.
    std::optional<std::string> error;
    {
      std::lock_guard lock(mutex_);
      if (open_) error = writeError_;
    }
    if (error) failed(*error);
    // The text is kept even after a reported failure, which lets a test wait for its arrival as
    // the sign that the send was attempted.
    return sendText(std::move(text));
  }
  // Every later write fails with `error`.
  void failWrites(std::string error) {
    std::lock_guard lock(mutex_);
    writeError_ = std::move(error);
  }
  http::EnqueueOutcome sendBinary(std::string) override { return http::EnqueueOutcome::Closed; }
  void sendBinary(std::string, std::function<void(bool)> done) override { done(false); }
  void close(std::uint16_t, std::string) override {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  bool isOpen() const override {
    std::lock_guard lock(mutex_);
    return open_;
  }
  std::size_t droppedMessages() const override { return 0; }

  // The devices of the messages received, once `count` have come (or what came within the time).
  std::vector<std::int64_t> waitForDevices(std::size_t count) {
    std::unique_lock lock(mutex_);
    // A timeout is not an error here: the shorter list makes the caller's comparison fail. A count
    // of 0 returns at once with what is there.
    changed_.wait_for(lock, 3s, [&] { return texts_.size() >= count; });
    std::vector<std::int64_t> devices;
    for (const auto& text : texts_) devices.push_back(nlohmann::json::parse(text).at("device").get<std::int64_t>());
    return devices;
  }

 private:
  const std::uint64_t id_;
  const http::Request request_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> texts_;
  std::optional<std::string> writeError_;
  bool open_ = true;
};

// An encoder that holds the worker inside the first frame until the test lets go.
class GatedEncoder {
 public:
  PreviewSocket::Encoder encoder() {
    return [this](const cv::Mat& frame) {
      std::unique_lock lock(mutex_);
      ++calls_;
      // The address is noted rather than the content, so a test can tell the offered picture from
      // a copy of it.
      pixels_.push_back(frame.data);
      entered_.notify_all();
      // Once released_ is set it stays set, so later frames pass without stopping.
      open_.wait(lock, [this] { return released_; });
      // Stands in for an encoder failure; it is thrown after the call has been counted.
      if (frame.empty()) throw std::runtime_error("no picture");
      return std::string("data:image/jpeg;base64,AA==");
    };
  }
  void waitUntilEntered() {
    std::unique_lock lock(mutex_);
    entered_.wait_for(lock, 3s, [this] { return calls_ > 0; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    open_.notify_all();
  }
  int calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // The pixel address of every frame it was given.
  std::vector<const void*> pixels() {
    std::lock_guard lock(mutex_);
    return pixels_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable entered_;
  std::condition_variable open_;
  int calls_ = 0;
  std::vector<const void*> pixels_;
  bool released_ = false;
};

TEST(VideoFrameMessageTest, IsOneObjectOfDeviceDataUrlAndType) {
  // The text is compared literally, so the order of the fields and the absence of spaces are part
  // of the check.
  EXPECT_EQ((VideoFrameMessage{7, "data:image/jpeg;base64,AB+/=="}).toJsonText(),
            R"({"device":7,"b64":"data:image/jpeg;base64,AB+/==","t":"vf"})");
  // Whatever the text holds, the result stays JSON.
  auto odd = nlohmann::json::parse((VideoFrameMessage{-1, "a\"b\\c\n"}).toJsonText());
  // The quote, backslash and newline force the path through the JSON writer. Parsing the result
  // must give the original characters back.
  EXPECT_EQ(odd, (nlohmann::json{{"device", -1}, {"b64", "a\"b\\c\n"}, {"t", "vf"}}));
}

class PreviewSocketTest : public ::testing::Test {
 protected:
  // Opens the gate before the members are destroyed. Otherwise the socket's destructor would wait
  // for a worker still held in the encoder when a test ended early.
  ~PreviewSocketTest() override { encoder_.release(); }

  runtime::VirtualTimeScheduler time_;
  GatedEncoder encoder_;
  // Declared after time_ and encoder_, hence destroyed before them: the worker uses the encoder,
  // and the overflow warnings use the clock.
  PreviewSocket socket_{time_.clock(), encoder_.encoder()};
  std::shared_ptr<FakeConnection> browser_ = std::make_shared<FakeConnection>(1);
  input::VideoFramePtr frame_ = input::makeVideoFrame(cv::Mat(4, 8, CV_8UC3, cv::Scalar(1, 2, 3)), 0);
};

TEST_F(PreviewSocketTest, WithoutBrowserFramesAreNeitherHeldNorEncoded) {
  encoder_.release();
  for (int n = 0; n < 50; ++n) socket_.broadcastPreviewFrame(n, frame_);
  EXPECT_EQ(socket_.queuedCount(), 0u);
  auto stats = socket_.stats();
  EXPECT_EQ(stats.framesTaken, 0);
  // The fixture's own pointer is the sole holder, so none of the 50 calls kept the frame.
  EXPECT_EQ(frame_.use_count(), 1);
  EXPECT_EQ(stats.framesEncoded, 0);
  EXPECT_EQ(socket_.previewDroppedTotal(), 0);
}

TEST_F(PreviewSocketTest, FullQueueDropsTheOldestAndWarnsAtOnceThenWaits) {
  LogCapture log;
  socket_.onOpen(browser_);
  socket_.broadcastPreviewFrame(0, frame_);
  encoder_.waitUntilEntered();  // the worker holds frame 0
  // Frame 0 has left the queue, so frames 1 to 8 fill it; 9 pushes out 1, and 10 pushes out 2.
  for (int n = 1; n <= 10; ++n) socket_.broadcastPreviewFrame(n, frame_);

  EXPECT_EQ(socket_.queuedCount(), PreviewSocket::kQueueCapacity);
  EXPECT_EQ(socket_.previewDroppedTotal(), 2);
  // Two frames were dropped but one warning is expected: virtual time stands still, so the second
  // drop falls into the same interval and the text still says 1.
  EXPECT_EQ(
      log.matching("Preview queue overflow"),
      std::vector<std::string>{"Preview queue overflow: dropped 1 frame(s) in the last 5000 ms (total dropped=1)"});

  encoder_.release();
  // Nine messages arrive: frame 0 from the worker's hands and the eight that survived in the
  // queue.
  EXPECT_EQ(browser_->waitForDevices(9), (std::vector<std::int64_t>{0, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST_F(PreviewSocketTest, TheQueueHoldsTheOfferedFrameItselfUntilItIsSent) {
  socket_.onOpen(browser_);
  socket_.broadcastPreviewFrame(0, frame_);
  // With the worker held in frame 0, the next frame has to stay in the queue while its owner lets
  // go.
  encoder_.waitUntilEntered();
  auto other = input::makeVideoFrame(cv::Mat(4, 8, CV_8UC3, cv::Scalar(4, 5, 6)), 1);
  const void* otherPixels = other->frame().data;
  socket_.broadcastPreviewFrame(1, other);
  other.reset();  // the input lets go of its frame at once; the queue keeps it alive
  encoder_.release();
  EXPECT_EQ(browser_->waitForDevices(2), (std::vector<std::int64_t>{0, 1}));
  // Equal addresses show that the pixels were passed on without being copied.
  EXPECT_EQ(encoder_.pixels(), (std::vector<const void*>{frame_->frame().data, otherPixels}));
  EXPECT_EQ(socket_.stats().framesTaken, 2);
}

TEST_F(PreviewSocketTest, EncodingFailureIsLoggedAndTheNextFrameStillGoesOut) {
  LogCapture log;
  encoder_.release();
  socket_.onOpen(browser_);
  // The VideoFrame exists but its picture is empty, so it passes the null check and fails in the
  // encoder.
  socket_.broadcastPreviewFrame(1, input::makeVideoFrame(cv::Mat(), 0));
  socket_.broadcastPreviewFrame(2, frame_);
  // One worker handles the tasks in order, so the arrival of frame 2 means that the failure of
  // frame 1 has already been logged.
  EXPECT_EQ(browser_->waitForDevices(1), std::vector<std::int64_t>{2});
  EXPECT_EQ(log.matching("Failed to encode/broadcast preview frame").size(), 1u);
}

TEST_F(PreviewSocketTest, AFailedSendIsLoggedAndTheBrowserStaysConnected) {
  LogCapture log;
  encoder_.release();
  socket_.onOpen(browser_);
  browser_->failWrites("Broken pipe");
  socket_.broadcastPreviewFrame(1, frame_);
  EXPECT_EQ(browser_->waitForDevices(1), std::vector<std::int64_t>{1});
  EXPECT_EQ(log.matching("Error when sending message"),
            std::vector<std::string>{"Error when sending message: Broken pipe"});
  EXPECT_EQ(socket_.sessionCount(), 1u) << "the WebSocket server reports the end of the connection";
}

TEST_F(PreviewSocketTest, ClosedOrGoneBrowsersGetNothing) {
  encoder_.release();
  auto closed = std::make_shared<FakeConnection>(2);
  auto gone = std::make_shared<FakeConnection>(3);
  socket_.onOpen(browser_);
  socket_.onOpen(closed);
  socket_.onOpen(gone);
  // Closing the fake does not call onClose, so this session stays registered and has to be passed
  // over by the isOpen() check. The other one is removed from the map, which leaves two sessions.
  closed->close(1000, {});
  socket_.onClose(gone, 1000);
  EXPECT_EQ(socket_.sessionCount(), 2u);
  socket_.broadcastPreviewFrame(5, frame_);
  EXPECT_EQ(browser_->waitForDevices(1), std::vector<std::int64_t>{5});
  EXPECT_TRUE(closed->waitForDevices(0).empty());
  EXPECT_TRUE(gone->waitForDevices(0).empty());
}

TEST_F(PreviewSocketTest, ShutdownReleasesQueuedFramesAndLaterFramesAreNeverSent) {
  socket_.onOpen(browser_);
  socket_.broadcastPreviewFrame(0, frame_);
  encoder_.waitUntilEntered();
  for (int n = 1; n <= 3; ++n) socket_.broadcastPreviewFrame(n, frame_);
  // shutdown() joins the worker, which is still held in frame 0, so it runs on another thread
  // while this one opens the gate.
  auto stopping = std::async(std::launch::async, [this] { socket_.shutdown(); });
  while (socket_.isRunning()) std::this_thread::sleep_for(1ms);
  // Opened after running_ has become false, so the worker finishes frame 0 and leaves its loop
  // without taking frames 1 to 3.
  encoder_.release();
  stopping.get();
  EXPECT_EQ(socket_.queuedCount(), 0u);

  for (int n = 10; n < 20; ++n) socket_.broadcastPreviewFrame(n, frame_);
  // The browser is still registered, so the ten frames are accepted; with no worker to take them,
  // the queue stops at its capacity.
  EXPECT_EQ(socket_.queuedCount(), PreviewSocket::kQueueCapacity);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(browser_->waitForDevices(0), std::vector<std::int64_t>{0});
  // Frame 0 was the one encoding; neither the cleared frames nor the later ones reached the
  // encoder.
  EXPECT_EQ(encoder_.calls(), 1);
}

}  // namespace
}  // namespace tavo::rest::socket
