// What the camera controllers add to the wire: a VISCA continuous move against a bare UDP datagram between the
// same two loopback addresses (until it has left, by the kernel's time stamp at the receiver; sent and read on
// one thread; read by a waiting receiver, the camera's wake-up that a move cannot avoid; and handed to a sender
// thread first), and a Sony CGI move's round trip against a bare libcurl GET of the same URL. One run prints
// p50/p99 and their ratios.

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/logging.h"
#include "ptz/sony/sony_cgi_client.h"
#include "ptz/sony/sony_cgi_records.h"
#include "ptz/visca/client/testing/loopback_block.h"
#include "ptz/visca/sony/sony_visca_ptz_controller.h"
#include "runtime/scheduled_thread_pool.h"
#include "runtime/thread_pool.h"
#include "testing/fake_sony_cgi_camera.h"
#include "testing/fake_visca_camera.h"
#include "testing/stamped_datagram.h"

namespace {

using namespace tavo;
using Clock = std::chrono::steady_clock;

struct Percentiles {
  double p50;
  double p99;
};

Percentiles percentiles(std::vector<double> micros) {
  std::sort(micros.begin(), micros.end());
  return {micros[micros.size() / 2], micros[micros.size() * 99 / 100]};
}

void printFigure(const char* what, const Percentiles& figure) {
  std::printf("%s: p50 %.1f us, p99 %.1f us\n", what, figure.p50, figure.p99);
}

void printAgainst(const char* floorName, const Percentiles& figure, const Percentiles& floor) {
  std::printf("  against %s (p50 %.1f us, p99 %.1f us): ratio p50 %.2f, p99 %.2f\n", floorName, floor.p50, floor.p99,
              figure.p50 / floor.p50, figure.p99 / floor.p99);
}

double microsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

constexpr int kRounds = 2000;

// Two sockets from .1 to .2 and the 17-byte datagram the floors send between them.
struct LoopbackPair {
  explicit LoopbackPair(const ptz::visca::testing::LoopbackBlock& block)
      : a(io, {boost::asio::ip::make_address(block.host(1)), 0}),
        b(io, {boost::asio::ip::make_address(block.host(2)), 0}) {}
  void send() { a.send_to(boost::asio::buffer(packet), b.local_endpoint()); }

  boost::asio::io_context io;
  boost::asio::ip::udp::socket a;
  boost::asio::ip::udp::socket b;
  std::vector<std::uint8_t> packet = std::vector<std::uint8_t>(17, 0x01);
};

// A thread waiting in receive on the pair's .2 socket, as a camera does, counting what it reads.
class WaitingReader {
 public:
  explicit WaitingReader(LoopbackPair& pair) : pair_(pair), thread_([this] { run(); }) {}
  ~WaitingReader() {
    pair_.a.send_to(boost::asio::buffer(pair_.packet, 0), pair_.b.local_endpoint());  // an empty one ends it
    thread_.join();
  }
  void awaitCount(int count) const {
    while (arrived_.load() < count) std::this_thread::yield();
  }

 private:
  void run() {
    std::uint8_t buffer[64];
    while (true) {
      boost::system::error_code error;
      auto n = pair_.b.receive(boost::asio::buffer(buffer), 0, error);
      if (error || n == 0) return;
      arrived_.fetch_add(1);
    }
  }
  LoopbackPair& pair_;
  std::atomic<int> arrived_{0};
  std::thread thread_;
};

// The datagram until it is received, sent and read on one thread.
Percentiles bareDatagram(const ptz::visca::testing::LoopbackBlock& block) {
  LoopbackPair pair(block);
  std::uint8_t buffer[64];
  std::vector<double> micros;
  for (int i = 0; i < kRounds; ++i) {
    auto start = Clock::now();
    pair.send();
    pair.b.receive(boost::asio::buffer(buffer));
    micros.push_back(microsSince(start));
  }
  return percentiles(micros);
}

// The same datagram read by a receiver thread that waits in receive, sent from here or handed to a sender
// thread that waits for work: the camera's wake-up that a move cannot avoid, and with a hand-over the hop and
// wake-up on the sending side too.
Percentiles bareDatagramAtWaitingReceiver(const ptz::visca::testing::LoopbackBlock& block, bool handed) {
  LoopbackPair pair(block);
  std::mutex mutex;
  std::condition_variable work;
  bool pending = false;
  bool stop = false;
  std::thread sender([&] {
    std::unique_lock lock(mutex);
    while (true) {
      work.wait(lock, [&] { return pending || stop; });
      if (stop) return;
      pending = false;
      lock.unlock();
      pair.send();
      lock.lock();
    }
  });
  std::vector<double> micros;
  {
    WaitingReader reader(pair);
    for (int i = 0; i < kRounds; ++i) {
      auto start = Clock::now();
      if (handed) {
        {
          std::lock_guard lock(mutex);
          pending = true;
        }
        work.notify_one();
      } else {
        pair.send();
      }
      reader.awaitCount(i + 1);
      micros.push_back(microsSince(start));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));  // as the moves below: the threads go back to sleep
    }
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    work.notify_one();
    sender.join();
  }
  return percentiles(micros);
}

