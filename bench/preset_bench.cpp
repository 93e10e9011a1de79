// Costs of preset execution and arrival tracking: judging one camera state against a move, against the bare
// arithmetic of the test; executing a preset of 1 and 8 moves, against calling the cameras' moveToPosition
// directly, bare and with the log lines an execution writes; and one camera state reaching its evaluation on the
// worker pool, against a bare broadcast delivered on the same pool.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/disabled_analytics_service.h"
#include "core/logging.h"
#include "core/memory_preference_store.h"
#include "db/test_support.h"
#include "devices/testing/device_test_bench.h"
#include "devices/testing/fake_role_components.h"
#include "presets/project_preset_service.h"
#include "presets/testing/fake_preset_collaborators.h"
#include "ptz/testing/settable_ptz_state.h"
#include "runtime/broadcaster.h"
#include "runtime/scheduled_thread_pool.h"
#include "runtime/thread_pool.h"

namespace {

using namespace tavo;
using geometry::PTZPosition;

// A camera whose moves are over at once and that keeps no record of them.
class InstantCamera final : public ptz::StatefulPTZController {
 public:
  explicit InstantCamera(std::shared_ptr<ptz::PTZState> state) : state_(std::move(state)) {}
  std::optional<PTZPosition> getHomePosition() const override { return std::nullopt; }
  bool isBusyWithAction() override { return false; }
  runtime::Future<void> moveToPosition(double, double, double, double) override {
    ++moves;
    runtime::Promise<void> done;
    done.setValue();
    return done.future();
  }
  runtime::Future<void> returnToDefaultPosition() override { return moveToPosition(0, 0, 1, -1); }
  ptz::Completion setAutoFocus(bool) override { return ptz::Completion::empty(); }
  void setAutoFocusCoordinates(double, double) override {}
  ptz::Completion setGain(std::optional<double>) override { return ptz::Completion::empty(); }
  void setMovement(double, double, double) override {}
  void close() override {}
  runtime::Stream<double> getGain() override { return runtime::Stream<double>::empty(); }
  std::shared_ptr<ptz::PTZState> getState() const override { return state_; }
  runtime::Stream<std::shared_ptr<ptz::PTZState>> refreshPtzState(std::chrono::nanoseconds) override {
    return runtime::Stream<std::shared_ptr<ptz::PTZState>>::empty();
  }
  std::atomic<std::int64_t> moves{0};

 private:
  std::shared_ptr<ptz::PTZState> state_;
};

// Counts the notifications the evaluations push.
class CountingGui final : public live::GUIUpdateService {
 public:
  void pushUpdates(std::vector<live::GUIUpdate> updates) override { pushed += updates.size(); }
  void pushUpdate(live::GUIUpdate) override { ++pushed; }
  std::atomic<std::size_t> pushed{0};
};

// The preset service over a registry of instant cameras.
struct Rig {
  explicit Rig(int cameras) {
    devices::testing::registerFakeKind<devices::testing::FakeControllerComponent>(
        bench.factory, bench.log, devices::ComponentId::CONTROLLER_SIMULATED_CROP);
    for (int i = 0; i < cameras; ++i) {
      auto device = bench.registry.createDevice();
      device->installNewDeviceComponent(devices::ComponentId::CONTROLLER_SIMULATED_CROP, bench.factory);
      auto state = std::make_shared<ptz::testing::SettablePTZState>(clock, timer);
      state->setPosition(PTZPosition(0, 0, 1));
      auto camera = std::make_shared<InstantCamera>(state);
      device->getComponent<devices::testing::FakeControllerComponent>(devices::BaseKind::CONTROLLER)
          ->setController(camera);
      states.push_back(state);
      this->cameras.push_back(camera);
      preset.addCommand(db::MoveCameraToPositionPresetCommand{device->getId(), 0.3, 0.1, 1.0});
      other.addCommand(db::MoveCameraToPositionPresetCommand{device->getId(), -0.3, 0.0, 0.8});
    }
    db::EntityTestAccess::setId(preset, 1);
    db::EntityTestAccess::setId(other, 2);
  }

