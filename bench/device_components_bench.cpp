// What a device's output components cost, each against a bare floor in the same run:
// - eight vMix framers ticking on one critical-scheduler thread (each tick a framer step on a five-person tracker
//   and the window sent to a vMix switcher on the loopback fake): the lateness of a probe task sharing that
//   thread, against a bare fixed-rate task of the same period on a thread of its own (p50, p99 ms);
// - one recorder period (writeFrame) for 1280x720 and 640x360 input, against two bare VideoWriter::write calls
//   of the same 1280x720 image (ms per period, ratio);
// - handleVideoFrame against a bare atomic store of the frame, and the positional trigger's update against a
//   bare getMeanPosition of the same tracker's target (ns per call, p50 and p99, ratio).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <opencv2/videoio.hpp>
#include <string>
#include <vector>

#include "components/framer/vmix_framer_component.h"
#include "components/trigger/positional_trigger_component.h"
#include "core/logging.h"
#include "core/simulated_stopwatch.h"
#include "core/stopwatch.h"
#include "devices/device.h"
#include "devices/testing/device_test_bench.h"
#include "devices/testing/fake_role_components.h"
#include "ptz/testing/settable_ptz_state.h"
#include "recording/device_recorder.h"
#include "runtime/broadcaster.h"
#include "runtime/scheduled_thread_pool.h"
#include "runtime/serial_executor.h"
#include "runtime/virtual_time_scheduler.h"
#include "switcher/simulator/simulator_switcher.h"
#include "switcher/switcher_io.h"
#include "switcher/testing/fixed_switcher_service.h"
#include "switcher/vmix/vmix_switcher.h"
#include "testing/fake_vmix_switcher.h"
#include "tracking/person_tracker.h"
#include "tracking/testing/tracking_fakes.h"

namespace {

using namespace tavo;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Figures {
  double p50 = 0;
  double p99 = 0;
};

Figures percentiles(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  if (samples.empty()) return {};
  return {samples[samples.size() / 2], samples[samples.size() * 99 / 100]};
}

// ns per call of `step`, sample by sample.
Figures timeCalls(const std::function<void()>& step, int samples, int warmUp = 1000) {
  for (int i = 0; i < warmUp; ++i) step();
  std::vector<double> nanos;
  nanos.reserve(samples);
  for (int i = 0; i < samples; ++i) {
    const auto start = Clock::now();
    step();
    nanos.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
  }
  return percentiles(std::move(nanos));
}

// Does not keep what it is sent, so a long run measures the work and not a growing list.
class NullStateStreamingService final : public live::StateStreamingService {
 public:
  void sendStates(std::vector<live::StateDto> states) override { sent_ += states.size(); }

 private:
  std::atomic<std::size_t> sent_{0};
};

// A person tracker holding five persons, the first of them its target, seen by a camera at pan and tilt 0.
struct TrackedScene {
  TrackedScene() {
    state->setPosition(geometry::PTZPosition(0, 0, 0.5235987755982988));
    std::vector<tracking::testing::SyntheticPerson> people;
    for (int i = 0; i < 5; ++i) people.push_back({.x = 0.15f + 0.17f * static_cast<float>(i), .top = 0.26f});
    const auto result = tracking::testing::syntheticResult(people);
    for (int frame = 0; frame < 40; ++frame) {
      tracker->update(result, tracking::testing::syntheticFrame(frame * 33'333'333LL), state.get());
    }
  }
  runtime::VirtualTimeScheduler scheduler;
  std::shared_ptr<ptz::testing::SettablePTZState> state =
      std::make_shared<ptz::testing::SettablePTZState>(scheduler.clock(), scheduler);
  tracking::DroppingFaceRecognitionService faces;
  tracking::DroppingReIdService reIds;
  tracking::testing::ScriptedRealPersonCheck realPersonCheck;
  std::shared_ptr<tracking::PersonTracker> tracker =
      std::make_shared<tracking::PersonTracker>(faces, realPersonCheck, reIds);
};

// Each run of a fixed-rate task, over `runs` runs: its lateness against the schedule that started at `start`
// (the first run due one period later), and how far the time since the previous run is from the period, in ms.
class LatenessProbe {
 public:
  explicit LatenessProbe(int runs) : runs_(runs) {}
  std::function<void()> task(std::chrono::nanoseconds period) {
    start_ = Clock::now();
    return [this, period] {
      const auto now = Clock::now();
      std::lock_guard lock(mutex_);
      if (static_cast<int>(lateness_.size()) >= runs_) return;
      ++count_;
      lateness_.push_back(std::chrono::duration<double, std::milli>(now - (start_ + period * count_)).count());
      if (count_ > 1) {
        intervals_.push_back(std::abs(std::chrono::duration<double, std::milli>(now - previous_ - period).count()));
      }
      previous_ = now;
    };
  }
  bool done() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(lateness_.size()) >= runs_;
  }
  std::pair<Figures, Figures> figures() {
    std::lock_guard lock(mutex_);
    return {percentiles(lateness_), percentiles(intervals_)};
  }

