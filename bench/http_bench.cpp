// Loopback load on the HTTP facility: keep-alive GETs of a small JSON route from 64 connections (throughput and
// p99 latency), the server's own version route under wrk against nginx serving the same bytes with as many workers
// as the server has I/O threads (at 2, 4 and 8, and from 10 to 5000 connections), fan-out of 1000 small
// server-sent events to 50 subscribers, and the PUT rate while 1 to 2000 clients read the change notifications.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <latch>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "core/json_reader.h"
#include "http/http_server.h"
#include "http/push_stream.h"
#include "live/gui_update.h"
#include "rest/auth/basic_auth_filter.h"
#include "rest/rest_api.h"
#include "rest/routing.h"
#include "rest/stream/gui_update_hub.h"
#include "rest/system/os_network_configuration_service.h"
#include "rest/system/system_resource.h"
#include "runtime/scheduled_thread_pool.h"
#include "runtime/thread_pool.h"

namespace {
namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

tavo::http::HttpServerSettings benchSettings() {
  tavo::http::HttpServerSettings settings;
  settings.host = "127.0.0.1";
  settings.port = 0;
  settings.tlsEnabled = false;
  return settings;
}

beast::tcp_stream connect(net::io_context& io, std::uint16_t port) {
  beast::tcp_stream stream(io);
  stream.connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  stream.socket().set_option(net::ip::tcp::no_delay(true));
  return stream;
}

void BM_KeepAliveJsonGet(benchmark::State& state) {
  const int connections = static_cast<int>(state.range(0));
  const int requestsPerConnection = 500;
  tavo::http::HttpServer server(benchSettings());
  server.router().add("GET", "/api/status", [](const tavo::http::Request&) {
    return tavo::http::Response::json(200, {{"state", "RUNNING"}, {"devices", 3}, {"version", "1.3.2.1"}});
  });
  server.start();
  auto port = server.httpPort();

  std::vector<double> latencies;
  std::mutex latenciesMutex;
  std::int64_t total = 0;
  for (auto _ : state) {
    std::latch ready(connections + 1);
    std::vector<std::thread> clients;
    for (int c = 0; c < connections; ++c) {
      clients.emplace_back([&] {
        net::io_context io;
        auto stream = connect(io, port);
        bhttp::request<bhttp::empty_body> request{bhttp::verb::get, "/api/status", 11};
        request.set(bhttp::field::host, "127.0.0.1");
        beast::flat_buffer buffer;
        std::vector<double> own;
        own.reserve(requestsPerConnection);
        ready.arrive_and_wait();
        for (int i = 0; i < requestsPerConnection; ++i) {
          auto began = Clock::now();
          bhttp::write(stream, request);
          bhttp::response<bhttp::string_body> response;
          bhttp::read(stream, buffer, response);
          own.push_back(std::chrono::duration<double, std::micro>(Clock::now() - began).count());
        }
        std::lock_guard lock(latenciesMutex);
        latencies.insert(latencies.end(), own.begin(), own.end());
      });
    }
    ready.arrive_and_wait();
    for (auto& client : clients) client.join();
    total += static_cast<std::int64_t>(connections) * requestsPerConnection;
  }
  server.stop();
  std::sort(latencies.begin(), latencies.end());
  state.counters["requests/s"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
  state.counters["p50_us"] = latencies[latencies.size() / 2];
  state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
}
BENCHMARK(BM_KeepAliveJsonGet)->Arg(64)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// --- The version route under wrk, against nginx -------------------------------------------------------------

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavo-http-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    // nginx's workers drop to an unprivileged user and must still read the files.
    ::chmod(path_.c_str(), 0755);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Empty when the program is on neither PATH nor /usr/sbin (where Debian puts nginx).
std::string findProgram(const std::string& name) {
  std::string dirs = getenv("PATH") ? getenv("PATH") : "";
  dirs += ":/usr/sbin:/usr/local/sbin";
  std::stringstream list(dirs);
  for (std::string dir; std::getline(list, dir, ':');) {
    if (dir.empty()) continue;
    auto candidate = std::filesystem::path(dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

struct LoadFigures {
  double rate = 0;
  double p50Micros = 0;
  double p99Micros = 0;
  double cpuPer100k = 0;  // CPU seconds of the serving side per 100,000 requests
  long timeouts = 0;      // requests that wrk gave up on after 2 s
  long errors = 0;        // connect, read and write errors
};

double toMicros(double value, const std::string& unit) {
  if (unit == "us") return value;
  if (unit == "ms") return value * 1e3;
  if (unit == "s") return value * 1e6;
  return value / 1e3;  // ns
}

struct WrkLoad {
  int threads = 4;
  int connections = 64;
  int seconds = 5;
  bool allowTimeouts = false;  // count time-outs instead of refusing the figures
};

// wrk's figures from its --latency output: requests/s, the 50th and 99th percentiles and wrk's time-outs (2 s).
std::optional<LoadFigures> runWrk(const std::string& wrk, std::uint16_t port, const std::string& path,
                                  WrkLoad load = {}) {
  auto command = wrk + " -t" + std::to_string(load.threads) + " -c" + std::to_string(load.connections) + " -d" +
                 std::to_string(load.seconds) + "s --timeout 2s --latency http://127.0.0.1:" + std::to_string(port) +
                 path + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string output;
  char chunk[4096];
  while (auto n = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
  if (::pclose(pipe) != 0) return std::nullopt;
  LoadFigures figures;
  std::stringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    double value = 0;
    char unit[8] = {};
    if (std::sscanf(line.c_str(), " 50%% %lf%7[a-z]", &value, unit) == 2) figures.p50Micros = toMicros(value, unit);
    if (std::sscanf(line.c_str(), " 99%% %lf%7[a-z]", &value, unit) == 2) figures.p99Micros = toMicros(value, unit);
    if (std::sscanf(line.c_str(), "Requests/sec: %lf", &value) == 1) figures.rate = value;
    long connect = 0;
    long read = 0;
    long write = 0;
    long timeout = 0;
    if (std::sscanf(line.c_str(), " Socket errors: connect %ld, read %ld, write %ld, timeout %ld", &connect, &read,
                    &write, &timeout) == 4) {
      figures.timeouts = timeout;
      figures.errors = connect + read + write;
      if (!load.allowTimeouts) {
        std::fprintf(stderr, "wrk: %s\n", line.c_str());
        return std::nullopt;
      }
    }
    // Non-2xx answers make the figures meaningless.
    if (line.find("Non-2xx") != std::string::npos) {
      std::fprintf(stderr, "wrk: %s\n", line.c_str());
      return std::nullopt;
    }
  }
  if (figures.rate <= 0) return std::nullopt;
  return figures;
}

double processCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// User and system time of a process and its direct children (nginx's master and workers), from /proc.
double processTreeCpuSeconds(pid_t root) {
  double ticks = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    auto name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream file(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto afterName = stat.rfind(')');
    if (afterName == std::string::npos) continue;
    std::stringstream fields(stat.substr(afterName + 2));
    std::string state;
    long ppid = 0;
    fields >> state >> ppid;
    if (std::stol(name) != root && ppid != root) continue;
    std::string skip;
    for (int i = 0; i < 9; ++i) fields >> skip;  // pgrp .. cmajflt
    double utime = 0;
    double stime = 0;
    fields >> utime >> stime;
    ticks += utime + stime;
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::uint16_t freePort() {
  net::io_context io;
  net::ip::tcp::acceptor acceptor(io, net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

bool waitUntilListening(std::uint16_t port) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    net::io_context io;
    net::ip::tcp::socket socket(io);
    beast::error_code error;
    socket.connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), port), error);
    if (!error) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// nginx in the foreground with `workers` worker processes, serving `body` as the file at `path`.
std::optional<LoadFigures> nginxFigures(const std::string& nginx, const std::string& wrk, int workers,
                                        const std::string& path, const std::string& body, WrkLoad load = {}) {
  ScratchFolder folder;
  auto root = folder.path() / "www";
  std::filesystem::create_directories(root / std::filesystem::path(path).relative_path().parent_path());
  std::ofstream(root / std::filesystem::path(path).relative_path(), std::ios::binary) << body;
  for (auto& entry : std::filesystem::recursive_directory_iterator(root)) ::chmod(entry.path().c_str(), 0755);
  ::chmod(root.c_str(), 0755);
  auto port = freePort();
  auto dir = folder.path().string();
  std::ofstream(folder.path() / "nginx.conf")
      << "worker_processes " << workers << ";\ndaemon off;\npid " << dir << "/nginx.pid;\nerror_log " << dir
      << "/error.log;\nworker_rlimit_nofile 20000;\nevents { worker_connections 8192; }\nhttp {\n  access_log off;\n"
      << "  keepalive_requests 100000000;\n  default_type application/json;\n"
      << "  server { listen 127.0.0.1:" << port << "; root " << root.string() << "; }\n}\n";
  pid_t master = ::fork();
  if (master == 0) {
    auto conf = dir + "/nginx.conf";
    ::execl(nginx.c_str(), "nginx", "-p", dir.c_str(), "-e", (dir + "/error.log").c_str(), "-c", conf.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (master < 0) return std::nullopt;
  std::optional<LoadFigures> figures;
  if (waitUntilListening(port)) {
    auto cpuBefore = processTreeCpuSeconds(master);
    figures = runWrk(wrk, port, path, load);
    if (figures) {
      figures->cpuPer100k = (processTreeCpuSeconds(master) - cpuBefore) / (figures->rate * load.seconds) * 1e5;
    }
  }
  ::kill(master, SIGQUIT);
  int status = 0;
  ::waitpid(master, &status, 0);
  return figures;
}

// The server's own GET /api/system/version, behind the REST frame and the authentication filter as the runner
// composes them (no credentials file: authentication off, the default).
class VersionServer {
 public:
  explicit VersionServer(int ioThreads) : settings_(benchSettings()) {
    settings_.ioThreads = ioThreads;
    server_ = std::make_unique<tavo::http::HttpServer>(settings_);
    api_ = std::make_unique<tavo::rest::RestApi>(server_->router(), "/api");
    auto& api = *api_;
    tavo::rest::Routing("/api").registerRoutes(api);
    filter_ =
        std::make_unique<tavo::rest::BasicAuthFilter>(folder_.path() / tavo::rest::BasicAuthFilter::kFileName, "/api");
    filter_->registerRoutes(api);
    system_ = std::make_unique<tavo::rest::SystemResource>(
        tavo::rest::SystemResource::Collaborators{.mode = tavo::rest::LaunchMode::NORMAL,
                                                  .version = "1.3.2.1",
                                                  .databaseVersion = [] { return 1; },
                                                  .network = &network_,
                                                  .streamTimer = &timer_,
                                                  .requestStop = [] {}});
    system_->registerRoutes(api);
    server_->start();
    net::io_context io;
    auto stream = connect(io, server_->httpPort());
    bhttp::request<bhttp::empty_body> request{bhttp::verb::get, kPath, 11};
    request.set(bhttp::field::host, "127.0.0.1");
    bhttp::write(stream, request);
    beast::flat_buffer buffer;
    bhttp::response<bhttp::string_body> response;
    bhttp::read(stream, buffer, response);
    body_ = response.body();
  }
  ~VersionServer() {
    server_->stop();
    timer_.close();
  }

  static constexpr const char* kPath = "/api/system/version";
  std::uint16_t port() const { return server_->httpPort(); }
  const std::string& body() const { return body_; }

 private:
  ScratchFolder folder_;
  tavo::http::HttpServerSettings settings_;
  tavo::runtime::ScheduledThreadPool timer_{{.name = "bench-timer", .threads = 1}};
  tavo::rest::OsNetworkConfigurationService network_;
  std::unique_ptr<tavo::http::HttpServer> server_;
  std::unique_ptr<tavo::rest::RestApi> api_;
  std::unique_ptr<tavo::rest::BasicAuthFilter> filter_;
  std::unique_ptr<tavo::rest::SystemResource> system_;
  std::string body_;
};

bool haveWrkAndNginx(benchmark::State& state, std::string& wrk, std::string& nginx) {
  wrk = findProgram("wrk");
  nginx = findProgram("nginx");
  if (!wrk.empty() && !nginx.empty()) return true;
  std::fprintf(stderr, "wrk or nginx is not installed (Debian packages wrk, nginx-light): comparison skipped\n");
  state.SkipWithError("wrk or nginx is not installed: comparison skipped");
  for (auto _ : state) {
  }
  return false;
}

// Many connections at once: wrk's own descriptors and the server's come out of this process's limit.
void raiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

void setFigures(benchmark::State& state, const LoadFigures& ours, const LoadFigures& theirs) {
  state.counters["requests/s"] = ours.rate;
  state.counters["p50_us"] = ours.p50Micros;
  state.counters["p99_us"] = ours.p99Micros;
  state.counters["cpu_s/100k"] = ours.cpuPer100k;
  state.counters["nginx requests/s"] = theirs.rate;
  state.counters["nginx p50_us"] = theirs.p50Micros;
  state.counters["nginx p99_us"] = theirs.p99Micros;
  state.counters["nginx cpu_s/100k"] = theirs.cpuPer100k;
  state.counters["ratio to nginx"] = ours.rate / theirs.rate;
}

// The version route with N I/O threads under wrk (4 threads, 64 keep-alive connections), then nginx with N workers
// serving the same bytes. Either tool missing: the comparison is skipped.
void BM_VersionRouteAgainstNginx(benchmark::State& state) {
  std::string wrk;
  std::string nginx;
  if (!haveWrkAndNginx(state, wrk, nginx)) return;
  const int threads = static_cast<int>(state.range(0));
  std::optional<LoadFigures> ours;
  std::optional<LoadFigures> theirs;
  for (auto _ : state) {
    {
      VersionServer server(threads);
      auto cpuBefore = processCpuSeconds();
      ours = runWrk(wrk, server.port(), VersionServer::kPath);
      if (ours) ours->cpuPer100k = (processCpuSeconds() - cpuBefore) / (ours->rate * 5) * 1e5;
      theirs = nginxFigures(nginx, wrk, threads, VersionServer::kPath, server.body());
    }
  }
  if (!ours || !theirs) return state.SkipWithError("wrk or nginx failed");
  setFigures(state, *ours, *theirs);
  state.SetLabel(std::to_string(threads) + " I/O threads, " + std::to_string(threads) + " nginx workers");
}
BENCHMARK(BM_VersionRouteAgainstNginx)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The version route with the default I/O threads from N keep-alive connections at once (wrk, 4 threads, 2 s
// time-out), then nginx with as many workers: latency and the requests wrk gave up on.
void BM_ConnectionsAgainstNginx(benchmark::State& state) {
  std::string wrk;
  std::string nginx;
  if (!haveWrkAndNginx(state, wrk, nginx)) return;
  raiseDescriptorLimit();
  const int connections = static_cast<int>(state.range(0));
  const int threads = tavo::http::defaultIoThreads();
  WrkLoad load{.threads = 4, .connections = connections, .seconds = 5, .allowTimeouts = true};
  std::optional<LoadFigures> ours;
  std::optional<LoadFigures> theirs;
  for (auto _ : state) {
    {
      VersionServer server(threads);
      auto cpuBefore = processCpuSeconds();
      ours = runWrk(wrk, server.port(), VersionServer::kPath, load);
      if (ours) ours->cpuPer100k = (processCpuSeconds() - cpuBefore) / (ours->rate * load.seconds) * 1e5;
      theirs = nginxFigures(nginx, wrk, threads, VersionServer::kPath, server.body(), load);
    }
  }
  if (!ours || !theirs) return state.SkipWithError("wrk or nginx failed");
  setFigures(state, *ours, *theirs);
  state.counters["timeouts"] = static_cast<double>(ours->timeouts);
  state.counters["errors"] = static_cast<double>(ours->errors);
  state.counters["nginx timeouts"] = static_cast<double>(theirs->timeouts);
  state.counters["nginx errors"] = static_cast<double>(theirs->errors);
  state.counters["p99 to nginx"] = ours->p99Micros / theirs->p99Micros;
  state.SetLabel(std::to_string(connections) + " connections, " + std::to_string(threads) + " I/O threads and " +
                 std::to_string(threads) + " nginx workers");
}
BENCHMARK(BM_ConnectionsAgainstNginx)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(5000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Counts complete events ("\n\n" ends one) across reads.
std::size_t readEvents(beast::tcp_stream& stream, std::size_t wanted) {
  std::size_t events = 0;
  char last = 0;
  char chunk[16 * 1024];
  while (events < wanted) {
    beast::error_code error;
    auto n = stream.socket().read_some(net::buffer(chunk), error);
    if (error) break;
    for (std::size_t i = 0; i < n; ++i) {
      if (chunk[i] == '\n' && last == '\n') ++events;
      last = chunk[i];
    }
  }
  return events;
}

void BM_EventFanOut(benchmark::State& state) {
  const int subscribers = static_cast<int>(state.range(0));
  const int messages = static_cast<int>(state.range(1));
  for (auto _ : state) {
    state.PauseTiming();
    tavo::http::HttpServer server(benchSettings());
    std::mutex mutex;
    std::vector<std::shared_ptr<tavo::http::PushStream>> streams;
    server.router().add("GET", "/api/stream", [&](const tavo::http::Request&) {
      auto stream = tavo::http::PushStream::eventStream(static_cast<std::size_t>(messages) + 16);
      std::lock_guard lock(mutex);
      streams.push_back(stream);
      return tavo::http::Response::streaming(stream);
    });
    server.start();
    std::atomic<std::size_t> received{0};
    std::latch subscribed(subscribers + 1);
    std::vector<std::thread> readers;
    for (int s = 0; s < subscribers; ++s) {
      readers.emplace_back([&] {
        net::io_context io;
        auto stream = connect(io, server.httpPort());
        bhttp::request<bhttp::empty_body> request{bhttp::verb::get, "/api/stream", 11};
        request.set(bhttp::field::host, "127.0.0.1");
        bhttp::write(stream, request);
        beast::flat_buffer buffer;
        bhttp::response_parser<bhttp::empty_body> header;
        bhttp::read_header(stream, buffer, header);
        subscribed.arrive_and_wait();
        received += readEvents(stream, static_cast<std::size_t>(messages));
      });
    }
    subscribed.arrive_and_wait();
    while (true) {
      std::lock_guard lock(mutex);
      if (streams.size() == static_cast<std::size_t>(subscribers)) break;
    }
    state.ResumeTiming();

    for (int m = 0; m < messages; ++m) {
      auto event = nlohmann::json{{"type", "DEVICES_UPDATED"}, {"message", nullptr}, {"deviceId", m}}.dump();
      for (auto& stream : streams) stream->writeEvent(event);
    }
    for (auto& reader : readers) reader.join();

    state.PauseTiming();
    if (received != static_cast<std::size_t>(subscribers) * messages) state.SkipWithError("events were lost");
    server.stop();
    state.ResumeTiming();
  }
  state.counters["events/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * subscribers * messages, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EventFanOut)->Args({50, 1000})->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Change notifications as the device endpoints raise them: each PUT pushes one GUIUpdate to the hub, which the
// server's /api/stream/gui readers follow. The PUT rate with one reader and with 500, and their ratio: pushing
// must cost the request the same however many read.
struct PutFigures {
  double rate;
  double pushMicros;  // inside the hub's push, per PUT
};

// `rounds` of `puts` PUTs, timed without the pauses between them.
PutFigures putRate(int readers, int puts, int rounds) {
  tavo::runtime::ThreadPool workers({.name = "bench-worker", .threads = 4});
  tavo::runtime::ScheduledThreadPool timer({.name = "bench-timer", .threads = 1});
  tavo::rest::stream::GUIUpdateHub hub(workers, timer);
  auto settings = benchSettings();
  settings.workerThreads = 8;
  tavo::http::HttpServer server(settings);
  server.router().add("GET", "/api/stream/gui",
                      [&](const tavo::http::Request&) { return tavo::http::Response::streaming(hub.getMulti()); });
  std::atomic<std::int64_t> pushNanos{0};
  server.router().add("PUT", "/api/devices/{id}", [&](const tavo::http::Request& request) {
    auto pushed = Clock::now();
    hub.pushUpdate(tavo::live::GUIUpdate::forDevice(tavo::live::GUIUpdateType::COMPONENTS_UPDATED,
                                                    std::stoll(*request.pathParam("id"))));
    pushNanos += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - pushed).count();
    return tavo::http::Response::json(200, {{"id", 1}});
  });
  server.start();

  net::io_context io;
  std::vector<beast::tcp_stream> streams;
  for (int r = 0; r < readers; ++r) {
    streams.push_back(connect(io, server.httpPort()));
    bhttp::request<bhttp::empty_body> request{bhttp::verb::get, "/api/stream/gui", 11};
    request.set(bhttp::field::host, "127.0.0.1");
    bhttp::write(streams.back(), request);
  }
  while (hub.subscriberCount() < static_cast<std::size_t>(readers)) std::this_thread::sleep_for(1ms);
  // The readers' sockets drained by a few threads on epoll, which reports only the sockets with data: a poll()
  // over 2000 descriptors per wake-up would make the bench, not the server, the limit.
  std::atomic<bool> draining = true;
  std::atomic<std::uint64_t> drained{0};
  std::vector<std::thread> drains;
  const int drainThreads = std::clamp(readers / 250, 1, 4);
  for (int d = 0; d < drainThreads; ++d) {
    int poller = ::epoll_create1(EPOLL_CLOEXEC);
    for (std::size_t r = static_cast<std::size_t>(d); r < streams.size(); r += static_cast<std::size_t>(drainThreads)) {
      epoll_event interest{};
      interest.events = EPOLLIN;
      interest.data.fd = streams[r].socket().native_handle();
      ::epoll_ctl(poller, EPOLL_CTL_ADD, interest.data.fd, &interest);
    }
    drains.emplace_back([&, poller] {
      std::vector<epoll_event> ready(256);
      char chunk[64 * 1024];
      while (draining) {
        int count = ::epoll_wait(poller, ready.data(), static_cast<int>(ready.size()), 10);
        for (int i = 0; i < count; ++i) {
          auto n = ::recv(ready[static_cast<std::size_t>(i)].data.fd, chunk, sizeof chunk, MSG_DONTWAIT);
          if (n > 0) drained += static_cast<std::uint64_t>(n);
        }
      }
      ::close(poller);
    });
  }
  // Between rounds the readers catch up (nothing arrives for a while), so that none falls a whole bound behind.
  auto waitUntilQuiet = [&] {
    for (auto last = drained.load();; last = drained.load()) {
      std::this_thread::sleep_for(50ms);
      if (drained.load() == last) return;
    }
  };

  auto client = connect(io, server.httpPort());
  beast::flat_buffer buffer;
  double seconds = 0;
  for (int round = 0; round < rounds; ++round) {
    waitUntilQuiet();
    auto started = Clock::now();
    for (int p = 0; p < puts; ++p) {
      bhttp::request<bhttp::string_body> request{bhttp::verb::put, "/api/devices/" + std::to_string(p % 7 + 1), 11};
      request.set(bhttp::field::host, "127.0.0.1");
      request.body() = R"({"name":"Cam"})";
      request.prepare_payload();
      bhttp::write(client, request);
      bhttp::response<bhttp::string_body> response;
      bhttp::read(client, buffer, response);
    }
    seconds += std::chrono::duration<double>(Clock::now() - started).count();
  }
  auto stillReading = hub.subscriberCount();
  draining = false;
  for (auto& drain : drains) drain.join();
  server.stop();
  if (stillReading != static_cast<std::size_t>(readers)) return {-1, 0};
  return {puts * rounds / seconds, pushNanos.load() / 1000.0 / (puts * rounds)};
}

// One row per reader count; the ratio is against one reader in the same run. Each figure is the median of three
// runs, each on a fresh server, of four rounds of PUTs.
void BM_PutRateWithEventReaders(benchmark::State& state) {
  raiseDescriptorLimit();
  // Rounds of fewer than a reader's bounds hold, so no reader is cut off for being slow.
  const int puts = 250;
  const int readers = static_cast<int>(state.range(0));
  auto median = [&](int count) {
    std::vector<PutFigures> rounds;
    for (int round = 0; round < 3; ++round) rounds.push_back(putRate(count, puts, 4));
    std::ranges::sort(rounds, {}, &PutFigures::rate);
    return rounds[1];
  };
  PutFigures one{};
  PutFigures many{};
  for (auto _ : state) {
    one = median(1);
    many = readers == 1 ? one : median(readers);
  }
  if (one.rate <= 0 || many.rate <= 0) state.SkipWithError("a reader was cut off");
  state.counters["puts/s 1 reader"] = one.rate;
  state.counters["puts/s"] = many.rate;
  state.counters["ratio to 1 reader"] = many.rate / one.rate;
  state.counters["push us"] = many.pushMicros;
  state.SetLabel(std::to_string(readers) + " readers of /api/stream/gui");
}
BENCHMARK(BM_PutRateWithEventReaders)
    ->Arg(1)
    ->Arg(50)
    ->Arg(500)
    ->Arg(2000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

std::string objectWithKeys(int count) {
  std::string text = "{";
  for (int i = 0; i < count; ++i) text += (i > 0 ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  return text + "}";
}

// The body reader against plain nlohmann::json (a sorted map) on the same bytes: 100,000 keys are refused by
// the member bound, 10,000 (the most allowed) are read into an ordered object; nlohmann's ordered parse, which
// the reader replaced, inserts in quadratic time.
void BM_WideBodyRead(benchmark::State& state) {
  const auto text = objectWithKeys(static_cast<int>(state.range(0)));
  const auto kind = state.range(1);
  for (auto _ : state) {
    if (kind == 0) {
      try {
        benchmark::DoNotOptimize(tavo::core::readOrderedJson(text));
      } catch (const tavo::core::MalformedJsonError&) {
      }
    } else if (kind == 1) {
      benchmark::DoNotOptimize(nlohmann::json::parse(text));
    } else {
      benchmark::DoNotOptimize(nlohmann::ordered_json::parse(text));
    }
  }
  state.SetLabel(kind == 0 ? "body reader" : kind == 1 ? "nlohmann::json" : "nlohmann::ordered_json (before)");
}
// The before figure for 100,000 keys is left out: seconds per parse.
BENCHMARK(BM_WideBodyRead)
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({10000, 2})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

}  // namespace

BENCHMARK_MAIN();
