// Loopback load on the HTTP facility: keep-alive GETs of a small JSON route from 64 connections (throughput and
// p99 latency), and fan-out of 1000 small server-sent events to 50 subscribers.

#include <benchmark/benchmark.h>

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

#include "http/http_server.h"
#include "http/push_stream.h"

namespace {
namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using Clock = std::chrono::steady_clock;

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

}  // namespace

BENCHMARK_MAIN();
