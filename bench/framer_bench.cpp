// The virtual framer: Framer::update (smooth, the goal moving across the crop's edge zone) against a bare clamped
// step; and VMixFramer::applyFrame through the vMix driver until the in-process fake vMix has read its lines (the
// two pans of a layer, and with layer swapping the swap too), against a bare blocking write of the same lines on
// a second socket to the same fake. Reports p50/p99 and ratios.

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bare_socket.h"
#include "director/framer/framer.h"
#include "director/framer/vmix_framer.h"
#include "runtime/virtual_time_scheduler.h"
#include "sample_figures.h"
#include "switcher/vmix/vmix_switcher.h"
#include "testing/fake_vmix_switcher.h"

namespace {

using namespace tavo;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

volatile double sink = 0;

void benchUpdate() {
  constexpr int kWarmUp = 2000;
  constexpr int kSamples = 20000;
  director::framer::Framer framer(0.3164, 1.0);
  std::int64_t now = 1'000'000'000;
  double goal = 0.2;
  double direction = 0.001;
  const auto update = bench::measure(
      [&] {
        goal += direction;
        if (goal > 0.9 || goal < 0.1) direction = -direction;
        now += 16'666'666;
        framer.update(geometry::Point(goal, 0.4), now);
        sink = framer.x1();
      },
      kWarmUp, kSamples);
  double x1 = 0.0;
  const auto clampStep = bench::measure(
      [&] {
        goal += direction;
        if (goal > 0.9 || goal < 0.1) direction = -direction;
        x1 = std::clamp(x1 + std::clamp(goal - 0.158 - x1, -0.01, 0.01), 0.0, 0.6836);
        sink = x1;
      },
      kWarmUp, kSamples);
  std::printf("Framer::update: p50 %.0f ns  p99 %.0f ns; bare clamped step p50 %.0f ns; ratio p50 %.1f\n", update.p50,
              update.p99, clampStep.p50, update.p50 / std::max(1.0, clampStep.p50));
}

// One round per sample: a fresh crop applied until the fake has its `lines` lines, then the same lines written
// bare until the fake has them again.
void benchApplyFrame(switcher::vmix::VMixSwitcher& vmix, testing::FakeVMixSwitcher& fake, bool layerSwap) {
  constexpr int kWarmUp = 100;
  constexpr int kRounds = 2000;
  const std::size_t lines = layerSwap ? 3 : 2;
  director::framer::VMixFramer framer(0.5, 0.5);
  framer.setUseLayerSwap(layerSwap);
  bench::BareSocket bare(fake.port());
  std::vector<double> applied;
  std::vector<double> written;
  for (int round = 0; round < kWarmUp + kRounds; ++round) {
    framer.setX1(0.05 + 0.4 * static_cast<double>(round % 97) / 97.0);
    framer.setY1(0.05 + 0.4 * static_cast<double>(round % 89) / 89.0);
    auto before = fake.lines().size();
    auto start = Clock::now();
    framer.applyFrame(vmix, "Camera 2", 2);
    if (!fake.awaitLines(before + lines)) throw std::runtime_error("the framer's lines never arrived");
    const double apply = bench::nanosSince(start);
    const auto received = fake.lines();
    std::string bytes;
    for (auto line = received.end() - static_cast<std::ptrdiff_t>(lines); line != received.end(); ++line) {
      bytes += *line + "\r\n";
    }
    before = received.size();
    start = Clock::now();
    bare.write(bytes);
    if (!fake.awaitLines(before + lines)) throw std::runtime_error("the bare lines never arrived");
    const double write = bench::nanosSince(start);
    bare.drain();
    if (round >= kWarmUp) {
      applied.push_back(apply / 1000);
      written.push_back(write / 1000);
    }
  }
  const auto apply = bench::figuresOf(applied);
  const auto write = bench::figuresOf(written);
  std::printf(
      "applyFrame until read, %s (%zu lines): p50 %.1f us  p99 %.1f us; bare write p50 %.1f us  p99 %.1f us; "
      "ratios p50 %.2f  p99 %.2f\n",
      layerSwap ? "layer swap" : "one layer", lines, apply.p50, apply.p99, write.p50, write.p99, apply.p50 / write.p50,
      apply.p99 / write.p99);
}

}  // namespace

int main() {
  benchUpdate();

  testing::FakeVMixSwitcher fake;
  runtime::VirtualTimeScheduler timer;
  switcher::SwitcherIo io;
  switcher::vmix::VMixSwitcher vmix(timer, false, io);
  auto properties = std::make_shared<switcher::VMixProperties>();
  properties->ip = "127.0.0.1";
  properties->port = fake.port();
  vmix.setProperties(properties);
  vmix.connect();
  for (int i = 0; i < 500 && vmix.getAvailableOverlays().empty(); ++i) std::this_thread::sleep_for(10ms);
  if (vmix.getAvailableOverlays().empty()) throw std::runtime_error("the vMix driver did not connect to the fake");
  for (bool layerSwap : {false, true}) benchApplyFrame(vmix, fake, layerSwap);
  vmix.shutdown();
  return 0;
}