  core::Stopwatch clock;
  runtime::ScheduledThreadPool timer{{.name = "bench-timer", .threads = 1}};
  runtime::ThreadPool workers{runtime::PoolOptions{.name = "bench-workers", .threads = 4}};
  devices::testing::DeviceTestBench bench;
  CountingGui gui;
  presets::testing::FakeLiveSwitcher switcher;
  presets::testing::FakePresetProject project;
  presets::NoPresetAppliedListener listener;
  core::MemoryPreferenceStore preferenceStore;
  core::DisabledAnalyticsService analytics;
  preferences::PreferencesService preferences{preferenceStore, analytics};
  presets::testing::SweepingPanorama panorama;  // sweeps no device
  presets::ProjectPresetService service{{.devices = bench.registry,
                                         .switcher = switcher,
                                         .guiUpdates = gui,
                                         .project = project,
                                         .appliedListener = listener,
                                         .components = bench.factory,
                                         .clock = clock,
                                         .preferences = preferences,
                                         .panorama = panorama,
                                         .timer = timer,
                                         .workers = workers}};
  std::vector<std::shared_ptr<ptz::testing::SettablePTZState>> states;
  std::vector<std::shared_ptr<InstantCamera>> cameras;
  db::PresetEntity preset{"Bench"};
  db::PresetEntity other{"Other"};  // the same cameras elsewhere
};

// Floor: the arrival test written out on plain numbers.
void BM_ArrivalArithmetic(benchmark::State& state) {
  double pan = 0.3, tilt = 0.1, fov = 1.0;
  double storedPan = 0.3, storedTilt = 0.1, storedZoom = 1.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pan);
    double tolerance = std::max(0.01, 0.08 * fov);
    bool applied = std::abs(pan - storedPan) < tolerance && std::abs(tilt - storedTilt) < tolerance &&
                   std::abs(std::tan(fov / 2) - std::tan(storedZoom / 2)) < 0.008;
    benchmark::DoNotOptimize(applied);
  }
}
BENCHMARK(BM_ArrivalArithmetic);

// One camera state judged against one move of an active preset (no notification).
void BM_OnPtzStateUpdate(benchmark::State& state) {
  Rig rig(1);
  auto command = std::get<db::MoveCameraToPositionPresetCommand>(rig.preset.getCommands()[0]);
  auto activePreset = std::make_shared<presets::ActivePreset>(1, false, 0);
  const PTZPosition sentTo(0.3, 0.1, 1.0);
  rig.states[0]->setPosition(sentTo);
  std::shared_ptr<ptz::PTZState> camera = rig.states[0];
  for (auto _ : state) rig.service.onPtzStateUpdate(command, sentTo, camera, activePreset, false);
}
BENCHMARK(BM_OnPtzStateUpdate);

// The cameras' moveToPosition called directly, one per camera.
void BM_MoveCamerasDirectly(benchmark::State& state) {
  Rig rig(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (const auto& camera : rig.cameras) benchmark::DoNotOptimize(camera->moveToPosition(0.3, 0.1, 1.0, -1));
  }
}
BENCHMARK(BM_MoveCamerasDirectly)->Arg(1)->Arg(8);

