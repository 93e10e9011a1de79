/*
 * Runs the application against a FIFO-backed ALSA device and follows one audio input from its
 * creation to its end. The test adds a device over REST, assigns and enables the input, then
 * measures its level messages and the samples on its WebSocket. Disabling the input must close
 * that socket normally, while a socket for an unknown device is closed with a policy code.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/application.h"
#include "http/test_server.h"
#include "rest/testing/rest_answers.h"
#include "testing/alsa_capture_devices.h"

namespace tavo::audio {
namespace {

using http::testing::bhttp::verb;
using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// The whole server hearing a capture device that a FIFO feeds with a sine in real time: the audio input over
// REST, its level on the live-state stream and its sound on the audio WebSocket.
TEST(AudioDeviceAppTest, AnEnabledAudioInputIsHeardOnTheLiveStateAndTheAudioSocket) {
  http::testing::TempDir dir;
  testing::AlsaCaptureDevices devices;
  // The writer and the devices are declared before the server, so they are destroyed after it and
  // the input keeps its source for the server's whole life.
  testing::FifoSignalWriter sine(devices.home() / "sine.fifo", 0.5, 440);
  devices.addDevice("tavofifo", sine.path(), 1);

  app::Application server(rest::testing::loopbackServerConfiguration(dir.path()));
  server.start();
  http::testing::TestClient client(server.httpPort());
  auto id = rest::testing::call(client, verb::post, "/api/devices/add").parsed()["id"].get<std::int64_t>();
  const auto device = "/api/devices/" + std::to_string(id);
  auto updated = rest::testing::call(client, verb::put, device, R"({"patch": {"audioInput": {"descriptor":
      {"name": "tavofifo", "hostApi": "ALSA", "channels": 1, "isDefaultHostApi": true}, "channel": 0}}})");
  ASSERT_EQ(updated.status, 200) << updated.body;
  ASSERT_EQ(rest::testing::call(client, verb::post, device + "/INPUT_AUDIO/enable").status, 204);
  auto shown = rest::testing::call(client, verb::get, device).parsed();
  EXPECT_EQ(shown["feedback"]["INPUT_AUDIO"]["state"], "RUNNING") << shown.dump();

  // About six levels a second, at the sine's RMS: 0.5 / sqrt(2), -9.03 dBFS.
  http::testing::TestClient states(server.httpPort());
  states.writeRaw("GET /api/state HTTP/1.1\r\nHost: x\r\n\r\n");
  auto began = std::chrono::steady_clock::now();
  // The condition never holds, so this collects whatever arrives during the full 2.5 seconds.
  auto text = states.readRawUntil([](const std::string&) { return false; }, 2500ms);
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  int levels = 0;
  double lastLevel = 0;
  // Each message runs from "data:", five characters long, to the end of its line. Other targets
  // and other devices share the stream and are skipped.
  for (auto at = text.find("data:"); at != std::string::npos; at = text.find("data:", at + 1)) {
    auto end = text.find('\n', at);
    auto message = json::parse(text.substr(at + 5, end - at - 5));
    if (message["target"] != "audioLevel" || message["deviceId"] != id) continue;
    ++levels;
    lastLevel = message["level"].get<double>();
  }
  // A level for each block of 2600 samples at 16000 Hz would give 16000 / 2600, about 6.15 a
  // second; the bounds leave room for a slow start and uneven timing.
  EXPECT_GE(levels / seconds, 3.0) << text;
  EXPECT_LE(levels / seconds, 8.0) << text;
  EXPECT_NEAR(lastLevel, 20 * std::log10(0.5 / std::sqrt(2.0)), 0.5);

  http::testing::TestWebSocket browser(server.httpPort(), "/audio/" + std::to_string(id), 10s);
  ASSERT_FALSE(browser.handshakeError());
  auto chunk = browser.receive();
  ASSERT_TRUE(chunk);
  // The samples begin at byte 44: (62444 - 44) / 4 = 15600 floats, as many as six blocks of 2600.
  ASSERT_EQ(chunk->first.size(), 62444u);
  float peak = 0;
  for (std::size_t at = 44; at < chunk->first.size(); at += 4) {
    float sample;
    // Copied rather than read through a cast pointer, because the bytes carry no alignment promise
    // for a float.
    std::memcpy(&sample, chunk->first.data() + at, 4);
    peak = std::max(peak, std::abs(sample));
  }
  EXPECT_NEAR(peak, 0.5f, 0.01f);

  ASSERT_EQ(rest::testing::call(client, verb::post, device + "/INPUT_AUDIO/disable").status, 204);
  // Chunks sent before the input was disabled may still be queued; they are drained so that the
  // close code and reason can be read.
  while (browser.receive()) {
  }
  EXPECT_EQ(browser.closeCode(), 1000);
  EXPECT_EQ(browser.closeReason(), "Audio input component disabled.");

  http::testing::TestWebSocket stranger(server.httpPort(), "/audio/999");
  EXPECT_FALSE(stranger.receive());
  EXPECT_EQ(stranger.closeCode(), 1008);
  EXPECT_EQ(stranger.closeReason(), "Device not found");
  server.stop();
}

}  // namespace
}  // namespace tavo::audio
