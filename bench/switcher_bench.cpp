// Switcher figures: how long a programme cut on the ATEM driver takes until the companion's echo is a delivered
// SwitcherUpdate, against a bare write and blocking read of the same line on a second fake companion; how fast
// companion lines are parsed, against a bare split at ": "; and for each network driver (RossTalk, vMix, Roland,
// OBS) how long setLiveMode(PROGRAM) takes until the in-process fake has read the whole command, against a bare
// blocking write of the same bytes on a second socket to the same fake.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "bare_socket.h"
#include "runtime/virtual_time_scheduler.h"
#include "switcher/atem/atem_switcher.h"
#include "switcher/atem/events/atem_event.h"
#include "switcher/obs/obs_switcher.h"
#include "switcher/roland/roland_v160_switcher.h"
#include "switcher/rosstalk/rosstalk_switcher.h"
#include "switcher/vmix/vmix_state_parser.h"
#include "switcher/vmix/vmix_switcher.h"
#include "testing/fake_obs_switcher.h"
#include "testing/fake_roland_switcher.h"
#include "testing/fake_rosstalk_switcher.h"
#include "testing/fake_vmix_switcher.h"

// Passed on to the spawned companion, so the variables that BM_AtemCutUntilUpdate unsets before
// creating it are absent there too.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using tavo::switcher::LiveMode;

// Takes the samples by value, so sorting leaves the caller's order alone. The index is truncated,
// without interpolation: for 2000 samples, 0.99 gives 1979.01 and so index 1979. The samples must
// not be empty, because size() - 1 is unsigned and would wrap.
double percentile(std::vector<double> samples, double fraction) {
  std::sort(samples.begin(), samples.end());
  return samples[static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1))];
}