// Floor: the same moves with the INFO lines an execution of the preset writes (its texts, made once, through the
// presets' logger to the same sinks) and the one clock reading it keeps.
void BM_MoveCamerasDirectlyWithLogLines(benchmark::State& state) {
  Rig rig(static_cast<int>(state.range(0)));
  const core::Logger logger("tavo.presets");
  const char* executingPreset = "Executing preset %s(%d)";
  const char* executingCommand = "Executing command %s";
  const auto presetLine = core::Logger::formatted(executingPreset, rig.preset.getName(), *rig.preset.getId());
  std::vector<std::string> commandLines;
  for (const auto& command : rig.preset.getCommands()) {
    commandLines.push_back(core::Logger::formatted(executingCommand, db::toString(command)));
  }
  for (auto _ : state) {
    logger.writeFormatted(spdlog::level::info, executingPreset, presetLine);
    benchmark::DoNotOptimize(rig.clock.nanoTime());
    for (std::size_t i = 0; i < rig.cameras.size(); ++i) {
      logger.writeFormatted(spdlog::level::info, executingCommand, commandLines[i]);
      benchmark::DoNotOptimize(rig.cameras[i]->moveToPosition(0.3, 0.1, 1.0, -1));
    }
  }
}
BENCHMARK(BM_MoveCamerasDirectlyWithLogLines)->Arg(1)->Arg(8);

// A preset of one move per camera executed through the service: guards, active presets, first evaluation and
// the state subscriptions, which the next execution of the same preset takes over.
void BM_ExecutePreset(benchmark::State& state) {
  Rig rig(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(rig.service.execute(rig.preset));
}
BENCHMARK(BM_ExecutePreset)->Arg(1)->Arg(8);

// The same with the INFO lines of each execution off, so the row shows the execution's own work.
void BM_ExecutePresetWithoutInfoLines(benchmark::State& state) {
  tavo::core::configureLogging({.file = "", .console = false, .level = spdlog::level::warn});
  Rig rig(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(rig.service.execute(rig.preset));
  tavo::core::configureLogging({.file = "", .console = false});
}
BENCHMARK(BM_ExecutePresetWithoutInfoLines)->Arg(1)->Arg(8);

// Two presets of the same cameras executed in turn, as an operator switches shots: each execution replaces the
// other preset's, so its moves follow the cameras anew.
void BM_ExecuteTwoPresetsInTurn(benchmark::State& state) {
  Rig rig(static_cast<int>(state.range(0)));
  bool first = true;
  for (auto _ : state) {
    benchmark::DoNotOptimize(rig.service.execute(first ? rig.preset : rig.other));
    first = !first;
  }
}
BENCHMARK(BM_ExecuteTwoPresetsInTurn)->Arg(1)->Arg(8);

// Floor: one item broadcast to one subscriber delivered on the worker pool, waited for.
void BM_BareBroadcastOnPool(benchmark::State& state) {
  runtime::ThreadPool workers{runtime::PoolOptions{.name = "bench-workers", .threads = 4}};
  runtime::Broadcaster<std::shared_ptr<ptz::PTZState>> broadcaster;
  std::atomic<std::int64_t> delivered{0};
  auto subscription = broadcaster.stream().subscribe([&](const std::shared_ptr<ptz::PTZState>&) { ++delivered; },
                                                     runtime::Delivery::keepLatest(&workers));
  std::shared_ptr<ptz::PTZState> item;
  std::int64_t sent = 0;
  for (auto _ : state) {
    broadcaster.publish(item);
    ++sent;
    while (delivered.load() < sent) std::this_thread::yield();
  }
}
BENCHMARK(BM_BareBroadcastOnPool)->UseRealTime();

// One state publication through the preset's subscription to its evaluation on the pool, waited for: each
// publication moves the camera onto or off the position, so each is announced.
void BM_StateThroughPresetSubscription(benchmark::State& state) {
  Rig rig(1);
  rig.service.execute(rig.preset);
  bool there = false;
  for (auto _ : state) {
    auto before = rig.gui.pushed.load();
    there = !there;
    rig.states[0]->publish(there ? PTZPosition(0.3, 0.1, 1.0) : PTZPosition(0, 0, 1));
    while (rig.gui.pushed.load() == before) std::this_thread::yield();
  }
}
BENCHMARK(BM_StateThroughPresetSubscription)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Executions log every command; the figures are about the work, not the log.
  tavo::core::configureLogging({.file = "", .console = false});
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
