// Loopback load on the HTTP facility: keep-alive GETs of a small JSON route from 64 connections (throughput and
// p99 latency), and fan-out of 1000 small server-sent events to 50 subscribers.

#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <latch>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "core/json_reader.h"
#include "devices/gui_update.h"
#include "http/http_server.h"
#include "http/push_stream.h"
#include "rest/stream/gui_update_hub.h"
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

PutFigures putRate(int readers, int puts) {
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
    hub.pushUpdate(tavo::devices::GUIUpdate::forDevice(tavo::devices::GUIUpdateType::COMPONENTS_UPDATED,
                                                       std::stoll(*request.pathParam("id"))));
    pushNanos += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - pushed).count();
    return tavo::http::Response::json(200, {{"id", 1}});
  });
  server.start();

  // Every reader's socket drained by one thread, so slow readers are not what is measured.
  net::io_context io;
  std::vector<beast::tcp_stream> streams;
  for (int r = 0; r < readers; ++r) {
    streams.push_back(connect(io, server.httpPort()));
    bhttp::request<bhttp::empty_body> request{bhttp::verb::get, "/api/stream/gui", 11};
    request.set(bhttp::field::host, "127.0.0.1");
    bhttp::write(streams.back(), request);
  }
  while (hub.subscriberCount() < static_cast<std::size_t>(readers)) std::this_thread::sleep_for(1ms);
  std::atomic<bool> draining = true;
  std::thread drain([&] {
    std::vector<pollfd> fds;
    for (auto& stream : streams) fds.push_back({stream.socket().native_handle(), POLLIN, 0});
    char chunk[64 * 1024];
    while (draining) {
      if (::poll(fds.data(), fds.size(), 10) <= 0) continue;
      for (auto& fd : fds) {
        if (fd.revents & POLLIN) (void)::recv(fd.fd, chunk, sizeof chunk, MSG_DONTWAIT);
      }
    }
  });

  auto client = connect(io, server.httpPort());
  beast::flat_buffer buffer;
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
  double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  auto stillReading = hub.subscriberCount();
  draining = false;
  drain.join();
  server.stop();
  if (stillReading != static_cast<std::size_t>(readers)) return {-1, 0};
  return {puts / seconds, pushNanos.load() / 1000.0 / puts};
}

void BM_PutRateWithEventReaders(benchmark::State& state) {
  // Fewer than a reader's bounds hold, so no reader is cut off for being slow.
  const int puts = 250;
  PutFigures one{};
  PutFigures many{};
  for (auto _ : state) {
    one = putRate(1, puts);
    many = putRate(500, puts);
  }
  if (one.rate <= 0 || many.rate <= 0) state.SkipWithError("a reader was cut off");
  state.counters["puts/s 1 reader"] = one.rate;
  state.counters["puts/s 500 readers"] = many.rate;
  state.counters["ratio 500/1"] = many.rate / one.rate;
  state.counters["push us 1 reader"] = one.pushMicros;
  state.counters["push us 500 readers"] = many.pushMicros;
}
BENCHMARK(BM_PutRateWithEventReaders)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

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