// The fake companion on plain pipes: the floor a driver's round trip is measured against.
class BareCompanion {
 public:
  // Two pipes connect the child: it reads in[0] as stdin and writes out[1] as stdout, while this
  // side keeps in[1] and out[0]. The parent closes its copies of the child's ends; if it kept
  // out[1] open, the read in roundTrip would never see end of file after the child exits.
  BareCompanion() {
    int in[2];
    int out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // A mutable string, because argv needs a char* and data() on a const string would not give
    // one. The array has to end in a null pointer.
    std::string program = TAVO_FAKE_ATEM_COMPANION;
    char* argv[] = {program.data(), nullptr};
    posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~BareCompanion() {
    ::close(stdin_);
    ::close(stdout_);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // Writes the line and blocks until `echo` comes back.
  void roundTrip(const std::string& line, const std::string& echo) {
    auto written = ::write(stdin_, line.data(), line.size());
    benchmark::DoNotOptimize(written);
    // Takes lines one at a time until one equals echo, dropping the others. A read may end in the
    // middle of a line or hold several, so the bytes after the newline stay in pending_ for the
    // next pass or the next call: "a\nprog" yields "a" and leaves "prog".
    for (;;) {
      auto end = pending_.find('\n');
      while (end == std::string::npos) {
        char buffer[512];
        auto got = ::read(stdout_, buffer, sizeof buffer);
        // Zero is end of file and a negative value a read error; both end the benchmark instead of
        // looping forever.
        if (got <= 0) throw std::runtime_error("companion ended");
        pending_.append(buffer, static_cast<std::size_t>(got));
        end = pending_.find('\n');
      }
      auto text = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (text == echo) return;
    }
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  std::string pending_;
};

// The benchmark thread puts the input it expects in wanted, and the update callback sets arrived
// once the driver reports that input as live. Both variables are guarded by mutex, and updated
// wakes the waiting thread. Each iteration then sends the same cut to the bare companion, so the
// two series are taken under the same conditions.
void BM_AtemCutUntilUpdate(benchmark::State& state) {
  // The process id in the name keeps simultaneous runs out of each other's folder.
  auto folder = std::filesystem::temp_directory_path() / ("tavo-switcher-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  ::unsetenv("FAKE_ATEM_RECORD");
  ::unsetenv("FAKE_ATEM_MODE");
  tavo::runtime::VirtualTimeScheduler scheduler;
  tavo::switcher::SwitcherIo io;
  auto atem = std::make_shared<tavo::switcher::AtemSwitcher>(scheduler, false, "/", io, [&] {
    return tavo::switcher::atem::CompanionLocation{folder, TAVO_FAKE_ATEM_COMPANION};
  });
  std::mutex mutex;
  std::condition_variable updated;
  std::string wanted;
  bool arrived = false;
  auto subscription = atem->getUpdateStream().subscribe([&](const tavo::switcher::SwitcherUpdate&) {
    // The driver is asked before the mutex is taken, so no call into it is made from this callback
    // while the lock is held.
    auto live = atem->getLiveInputs(LiveMode::PROGRAM);
    std::lock_guard lock(mutex);
    // Only a single live input equal to wanted counts, so updates about anything else leave
    // arrived alone.
    if (live.size() == 1 && live.front() == wanted) {
      arrived = true;
      updated.notify_all();
    }
  });
  {
    // The lock is held across connect(). An update delivered on another thread meanwhile waits at
    // the mutex until wait_for releases it, so its notification cannot fall between connect() and
    // the wait.
    std::unique_lock lock(mutex);
    wanted = "1";
    atem->connect();
    updated.wait_for(lock, std::chrono::seconds(10), [&] { return arrived; });
  }
  BareCompanion bare;
  std::vector<double> driver;
  std::vector<double> floor;
  int round = 0;
  for (auto _ : state) {
    // Round 1 cuts to 3 and round 2 to 2. The first cut is a change as well, since input 1 was
    // awaited after connecting.
    auto input = std::to_string(++round % 2 == 0 ? 2 : 3);  // alternate, so every cut is a change
    auto started = Clock::now();
    {
      // wanted and arrived are reset before the cut is sent. Resetting them afterwards could wipe
      // out an update that had already come, and the wait below has no timeout.
      std::unique_lock lock(mutex);
      wanted = input;
      arrived = false;
    }
    atem->setLiveMode(input, LiveMode::PROGRAM);
    {
      std::unique_lock lock(mutex);
      // The predicate is tested before sleeping, so an update that arrived during setLiveMode ends
      // the wait at once.
      updated.wait(lock, [&] { return arrived; });
    }
    driver.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
    started = Clock::now();
    // For input 3 this writes "changeProgramInput 3 0" and waits for "programs: 0 [3]". Building
    // both strings falls inside the timed span.
    bare.roundTrip("changeProgramInput " + input + " 0\n", "programs: 0 [" + input + "]");
    floor.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
  }
  state.counters["driver_median_us"] = percentile(driver, 0.5);
  state.counters["driver_p99_us"] = percentile(driver, 0.99);
  state.counters["bare_median_us"] = percentile(floor, 0.5);
  state.counters["bare_p99_us"] = percentile(floor, 0.99);
  // How many times longer the driver's median cut takes than the bare one; 1 would mean that it
  // adds nothing.
  state.counters["median_ratio"] = percentile(driver, 0.5) / percentile(floor, 0.5);
  // Cancelled while the locals that the callback captures by reference are still alive. The folder
  // is removed last, after the driver that was given it has been shut down.
  subscription.cancel();
  atem->shutdown();
  std::filesystem::remove_all(folder);
}
// A fixed count keeps the p99 meaningful: of 2000 samples, 20 lie above the one it picks.
BENCHMARK(BM_AtemCutUntilUpdate)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// Built once, on the first call. Every line must contain ": ", because BM_BareSplitAtSeparator
// cuts there without checking the result of find.
const std::vector<std::string>& sampleLines() {
  static const std::vector<std::string> kLines = {
      "programs: 0 [3]",
      "previews: 0 [2]",
      "keyer onAir: 0 0 true",
      "connection: connected",
      R"(availableInputs: [{"id":1,"name":"Camera 1"},{"id":2,"name":"Camera 2"},{"id":3,"name":"Camera 3"}])",
      R"(getModelInfo: "ATEM Mini Pro" 1)",
      "getRecordingState: recording",
  };
  return kLines;
}

// Cycles through the seven lines, so the time per item is an average over the mix, in which the
// long availableInputs line has a one in seven share.
void BM_ParseEvent(benchmark::State& state) {
  const auto& lines = sampleLines();
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(tavo::switcher::atem::parseEvent(lines[i++ % lines.size()]));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ParseEvent);

// The floor for parseEvent: one search and two string copies, with the payload left uninterpreted.
// The + 2 skips the separator itself, so "programs: 0 [3]" splits into "programs" and "0 [3]".
void BM_BareSplitAtSeparator(benchmark::State& state) {
  const auto& lines = sampleLines();
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& line = lines[i++ % lines.size()];
    auto at = line.find(": ");
    std::string type = line.substr(0, at);
    std::string payload = line.substr(at + 2);
    benchmark::DoNotOptimize(type);
    benchmark::DoNotOptimize(payload);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_BareSplitAtSeparator);

// A vMix state of about 200 KB: many inputs with their attributes, overlays, transitions and a second mix.
const std::string& largeVMixState() {
  // The lambda runs once, on the first call, and later calls return the same string. Both XML
  // benchmarks therefore work on identical bytes.
  static const std::string kState = [] {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><vmix><version>27.0</version><inputs>";
    // The size is checked before each input is added, so the loop stops at the first input that
    // reaches 204,800 bytes. The closing part comes on top of that.
    for (int i = 1; xml.size() < 200 * 1024; ++i) {
      auto n = std::to_string(i);
      xml += "<input key=\"7c0f3c0e-0000-4000-8000-" + n + "\" number=\"" + n + "\" type=\"Capture\" title=\"Camera " +
             n + "\" state=\"Running\" position=\"0\" duration=\"0\" loop=\"False\">Camera " + n + "</input>";
    }
    xml += "</inputs><overlays>";
    for (int i = 1; i <= 4; ++i) xml += "<overlay number=\"" + std::to_string(i) + "\"/>";
    xml +=
        "</overlays><preview>2</preview><active>1</active><transitions>"
        "<transition number=\"1\" effect=\"Fade\" duration=\"500\"/></transitions>"
        "<recording>False</recording><streaming>False</streaming>"
        "<mix number=\"2\"><active>3</active><preview>4</preview></mix></vmix>";
    return xml;
  }();
  return kState;
}

// The parser is built anew in each iteration, so the figure covers reading the whole document plus
// eight queries, and nothing a parser might keep is carried over to the next iteration.
void BM_VMixStateEveryQuery(benchmark::State& state) {
  for (auto _ : state) {
    tavo::switcher::vmix::VMixStateParser parser(largeVMixState());
    benchmark::DoNotOptimize(parser.getInputs());
    benchmark::DoNotOptimize(parser.getAvailableOverlays());
    benchmark::DoNotOptimize(parser.getTransitions());
    benchmark::DoNotOptimize(parser.getActiveInput(0));
    benchmark::DoNotOptimize(parser.getPreviewInput(0));
    benchmark::DoNotOptimize(parser.getActiveInput(1));
    benchmark::DoNotOptimize(parser.isRecording());
    benchmark::DoNotOptimize(parser.isStreaming());
  }
  // Bytes per second over the same document as BM_BarePugixmlLoad, so the two throughputs can be
  // compared directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * largeVMixState().size()));
}
BENCHMARK(BM_VMixStateEveryQuery)->Unit(benchmark::kMicrosecond);

// The floor for the state parser: pugixml builds the tree and nothing is queried. load_buffer
// parses a private copy, so the shared string stays unchanged, and the copy and the freeing of the
// tree are part of the time.
void BM_BarePugixmlLoad(benchmark::State& state) {
  for (auto _ : state) {
    pugi::xml_document document;
    benchmark::DoNotOptimize(document.load_buffer(largeVMixState().data(), largeVMixState().size()));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * largeVMixState().size()));
}
BENCHMARK(BM_BarePugixmlLoad)->Unit(benchmark::kMicrosecond);

// Two series in microseconds, with one entry each per round. report needs at least one round,
// since percentile does not accept an empty series.
struct Figures {
  std::vector<double> driver;
  std::vector<double> bare;

  void report(benchmark::State& state) const {
    state.counters["driver_median_us"] = percentile(driver, 0.5);
    state.counters["driver_p99_us"] = percentile(driver, 0.99);
    state.counters["bare_median_us"] = percentile(bare, 0.5);
    state.counters["bare_p99_us"] = percentile(bare, 0.99);
    state.counters["median_ratio"] = percentile(driver, 0.5) / percentile(bare, 0.5);
  }
};

double since(Clock::time_point started) {
  return std::chrono::duration<double, std::micro>(Clock::now() - started).count();
}

// One round per iteration: the driver's cut of a fresh input until the fake has the line `driverLine(i)`, then
// the bare write of `bareBytes(i)` until the fake has `bareLine(i)`.
template <typename Fake, typename Cut, typename DriverLine, typename BareBytes, typename BareLine>
void measureLineDriver(benchmark::State& state, Fake& fake, Cut cut, DriverLine driverLine, BareBytes bareBytes,
                       BareLine bareLine) {
  // A second connection to the same fake, opened after the callers have connected their driver.
  // Both series are thus read by the same receiver.
  tavo::bench::BareSocket bare(fake.port());
  Figures figures;
  int round = 0;
  for (auto _ : state) {
    // The round number goes into each awaited line, so a line left from an earlier round cannot
    // satisfy the wait. The callers also put a "b" before the number in the bare line, which keeps
    // it distinct from the driver's line of the same round.
    ++round;
    auto started = Clock::now();
    cut(round);
    // The clock stops only after awaitLine returns, so the fake's reading and the wake-up of this
    // thread count in both series.
    if (!fake.awaitLine(driverLine(round))) throw std::runtime_error("the driver's line never arrived");
    figures.driver.push_back(since(started));
    started = Clock::now();
    bare.write(bareBytes(round));
    if (!fake.awaitLine(bareLine(round))) throw std::runtime_error("the bare line never arrived");
    figures.bare.push_back(since(started));
  }
  figures.report(state);
}

void BM_RossTalkCutUntilRead(benchmark::State& state) {
  tavo::runtime::VirtualTimeScheduler scheduler;
  tavo::switcher::SwitcherIo io;
  tavo::testing::FakeRossTalkSwitcher fake;
  tavo::switcher::RossTalkSwitcher driver(scheduler, false, io);
  auto props = std::make_shared<tavo::switcher::RossTalkProperties>();
  props->ip = "127.0.0.1";
  // The port comes from the running fake, which is why the fake is created before the properties
  // are filled in. Being declared before the driver, it also outlives it.
  props->port = fake.port();
  driver.setProperties(props);
  driver.connect();
  // In round 7 the driver cuts to "7" and "XPT ME:3:PGM:7" is awaited; the bare socket then writes
  // "XPT ME:3:PGM:b7" with CR LF. The awaited text leaves the line ending out.
  measureLineDriver(
      state, fake, [&](int i) { driver.setLiveMode(std::to_string(i), LiveMode::PROGRAM); },
      [](int i) { return "XPT ME:3:PGM:" + std::to_string(i); },
      [](int i) { return "XPT ME:3:PGM:b" + std::to_string(i) + "\r\n"; },
      [](int i) { return "XPT ME:3:PGM:b" + std::to_string(i); });
  driver.shutdown();
}
BENCHMARK(BM_RossTalkCutUntilRead)->Iterations(1000)->Unit(benchmark::kMicrosecond);

void BM_VMixCutUntilRead(benchmark::State& state) {
  tavo::runtime::VirtualTimeScheduler scheduler;
  tavo::switcher::SwitcherIo io;
  tavo::testing::FakeVMixSwitcher fake;
  tavo::switcher::vmix::VMixSwitcher driver(scheduler, false, io);
  auto props = std::make_shared<tavo::switcher::VMixProperties>();
  props->ip = "127.0.0.1";
  props->port = fake.port();
  driver.setProperties(props);
  driver.connect();
  // In round 7 the driver's cut is awaited as "FUNCTION CutDirect Input=7&Mix=0", and the bare one
  // as the same line with Input=b7.
  measureLineDriver(
      state, fake, [&](int i) { driver.setLiveMode(std::to_string(i), LiveMode::PROGRAM); },
      [](int i) { return "FUNCTION CutDirect Input=" + std::to_string(i) + "&Mix=0"; },
      [](int i) { return "FUNCTION CutDirect Input=b" + std::to_string(i) + "&Mix=0\r\n"; },
      [](int i) { return "FUNCTION CutDirect Input=b" + std::to_string(i) + "&Mix=0"; });
  driver.shutdown();
}
BENCHMARK(BM_VMixCutUntilRead)->Iterations(1000)->Unit(benchmark::kMicrosecond);

void BM_RolandCutUntilRead(benchmark::State& state) {
  tavo::runtime::VirtualTimeScheduler scheduler;
  tavo::switcher::SwitcherIo io;
  tavo::testing::FakeRolandSwitcher fake("pw");
  tavo::switcher::roland::RolandV160Switcher driver(scheduler, false, io);
  auto props = std::make_shared<tavo::switcher::RolandV160Properties>();
  props->ip = "127.0.0.1";
  props->port = fake.port();
  // Must equal the password given to the fake above, or the driver is not logged in.
  props->password = "pw";
  driver.setProperties(props);
  driver.connect();
  // connect returns once the switcher has logged the driver in (it fails after 3 s without it); the line the
  // driver sends then is awaited, so that it is not read as a cut's.
  if (!fake.awaitLine("DTH:0C0100,01;")) {
    // Reports the failed login as an error of this benchmark and returns before the timing loop,
    // so the other benchmarks still run.
    state.SkipWithError("the fake switcher never logged the driver in");
    return;
  }
  // These four lines precede the cut in the bare write. As only the last line is awaited, its
  // arrival means that the fake has read all five.
  auto keysOff = std::string("DTH:001B00,00;\nDTH:001C00,00;\nDTH:001D00,00;\nDTH:001E00,00;\n");
  // Input ids outside the table are sent all the same; a fresh one per round names the round's last line.
  measureLineDriver(
      state, fake, [&](int i) { driver.setLiveMode("9" + std::to_string(i), LiveMode::PROGRAM); },
      [](int i) { return "DTH:002100,9" + std::to_string(i) + ";"; },
      [&](int i) { return keysOff + "DTH:002100,b" + std::to_string(i) + ";\n"; },
      [](int i) { return "DTH:002100,b" + std::to_string(i) + ";"; });
  driver.shutdown();
}
BENCHMARK(BM_RolandCutUntilRead)->Iterations(1000)->Unit(benchmark::kMicrosecond);

void BM_OBSCutUntilRead(benchmark::State& state) {
  namespace beast = boost::beast;
  tavo::runtime::VirtualTimeScheduler scheduler;
  tavo::switcher::SwitcherIo io;
  tavo::testing::FakeOBSSwitcher fake;
  tavo::switcher::obs::OBSSwitcher driver(scheduler, false, io);
  driver.init();
  auto props = std::make_shared<tavo::switcher::OBSProperties>();
  props->host = "127.0.0.1";
  props->port = fake.port();
  driver.setProperties(props);
  driver.connect();
  // The floor: a bare Beast client on a second socket writes the same request frame.
  boost::asio::io_context context;
  // Only blocking calls are made on this stream, so the io_context never has to be run.
  beast::websocket::stream<beast::tcp_stream> bare(context);
  beast::get_lowest_layer(bare).connect(
      boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), fake.port()));
  // Turns off Nagle's algorithm, which could hold a small frame back until earlier data is
  // acknowledged and so inflate the floor.
  beast::get_lowest_layer(bare).socket().set_option(boost::asio::ip::tcp::no_delay(true));
  bare.handshake("127.0.0.1", "/");
  bare.text(true);
  // Takes in the first message the server sends after the handshake, so the session has been
  // greeted before timing starts.
  beast::flat_buffer hello;
  bare.read(hello);
  Figures figures;
  int round = 0;
  for (auto _ : state) {
    auto scene = std::string(++round % 2 == 0 ? "Scene 2" : "Scene 3");
    // The scene names repeat every second round, so a line's text cannot identify the round as it
    // does in measureLineDriver. Instead the lines are counted before sending, and one more is
    // awaited. This relies on each cut adding exactly one line.
    auto before = fake.lines().size();
    auto started = Clock::now();
    driver.setLiveMode(scene, LiveMode::PROGRAM);
    if (!fake.awaitLines(before + 1)) throw std::runtime_error("the driver's frame never arrived");
    figures.driver.push_back(since(started));
    // Adding round to 100000000000 gives twelve digits each time, the last group of a UUID: round
    // 7 ends in 100000000007. The ids stay distinct and equally long. The frame is built before
    // the clock starts, so formatting it is not timed.
    auto frame = R"({"op":6,"d":{"requestType":"SetCurrentProgramScene","requestId":"00000000-0000-4000-8000-)" +
                 std::to_string(100000000000 + round) + R"(","requestData":{"sceneName":")" + scene + R"("}}})";
    before = fake.lines().size();
    started = Clock::now();
    bare.write(boost::asio::buffer(frame));
    if (!fake.awaitLines(before + 1)) throw std::runtime_error("the bare frame never arrived");
    figures.bare.push_back(since(started));
  }
  figures.report(state);
  driver.shutdown();
}
BENCHMARK(BM_OBSCutUntilRead)->Iterations(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
