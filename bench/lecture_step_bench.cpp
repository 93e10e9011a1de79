// BM_LectureStep of the frame road program: the lecture director component's step against the director's alone.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "components/directors/lecture_director_component.h"
#include "counting_allocations.h"
#include "devices/testing/device_test_bench.h"
#include "devices/testing/fake_role_components.h"
#include "director/testing/scripted_lecture_service.h"
#include "director/testing/scripted_lecturer.h"
#include "live/discarding_live_services.h"
#include "ptz/testing/recording_ptz_controller.h"
#include "ptz/testing/settable_ptz_state.h"
#include "runtime/virtual_time_scheduler.h"

namespace {

// The lecture director component's update step (the tracker's update stream, the component's generation and step
// locks, the guarded camera and service, the feedback name compared) against LectureDirector::update alone, on one
// fixture: a device with a fake person tracker in front of a scripted lecturer, a fake controller over a recording
// camera and the component over a scripted service. state.range(0): 1 through the component, 0 the director alone
// (run first, so the component's row reports its time over the director's); state.range(1): 0 the lecturer turned
// to a board whose preset has a name too long for the short-string buffer, 1 the director tracking the lecturer.
// No new frames while measured: both rows step on the same tracker.
namespace lecture {

namespace devices = tavo::devices;
namespace components = tavo::components;
namespace director = tavo::director;
namespace live = tavo::live;
using tavo::director::lecture::LectureStateKind;
using tavo::geometry::PTZPosition;

constexpr double kFov = 0.8;
constexpr const char* kBoardName = "Blackboard behind the lectern, left wing";
double directorNanos[2] = {};

struct Fixture {
  explicit Fixture(bool tracking) : service(live) {
    state->setPosition(PTZPosition(0, 0, kFov));
    service.positions = {{1, PTZPosition(-0.3, 0, kFov)},
                         {2, PTZPosition(0.0, 0, kFov)},
                         {3, PTZPosition(0.3, 0, kFov)},
                         {9, PTZPosition(0, 0.1, 1.2)}};
    service.names = {{2, kBoardName}};
    // Held presets are not played again.
    service.applied = 2;
    bench.factory.registerComponent(devices::ComponentId::PERSON_TRACKER,
                                    [this]() -> std::shared_ptr<devices::Component> {
                                      return std::make_shared<devices::testing::FakePersonTrackerComponent>(
                                          devices::ComponentId::PERSON_TRACKER, bench.log);
                                    });
    bench.factory.registerComponent(devices::ComponentId::CONTROLLER_SIMULATED_CROP,
                                    [this]() -> std::shared_ptr<devices::Component> {
                                      return std::make_shared<devices::testing::FakeControllerComponent>(
                                          devices::ComponentId::CONTROLLER_SIMULATED_CROP, bench.log);
                                    });
    components::registerLectureDirectorComponent(bench.factory, {service.clock, service, workers});
    device = devices::Device::create(5, "Lectern", std::nullopt, bench.registry);
    for (auto kind : {devices::ComponentId::DIRECTOR_LECTURE, devices::ComponentId::PERSON_TRACKER,
                      devices::ComponentId::CONTROLLER_SIMULATED_CROP}) {
      device->installNewDeviceComponent(kind, bench.factory);
    }
    component = device->getComponent<components::LectureDirectorComponent>(devices::BaseKind::DIRECTOR);
    component->setSettings(components::LectureDirectorComponentSettingsRecord::of(
        director::LectureDirectorComponentSettings().withPresetIds({1, 2, 3}, 9)));
    tracker = device->getComponent<devices::testing::FakePersonTrackerComponent>(devices::BaseKind::TRACKER);
    tracker->personTracker = personTracker;
    tracker->setEnabled(true);
    tracker->announce({devices::ComponentState::RUNNING, ""});
    auto controller = device->getComponent<devices::testing::FakeControllerComponent>(devices::BaseKind::CONTROLLER);
    controller->setController(camera);
    controller->announce({devices::ComponentState::RUNNING, ""});
    component->setEnabled(true);

    tracking ? lecturer.faceAudience(0.5) : lecturer.turnToBoard(0.5);
    const LectureStateKind goal = tracking ? LectureStateKind::TRACKING : LectureStateKind::BLACKBOARD;
    // Into the state, and for the board until its preset played and named the state.
    for (int i = 0; i < 600 && !(there(goal) && (tracking || !service.played.empty())); ++i) frame();
    for (int i = 0; i < 30; ++i) frame();
  }
  ~Fixture() { device->close(); }

  bool there(LectureStateKind kind) const { return component->lectureDirector()->getStateKind() == kind; }
  void frame() {
    service.clock.sleep(std::chrono::milliseconds(33));
    lecturer.frame(service.clock.nanoTime(), state.get());
    tracker->updates.publish(personTracker);
  }

  devices::testing::DeviceTestBench bench;
  live::DiscardingStateStreamingService live;
  tavo::director::testing::ScriptedLectureService service;
  tavo::runtime::VirtualTimeScheduler workers;
  tavo::runtime::VirtualTimeScheduler scheduler;
  std::shared_ptr<tavo::ptz::testing::SettablePTZState> state =
      std::make_shared<tavo::ptz::testing::SettablePTZState>(scheduler.clock(), scheduler);
  std::shared_ptr<tavo::ptz::testing::RecordingPTZController> camera =
      std::make_shared<tavo::ptz::testing::RecordingPTZController>(state);
  tavo::director::testing::ScriptedLecturer lecturer;
  // The lecturer's tracker, shared with the fake tracker component (not owned by it).
  std::shared_ptr<tavo::tracking::PersonTracker> personTracker{std::shared_ptr<tavo::tracking::PersonTracker>(),
                                                               &lecturer.tracker()};
  std::shared_ptr<devices::Device> device;
  std::shared_ptr<components::LectureDirectorComponent> component;
  std::shared_ptr<devices::testing::FakePersonTrackerComponent> tracker;
};

void BM_LectureStep(benchmark::State& state) {
  const bool throughComponent = state.range(0) != 0;
  const bool tracking = state.range(1) != 0;
  Fixture fixture(tracking);
  const LectureStateKind kind = tracking ? LectureStateKind::TRACKING : LectureStateKind::BLACKBOARD;
  const std::string name = tracking ? "Tracking" : kBoardName;
  if (!fixture.there(kind) || fixture.component->getFeedback().message != name) {
    state.SkipWithError("the director is not in the state");
    return;
  }
  auto director = fixture.component->lectureDirector();
  const std::size_t allocationsBefore = tavo::bench::allocations.load();
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    fixture.service.clock.sleep(std::chrono::milliseconds(33));
    if (throughComponent) {
      fixture.tracker->updates.publish(fixture.personTracker);
    } else {
      director->update(fixture.personTracker.get(), fixture.camera.get());
    }
  }
  const auto steps = static_cast<double>(state.iterations());
  const double nanos =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - started).count() / steps;
  state.counters["allocations_per_step"] =
      static_cast<double>(tavo::bench::allocations.load() - allocationsBefore) / steps;
  state.counters["ns_per_step"] = nanos;
  if (!fixture.there(kind)) state.SkipWithError("the director left the state");
  if (!throughComponent) {
    directorNanos[tracking] = nanos;
  } else if (directorNanos[tracking] > 0) {
    state.counters["over_director"] = nanos / directorNanos[tracking];
  }
}
BENCHMARK(BM_LectureStep)
    ->ArgNames({"component", "tracking"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kNanosecond)
    ->MinTime(2.0);

}  // namespace lecture

}  // namespace