 private:
  int runs_;
  std::mutex mutex_;
  Clock::time_point start_;
  Clock::time_point previous_;
  std::int64_t count_ = 0;
  std::vector<double> lateness_;
  std::vector<double> intervals_;
};

std::pair<Figures, Figures> awaitProbe(LatenessProbe& probe) {
  while (!probe.done()) std::this_thread::sleep_for(50ms);
  return probe.figures();
}

void benchFramers() {
  constexpr int kFramers = 8;
  constexpr int kRuns = 600;  // ten seconds of ticks
  const auto period = components::VMixFramerComponent::kTickPeriod;

  std::pair<Figures, Figures> floor;
  {
    runtime::ScheduledThreadPool own(runtime::PoolOptions{.name = "bare-tick", .threads = 1});
    LatenessProbe probe(kRuns);
    auto handle = own.scheduleAtFixedRate(probe.task(period), period, period);
    floor = awaitProbe(probe);
    handle->cancel(false);
  }

  TrackedScene scene;
  testing::FakeVMixSwitcher peer;
  runtime::VirtualTimeScheduler switcherTimer;
  switcher::SwitcherIo io;
  auto vmix = std::make_shared<switcher::vmix::VMixSwitcher>(switcherTimer, false, io);
  auto properties = std::make_shared<switcher::VMixProperties>();
  properties->ip = "127.0.0.1";
  properties->port = peer.port();
  vmix->setProperties(properties);
  vmix->connect();
  while (vmix->getAvailableOverlays().empty()) std::this_thread::sleep_for(10ms);
  switcher::testing::FixedSwitcherService switchers;
  switchers.setSwitcher(vmix);
  NullStateStreamingService live;
  core::Stopwatch stopwatch;

  devices::testing::DeviceTestBench bench;
  bench.factory.registerComponent(devices::ComponentId::PERSON_TRACKER, [&]() -> std::shared_ptr<devices::Component> {
    auto tracker =
        std::make_shared<devices::testing::FakePersonTrackerComponent>(devices::ComponentId::PERSON_TRACKER, bench.log);
    tracker->personTracker = scene.tracker;
    tracker->setEnabled(true);
    return tracker;
  });
  components::registerVMixFramerComponent(bench.factory, switchers, stopwatch, live);
  std::vector<std::shared_ptr<devices::Device>> devices;
  for (int i = 0; i < kFramers; ++i) {
    auto device = devices::Device::create(i + 1, "Framer " + std::to_string(i + 1), std::nullopt, bench.registry);
    device->installNewDeviceComponent(devices::ComponentId::PERSON_TRACKER, bench.factory);
    device->installNewDeviceComponent(devices::ComponentId::FRAMER_VMIX, bench.factory);
    auto framer = device->getComponent<components::VMixFramerComponent>(devices::BaseKind::VMIX_FRAMER);
    framer->setSettings(components::VMixFramerComponentSettingsRecord::of(components::VMixFramerComponentSettings(
        0.3164, 1.0, std::to_string(i % 3 + 1), 0, true, 0.07, 0.3, false, false, true)));
    framer->setEnabled(true);
    devices.push_back(device);
  }
  LatenessProbe probe(kRuns);
  auto handle = bench.factory.criticalScheduler().scheduleAtFixedRate(probe.task(period), period, period);
  const auto loaded = awaitProbe(probe);
  handle->cancel(false);
  for (auto& device : devices) device->close();
  bench.factory.close();
  vmix->disconnect();

  auto line = [](const char* what, const std::pair<Figures, Figures>& figures) {
    std::printf("%s: lateness p50 %.3f ms, p99 %.3f ms; |interval - 16.667 ms| p50 %.3f ms, p99 %.3f ms\n", what,
                figures.first.p50, figures.first.p99, figures.second.p50, figures.second.p99);
  };
  line("bare fixed-rate task on its own thread", floor);
  line("probe on the critical thread with 8 framers", loaded);
  std::printf("p99 ratios (framers / bare): lateness %.2f, interval %.2f\n",
              loaded.first.p99 / std::max(floor.first.p99, 1e-6), loaded.second.p99 / std::max(floor.second.p99, 1e-6));
}