std::int64_t realtimeNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The same datagram until it has left: the kernel's time stamp of it in the receiver's queue, before anything
// reads it. This is when a camera could see it, whoever waits to read it. Sent back to back, or each from a
// sleep as the moves below are (a thread waking from a sleep starts cold).
Percentiles bareDatagramUntilQueued(const ptz::visca::testing::LoopbackBlock& block, bool fromSleep) {
  LoopbackPair pair(block);
  testing::enableQueueStamps(pair.b.native_handle());
  std::uint8_t buffer[64];
  std::vector<double> micros;
  for (int i = 0; i < kRounds; ++i) {
    auto start = realtimeNanos();
    pair.send();
    auto stamped = testing::receiveStamped(pair.b.native_handle(), buffer, sizeof buffer);
    if (stamped.size < 0 || stamped.queuedNanos == 0) throw std::runtime_error("The datagram came without a stamp");
    micros.push_back(static_cast<double>(stamped.queuedNanos - start) / 1000.0);
    if (fromSleep) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return percentiles(micros);
}

// What a move's call must do itself: its datagrams (a drive and a zoom drive) sent from here to a receiver
// thread that waits in receive, timed until the last send returns. A send to a sleeping reader pays for
// waking it, which a send read on its own thread does not.
Percentiles bareSendsToWaitingReceiver(const ptz::visca::testing::LoopbackBlock& block, int sends) {
  LoopbackPair pair(block);
  WaitingReader reader(pair);
  std::vector<double> micros;
  for (int i = 0; i < kRounds; ++i) {
    auto start = Clock::now();
    for (int k = 0; k < sends; ++k) pair.send();
    micros.push_back(microsSince(start));
    reader.awaitCount((i + 1) * sends);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // as the moves: the reader goes back to sleep
  }
  return percentiles(micros);
}

void viscaMoves() {
  ptz::visca::testing::LoopbackBlock block;
  ptz::visca::ViscaSocket socket({.bindAddress = block.host(1), .port = 0});
  socket.init();
  testing::FakeViscaCamera camera({.address = block.host(2), .port = socket.port(), .vendorId = 1, .modelId = 0x051C});
  core::Stopwatch clock;
  runtime::ScheduledThreadPool pool({.name = "bench-ptz", .threads = 2});
  auto controller = ptz::visca::sony::SonyViscaPTZController::create(
      {.address = {boost::asio::ip::make_address(block.host(2)), ""}, .stateUpdateIntervalMillis = 100000},
      {.executor = pool, .socket = socket, .stopwatch = clock});
  auto setup = controller->setup().subscribe([](const std::monostate&) {});
  // As in the server, where the preset service follows the state of every camera a preset moved on its pool.
  runtime::ThreadPool followers{runtime::PoolOptions{.name = "bench-followers", .threads = 2}};
  std::atomic<std::int64_t> followed{0};
  auto following = controller->getState()->getUpdateStream().subscribe(
      [&](const std::shared_ptr<ptz::PTZState>&) { followed.fetch_add(1); }, runtime::Delivery::keepLatest(&followers));
  std::vector<double> call;
  std::vector<double> wire;
  std::vector<double> zoomWire;
  std::vector<double> left;
  std::vector<double> zoomLeft;
  for (int i = 0; i < kRounds; ++i) {
    camera.clearRecords();  // keeps the record short, so polling it costs little
    auto before = camera.received().size();
    double speed = (i % 2 == 0) ? 0.5 : -0.5;  // a changed drive every time, so none is suppressed
    auto startReal = realtimeNanos();
    auto start = Clock::now();
    controller->setMovement(speed, 0, speed);
    call.push_back(microsSince(start));
    while (camera.received().size() < before + 1) std::this_thread::yield();  // the drive
    wire.push_back(microsSince(start));
    while (camera.received().size() < before + 2) std::this_thread::yield();  // the zoom drive after it
    zoomWire.push_back(microsSince(start));
    std::vector<std::int64_t> queued;
    for (const auto& record : camera.records()) {
      if (record.incoming) queued.push_back(record.queuedNanos);
    }
    if (queued.at(0) == 0 || queued.at(1) == 0) throw std::runtime_error("The fake camera has no kernel time stamps");
    left.push_back(static_cast<double>(queued.at(0) - startReal) / 1000.0);
    zoomLeft.push_back(static_cast<double>(queued.at(1) - startReal) / 1000.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the zoom drive and the answers settle
  }
  following.cancel();
  controller->close();
  camera.close();
  socket.close();
  pool.close();
  auto calls = percentiles(call);
  auto arrivals = percentiles(wire);
  auto zoomArrivals = percentiles(zoomWire);
  auto departures = percentiles(left);
  auto zoomDepartures = percentiles(zoomLeft);
  ptz::visca::testing::LoopbackBlock floorBlock;
  auto floor = bareDatagram(floorBlock);
  auto woken = bareDatagramAtWaitingReceiver(floorBlock, false);
  auto handed = bareDatagramAtWaitingReceiver(floorBlock, true);
  auto sends = bareSendsToWaitingReceiver(floorBlock, 2);
  auto queuedFloor = bareDatagramUntilQueued(floorBlock, true);
  auto queuedHot = bareDatagramUntilQueued(floorBlock, false);
  printFigure("VISCA setMovement until its drive datagram has left (the kernel's time stamp of it at the fake)",
              departures);
  printAgainst("a bare UDP datagram until it has left, each from a sleep as the moves", departures, queuedFloor);
  printAgainst("the same sent back to back", departures, queuedHot);
  printFigure("VISCA setMovement until its zoom drive has left too", zoomDepartures);
  printFigure("VISCA setMovement call (its drives sent when it returns)", calls);
  printAgainst("two bare UDP datagrams sent to a waiting receiver, until the sends return", calls, sends);
  printAgainst("a bare UDP datagram sent and read on one thread", calls, floor);
  printFigure("VISCA setMovement until its drive datagram is at the fake", arrivals);
  printAgainst("a bare UDP datagram at a waiting receiver", arrivals, woken);
  printAgainst("a bare UDP datagram handed to a sender thread, at a waiting receiver", arrivals, handed);
  printAgainst("a bare UDP datagram sent and read on one thread", arrivals, floor);
  printFigure("VISCA setMovement until its zoom drive is at the fake too", zoomArrivals);
}

std::size_t discard(char*, std::size_t size, std::size_t count, void*) {
  return size * count;
}

void cgiMoves() {
  testing::FakeSonyCgiCamera camera;
  ptz::sony::SonyCGIClient client({.host = camera.host(), .user = "admin", .password = "secret"});
  ptz::sony::SonyPTZFAction action;
  action.panTiltMove(ptz::PanDirection::RIGHT, 12, ptz::TiltDirection::STOP, 1)
      .put("PanTiltSpeedStep", "extended")
      .zoomMove(ptz::ZoomDirection::STOP, 0);
  std::vector<double> moves;
  for (int i = 0; i < kRounds / 4; ++i) {
    auto start = Clock::now();
    client.set("ptzf", action.params()).get();
    moves.push_back(microsSince(start));
  }
  auto url =
      "http://" + camera.host() + "/command/ptzf.cgi?PanTiltMove=right,12,1&PanTiltSpeedStep=extended&ZoomMove=stop,0";
  std::vector<double> bare;
  CURL* curl = curl_easy_init();
  for (int i = 0; i < kRounds / 4; ++i) {
    auto start = Clock::now();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_perform(curl);
    bare.push_back(microsSince(start));
  }
  curl_easy_cleanup(curl);
  auto cgi = percentiles(moves);
  auto floor = percentiles(bare);
  printFigure("Sony CGI move round trip", cgi);
  printAgainst("a bare libcurl GET", cgi, floor);
}

}  // namespace

int main() {
  core::configureLogging({.file = {}, .console = false, .level = spdlog::level::warn});
  viscaMoves();
  cgiMoves();
  return 0;
}
