// VISCA transport figures against floors measured in the same run: encoding and decoding against memcpy of
// the same bytes, a command's round trip to the in-process fake camera against a bare UDP echo of the same
// sizes between two plain sockets on the same addresses, and 16 cameras polled every 100 ms while driven at
// 30 Hz (time-outs and the receive thread's CPU share).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "core/logging.h"
#include "ptz/visca/client/commands/visca_commands.h"
#include "ptz/visca/client/commands/visca_inquiries.h"
#include "ptz/visca/client/testing/loopback_block.h"
#include "ptz/visca/client/visca_client.h"
#include "runtime/virtual_time_scheduler.h"
#include "testing/fake_visca_camera.h"

namespace {

using namespace tavo;
using namespace tavo::ptz::visca;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The command is constructed inside the loop, so the figure covers building the object as well as
// its packet.
void BM_EncodeDrive(benchmark::State& state) {
  for (auto _ : state) {
    SetPanTiltSpeedCommand command(ptz::PanDirection::LEFT, 12, ptz::TiltDirection::UP, 9, false);
    benchmark::DoNotOptimize(command.buildPacket(42));
  }
}
BENCHMARK(BM_EncodeDrive);

void BM_EncodeExtendedPosition(benchmark::State& state) {
  for (auto _ : state) {
    SetPanTiltPositionCommand command(-2000, 24, 1500, 20, false, true);
    benchmark::DoNotOptimize(command.buildPacket(42));
  }
}
BENCHMARK(BM_EncodeExtendedPosition);

// The floor of both encodes: the finished datagram's bytes copied into a fresh vector.
void BM_MemcpyPacket(benchmark::State& state) {
  Bytes packet(static_cast<std::size_t>(state.range(0)), 0x42);
  for (auto _ : state) {
    Bytes copy(packet.size());
    std::memcpy(copy.data(), packet.data(), packet.size());
    benchmark::DoNotOptimize(copy);
  }
}
// 17 and 25 bytes are the floors for the two encodes, 21 is the size of kPositionAnswer for the
// decode.
BENCHMARK(BM_MemcpyPacket)->Arg(17)->Arg(25)->Arg(21);

const Bytes kPositionAnswer = {0x01, 0x11, 0x00, 0x0D, 0,    0,    0,    7,    0x90, 0x50, 0x0F,
                               0x0F, 0x08, 0x03, 0x00, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0xFF};

void BM_DecodePositionAnswer(benchmark::State& state) {
  GetPanTiltPositionCommand inquiry;
  for (auto _ : state) {
    // The reply is built anew in each iteration, so its construction counts towards the decode.
    // The three tests below stop at the first that holds.
    ViscaReply reply(kPositionAnswer, static_cast<int>(kPositionAnswer.size()));
    benchmark::DoNotOptimize(reply.isCompletion() || reply.isAcknowledgement() || reply.isError());
    benchmark::DoNotOptimize(inquiry.parseReply(reply));
  }
}
BENCHMARK(BM_DecodePositionAnswer);

struct Percentiles {
  double p50;
  double p99;
};

// Takes the samples by value because sorting reorders them. There must be at least one, since the
// indexes are not checked. For 3000 samples they are 1500 and 2970.
Percentiles percentiles(std::vector<double> micros) {
  std::sort(micros.begin(), micros.end());
  return {micros[micros.size() / 2], micros[micros.size() * 99 / 100]};
}

// Reports itself connected from the start and answers the rest with constants or nothing, so a
// client can run without a vendor's tables or a real model.
class BenchState : public ViscaPTZState {
 public:
  using ViscaPTZState::ViscaPTZState;
  ptz::ConnectionState getConnectionState() const override { return ptz::ConnectionState::CONNECTED; }
  std::optional<geometry::PTZPosition> getCurrentPosition() const override { return std::nullopt; }
  double getHorizontalFOV() const override { return 1.0; }
  std::optional<std::string> getModelName() const override { return std::nullopt; }
  double getPanAngle() const override { return 0; }
  double getPanSpeed() const override { return 0; }
  double getTiltAngle() const override { return 0; }
  double getTiltSpeed() const override { return 0; }
  double getZoomSpeed() const override { return 0; }
  bool isCloseToZoomLimit(bool) const override { return false; }
  std::shared_ptr<const ptz::CalibrationValues> getModelValues() const override { return nullptr; }
  void onViscaInfoChanged() override {}
};

// A plain UDP echo between .1 and .2 with the command's and the answers' sizes.
Percentiles bareEcho(const ptz::visca::testing::LoopbackBlock& block, std::size_t out, std::vector<std::size_t> back,
                     int rounds) {
  namespace asio = boost::asio;
  asio::io_context io;
  asio::ip::udp::socket a(io, {asio::ip::make_address(block.host(1)), 0});
  asio::ip::udp::socket b(io, {asio::ip::make_address(block.host(2)), 0});
  // Atomic because this thread sets it while the echo thread reads it.
  std::atomic<bool> stop{false};
  std::thread echo([&] {
    // 64 bytes hold the largest datagrams used here, 17 out and 19 back. Only the sizes matter to
    // the floor, so whatever the buffer contains is sent back.
    std::uint8_t buffer[64];
    asio::ip::udp::endpoint from;
    while (!stop) {
      boost::system::error_code error;
      auto n = b.receive_from(asio::buffer(buffer), from, 0, error);
      // An empty datagram is the signal to leave, so rounds need an out size above zero.
      if (error || n == 0) break;
      // One datagram for each entry: {11, 11} sends two answers to one request, as a command gets
      // an acknowledgement and a completion.
      for (auto size : back) b.send_to(asio::buffer(buffer, size), from);
    }
  });
  std::vector<double> micros;
  Bytes packet(out, 0x01);
  std::uint8_t buffer[64];
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    a.send_to(asio::buffer(packet), b.local_endpoint());
    // Waits for as many datagrams as the echo sends, so a round ends with nothing left in the
    // queue to be taken for the next round's answer. The receive blocks without a time limit.
    for (std::size_t k = 0; k < back.size(); ++k) a.receive(asio::buffer(buffer));
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  stop = true;
  // The echo thread may be blocked in receive_from, where it cannot see the flag. The empty
  // datagram wakes it with n == 0. The join has to follow before the sockets and the flag it
  // refers to go out of scope.
  a.send_to(asio::buffer(packet, 0), b.local_endpoint());
  ::shutdown(b.native_handle(), SHUT_RDWR);
  echo.join();
  return percentiles(micros);
}

// Adds up the user and system time of this process's threads with that name, read from Linux's
// /proc. The kernel keeps at most 15 characters of a thread name, so a longer argument would match
// nothing; "visca-receive" has 13. The result is 0 if no thread matches or the folder cannot be
// opened.
double threadCpuSeconds(const std::string& name) {
  DIR* tasks = ::opendir("/proc/self/task");
  double seconds = 0;
  while (auto* entry = tasks ? ::readdir(tasks) : nullptr) {
    std::string tid = entry->d_name;
    if (tid == "." || tid == "..") continue;
    std::ifstream comm("/proc/self/task/" + tid + "/comm");
    std::string thread;
    std::getline(comm, thread);
    if (thread != name) continue;
    std::ifstream stat("/proc/self/task/" + tid + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The thread name stands in parentheses and may itself contain spaces or brackets, so fields
    // are counted from the last ")". The 2 skips it and the space after it.
    auto after = text.substr(text.rfind(')') + 2);
    std::istringstream fields(after);
    std::string skip;
    // The text now starts at field 3, the thread state. Skipping 11 fields passes 3 to 13, which
    // leaves utime (14) and stime (15) next.
    for (int i = 0; i < 11; ++i) fields >> skip;
    long utime = 0, stime = 0;
    fields >> utime >> stime;
    // The times are in clock ticks: at 100 ticks a second, 250 ticks are 2.5 s.
    seconds += static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
  if (tasks) ::closedir(tasks);
  return seconds;
}

void roundTrips() {
  ptz::visca::testing::LoopbackBlock block;
  ViscaSocket socket({.bindAddress = block.host(1), .port = 0});
  // Must come before the camera is built, because the port chosen here is the one the camera
  // listens on.
  socket.init();
  tavo::testing::FakeViscaCamera camera({.address = block.host(2), .port = socket.port()});
  core::Stopwatch clock;
  runtime::VirtualTimeScheduler timer;
  auto state = std::make_shared<BenchState>(clock, timer);
  auto client = ViscaClient::create(state, socket, clock);
  client->connect({boost::asio::ip::make_address(block.host(2)), ""});
  constexpr int kRounds = 3000;
  auto measure = [&](auto make) {
    std::vector<double> micros;
    for (int i = 0; i < kRounds; ++i) {
      // Made before the clock starts, so the allocation is not timed. Each round needs a new
      // command because a command carries its own completion state.
      auto command = make();
      auto start = Clock::now();
      client->sendCommand(command, 0, 500);
      micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return percentiles(micros);
  };
  auto drive = measure([] {
    return std::make_shared<SetPanTiltSpeedCommand>(ptz::PanDirection::LEFT, 12, ptz::TiltDirection::UP, 9, false);
  });
  auto inquiry = measure([] { return std::make_shared<GetPanTiltPositionCommand>(); });
  // The client goes before the socket it sends through, and all three are closed before the echo
  // runs, so the floor is not measured beside their traffic.
  client->close();
  camera.close();
  socket.close();
  ptz::visca::testing::LoopbackBlock echoBlock;
  auto driveFloor = bareEcho(echoBlock, 17, {11, 11}, kRounds);
  auto inquiryFloor = bareEcho(echoBlock, 13, {19}, kRounds);
  std::printf(
      "sendCommand drive (ACK + completion): p50 %.1f us, p99 %.1f us; bare echo 17 -> 11+11 bytes: p50 %.1f us, p99 "
      "%.1f us; ratio p50 %.2f, p99 %.2f\n",
      drive.p50, drive.p99, driveFloor.p50, driveFloor.p99, drive.p50 / driveFloor.p50, drive.p99 / driveFloor.p99);
  std::printf(
      "sendCommand inquiry (answer): p50 %.1f us, p99 %.1f us; bare echo 13 -> 19 bytes: p50 %.1f us, p99 %.1f us; "
      "ratio p50 %.2f, p99 %.2f\n",
      inquiry.p50, inquiry.p99, inquiryFloor.p50, inquiryFloor.p99, inquiry.p50 / inquiryFloor.p50,
      inquiry.p99 / inquiryFloor.p99);
}

void sixteenCameras() {
  ptz::visca::testing::LoopbackBlock block;
  ViscaSocket socket({.bindAddress = block.host(1), .port = 0});
  socket.init();
  core::Stopwatch clock;
  runtime::VirtualTimeScheduler timer;
  std::vector<std::unique_ptr<tavo::testing::FakeViscaCamera>> cameras;
  std::vector<std::shared_ptr<ViscaClient>> clients;
  for (int i = 0; i < 16; ++i) {
    // The cameras take host(2) to host(17) on one port, and host(1) is the single socket that all
    // 16 clients share. Answers can therefore be told apart only by their sender's address.
    cameras.push_back(std::make_unique<tavo::testing::FakeViscaCamera>(
        tavo::testing::FakeViscaCamera::Options{.address = block.host(2 + i), .port = socket.port()}));
    auto client = ViscaClient::create(std::make_shared<BenchState>(clock, timer), socket, clock);
    client->connect({boost::asio::ip::make_address(block.host(2 + i)), ""});
    clients.push_back(client);
  }
  std::atomic<int> timeouts{0};
  std::atomic<int> sent{0};
  std::atomic<bool> stop{false};
  // Taken after the clients are connected and subtracted later, so the cost of setting them up is
  // left out.
  double cpuBefore = threadCpuSeconds("visca-receive");
  auto started = Clock::now();
  std::vector<std::thread> drivers;
  for (auto& client : clients) {
    // The client is captured by value, since the loop's reference changes with each turn. The
    // counters and the flag are captured by reference, so the threads must be joined before this
    // function returns.
    drivers.emplace_back([&, client] {
      auto nextPoll = Clock::now();
      auto nextDrive = Clock::now();
      while (!stop) {
        auto now = Clock::now();
        std::shared_ptr<ViscaCommand> command;
        // A poll goes first when both are due; the drive stays due and is sent on the next turn.
        if (now >= nextPoll) {
          command = std::make_shared<GetPanTiltPositionCommand>();
          // Advanced from the due time and not from now, so a delayed thread catches up: polls
          // missed during a stall go out back to back.
          nextPoll += 100ms;
        } else if (now >= nextDrive) {
          command =
              std::make_shared<SetPanTiltSpeedCommand>(ptz::PanDirection::RIGHT, 5, ptz::TiltDirection::STOP, 0, false);
          // 33 ms gives about 30 drives a second. With 10 polls that is some 40 commands per
          // camera, or about 3200 for 16 cameras over 5 s.
          nextDrive += 33ms;
        } else {
          // Sleeps to the nearer of the two due times, at most 33 ms away, then looks at the stop
          // flag again.
          std::this_thread::sleep_until(std::min(nextPoll, nextDrive));
          continue;
        }
        client->sendCommand(command, 60, 60);
        ++sent;
        // A command that is still not completed when sendCommand returns is counted as a time-out.
        if (!command->isCompleted()) ++timeouts;
      }
    });
  }
  std::this_thread::sleep_for(5s);
  stop = true;
  // Joined before the counters are read, so the totals are final and the wall time covers the last
  // commands too.
  for (auto& driver : drivers) driver.join();
  double wall = std::chrono::duration<double>(Clock::now() - started).count();
  // Read while the socket is still open: a thread that has ended has no /proc entry, and its time
  // would be missing from the sum.
  double cpu = threadCpuSeconds("visca-receive") - cpuBefore;
  std::printf(
      "16 cameras, 5 s, poll 100 ms + drive 30 Hz each: %d commands, %d time-outs, receive thread CPU %.2f %% of one "
      "core\n",
      sent.load(), timeouts.load(), 100.0 * cpu / wall);
  for (auto& client : clients) client->close();
  for (auto& camera : cameras) camera->close();
  socket.close();
}

}  // namespace

// The two transport measurements run after the library's benchmarks and print for themselves, so a
// benchmark filter on the command line does not skip them. Logging is quieted before they start.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  tavo::core::LogSettings quiet;
  quiet.file.clear();
  quiet.level = spdlog::level::err;
  tavo::core::configureLogging(quiet);
  roundTrips();
  sixteenCameras();
  return 0;
}
