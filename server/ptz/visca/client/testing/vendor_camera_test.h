#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devices/testing/log_capture.h"
#include "ptz/visca/client/testing/loopback_block.h"
#include "ptz/visca/visca_ptz_controller.h"
#include "runtime/virtual_time_scheduler.h"
#include "testing/fake_visca_camera.h"

namespace tavo::ptz::visca::testing {

// The shared socket on .1 of this process's loopback block, a fake camera of the vendor on .2 and the
// vendor's controller on virtual time: its tasks (and its set-up) run on the test thread as the test advances
// time, while replies and completion waits take real time.
class VendorCameraTest : public ::testing::Test {
 protected:
  using FakeViscaCamera = tavo::testing::FakeViscaCamera;

  void SetUp() override {
    socket.init();
    auto options = cameraOptions();
    options.address = block.host(2);
    options.port = socket.port();
    camera = std::make_unique<FakeViscaCamera>(options);
  }
  void TearDown() override {
    if (controller) controller->close();
    camera->close();
    socket.close();
  }
  // The vendor's identification.
  virtual FakeViscaCamera::Options cameraOptions() const = 0;

  ViscaAddress address() const { return {boost::asio::ip::make_address(block.host(2)), ""}; }
  // The fake's address, no home, polled every `interval` ms, returning home at full speed.
  ViscaCameraOptions options(int interval = 100) const {
    return {.address = address(), .stateUpdateIntervalMillis = interval, .returnToHomeSpeed = 1.0};
  }
  ViscaCameraContext context() { return {.executor = scheduler, .socket = socket, .stopwatch = scheduler.clock()}; }

  void start(std::shared_ptr<ViscaPTZController> built) {
    controller = std::move(built);
    scheduler.execute([this] { controller->setup().subscribe([](const std::monostate&) {}).release(); });
    scheduler.runDue();
  }
  // Set-up against a silent camera fails with "Camera is not responding"; once the camera answers, the next
  // reconnect (2 s later) succeeds.
  void expectASilentCameraIsRetried(std::shared_ptr<ViscaPTZController> built) {
    using namespace std::chrono_literals;
    camera->setScript({.silent = true});
    start(std::move(built));
    EXPECT_EQ(connection(), ConnectionState::DISCONNECTED);
    EXPECT_TRUE(log.contains("Failed to connect: Camera is not responding"));
    camera->setScript({});
    scheduler.advanceBy(2s);
    settle();
    EXPECT_TRUE(log.contains("Trying to reconnect VISCA controller at"));
    EXPECT_EQ(connection(), ConnectionState::CONNECTED);
  }
  ConnectionState connection() const { return controller->getState()->getConnectionState(); }

  // The VISCA messages the camera received since the last clear, without their headers.
  std::vector<std::string> messages() const {
    std::vector<std::string> texts;
    for (const auto& datagram : camera->received()) {
      if (datagram.size() > 8 && datagram[0] == 0x01) {
        texts.push_back(FakeViscaCamera::hex(FakeViscaCamera::Bytes(datagram.begin() + 8, datagram.end())));
      }
    }
    return texts;
  }
  long count(const std::string& message) const {
    auto all = messages();
    return std::count(all.begin(), all.end(), message);
  }
  // Runs what is due, then gives the camera's answers time to arrive.
  void settle() {
    using namespace std::chrono_literals;
    scheduler.runDue();
    std::this_thread::sleep_for(30ms);
    scheduler.runDue();
  }

  LoopbackBlock block;
  ViscaSocket socket{{.bindAddress = block.host(1), .port = 0}};
  runtime::VirtualTimeScheduler scheduler;
  std::unique_ptr<FakeViscaCamera> camera;
  std::shared_ptr<ViscaPTZController> controller;
  devices::testing::LogCapture log;
};

}  // namespace tavo::ptz::visca::testing