void benchRecorder(const std::filesystem::path& folder) {
  runtime::VirtualTimeScheduler never;  // the writes are driven here, not by the task
  runtime::Broadcaster<input::VideoFramePtr> frames;
  for (const cv::Size size : {cv::Size(1280, 720), cv::Size(640, 360)}) {
    const auto name = "bench-" + std::to_string(size.width);
    Figures bare;
    {
      const cv::Mat image(720, 1280, CV_8UC3, cv::Scalar(40, 90, 160));
      cv::VideoWriter first((folder / (name + "-a.avi")).string(), cv::CAP_OPENCV_MJPEG,
                            cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 50.0, cv::Size(1280, 720), true);
      cv::VideoWriter second((folder / (name + "-b.avi")).string(), cv::CAP_OPENCV_MJPEG,
                             cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 50.0, cv::Size(1280, 720), true);
      bare = timeCalls(
          [&] {
            first.write(image);
            second.write(image);
          },
          300, 20);
    }
    Figures recorded;
    {
      core::SimulatedStopwatch slots;  // one frame slot passes before every write
      recording::DeviceRecorder recorder(frames.stream(), folder / (name + ".avi"), never, slots);
      recorder.handleVideoFrame(input::makeVideoFrame(cv::Mat(size, CV_8UC3, cv::Scalar(40, 90, 160)), 1));
      recorded = timeCalls(
          [&] {
            slots.sleep(recording::DeviceRecorder::kWritePeriod);
            recorder.writeFrame();
          },
          300, 20);
    }
    std::printf(
        "writeFrame %dx%d: p50 %.2f ms (bare two writes %.2f ms, ratio %.2f), p99 %.2f ms; %.0f%% of the 20 ms "
        "period\n",
        size.width, size.height, recorded.p50 / 1e6, bare.p50 / 1e6, recorded.p50 / bare.p50, recorded.p99 / 1e6,
        100.0 * recorded.p50 / 20e6);
  }

  recording::DeviceRecorder recorder(frames.stream(), folder / "bench-frames.avi", never, never.clock());
  std::vector<input::VideoFramePtr> pool;
  for (int i = 0; i < 64; ++i) pool.push_back(input::makeVideoFrame(cv::Mat(360, 640, CV_8UC3), i));
  std::size_t next = 0;
  const auto handled = timeCalls([&] { recorder.handleVideoFrame(pool[next++ % pool.size()]); }, 200000);
  std::atomic<input::VideoFramePtr> latest;
  next = 0;
  const auto stored = timeCalls([&] { latest.store(pool[next++ % pool.size()]); }, 200000);
  std::printf(
      "handleVideoFrame: p50 %.0f ns, p99 %.0f ns (bare atomic store p50 %.0f ns, p99 %.0f ns, p50 ratio %.2f)\n",
      handled.p50, handled.p99, stored.p50, stored.p99, handled.p50 / std::max(stored.p50, 1.0));
}

void benchTrigger() {
  TrackedScene scene;
  runtime::VirtualTimeScheduler timers;
  auto simulator = std::make_shared<switcher::SimulatorSwitcher>(timers, false);
  simulator->connect();
  switcher::testing::FixedSwitcherService switchers;
  switchers.setSwitcher(simulator);
  NullStateStreamingService live;
  core::Stopwatch stopwatch;
  devices::testing::DeviceTestBench bench;
  runtime::InlineExecutor cuts;
  components::registerPositionalTriggerComponent(bench.factory, {switchers, live, stopwatch, cuts});
  auto device = devices::Device::create(1, "Stage", std::string("3"), bench.registry);
  device->installNewDeviceComponent(devices::ComponentId::POSITIONAL_TRIGGER, bench.factory);
  auto trigger = device->getComponent<components::PositionalTriggerComponent>(devices::BaseKind::POSITIONAL_TRIGGER);
  // An area the target stands in, with a delay that never ends: every update checks and waits.
  trigger->setSettings(
      components::PositionalTriggerComponentSettingsRecord::of({geometry::BorderLimits(1.0, -1.0, 1.0, -1.0), 60.0}));
  trigger->setEnabled(true);
  const auto updated = timeCalls([&] { trigger->onPersonTrackerUpdate(*scene.tracker); }, 200000);
  const auto bare = timeCalls(
      [&] {
        auto target = scene.tracker->getTargetPerson();
        auto mean = target ? target->getPtzPosition().getMeanPosition() : std::nullopt;
        if (!mean) std::abort();
      },
      200000);
  std::printf(
      "onPersonTrackerUpdate: p50 %.0f ns, p99 %.0f ns (bare getMeanPosition p50 %.0f ns, p99 %.0f ns, p50 ratio "
      "%.2f)\n",
      updated.p50, updated.p99, bare.p50, bare.p99, updated.p50 / std::max(bare.p50, 1.0));
  device->close();
}

}  // namespace

int main() {
  core::LogSettings quiet;
  quiet.file.clear();
  quiet.console = false;
  core::configureLogging(quiet);

  std::string pattern = (std::filesystem::temp_directory_path() / "device-components-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const std::filesystem::path folder = pattern;
  benchTrigger();
  benchRecorder(folder);
  benchFramers();
  std::filesystem::remove_all(folder);
  return 0;
}
