// Automatic cutting around its decision core. (1) One unchanged AudioEvent from notify through the serial worker
// to the decision: history, the "New event" line (into a null sink), a discarding live-state sink, the speaker
// collection, a scheduler pass over 4 speakers and 8 presets, against a bare loop that finds the same speaking
// speaker among the same candidates and keeps the shot. (2) Screen time over five minutes of one cut a second:
// getScreenTimeNanos and snapshot against a bare loop summing the same intervals. Medians of many samples.

#include <spdlog/sinks/null_sink.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "autocut/scheduler/shot_screen_time.h"
#include "autocut/service/deciding_auto_cut_service.h"
#include "autocut/testing/fake_auto_cut_roles.h"
#include "autocut/testing/fake_device_manager.h"
#include "autocut/testing/held_switcher_service.h"
#include "core/logging.h"
#include "db/database.h"
#include "db/entity_store.h"
#include "db/test_support.h"
#include "live/testing/recording_gui_update_service.h"
#include "presets/testing/fake_preset_service.h"
#include "runtime/virtual_time_scheduler.h"
#include "switcher/simulator/simulator_switcher.h"

namespace {

using namespace tavo;
using namespace tavo::autocut;
using Clock = std::chrono::steady_clock;

constexpr int kSamples = 20000;

class DiscardingStates final : public live::StateStreamingService {
 public:
  void sendStates(std::vector<live::StateDto>) override {}
};

class NoProject final : public AutoCutProject {
 public:
  std::optional<std::int64_t> activeProjectId() const override { return 1; }
  std::optional<db::AutoCutDBO> readAutoCut() override { return db::AutoCutDBO{}; }
  bool storeAutoCut(const db::AutoCutDBO&) override { return true; }
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Four microphones with two presets each, their speaker cameras seeing a person, one fixed stage camera; the
// first microphone hears its speaker.
struct Scene {
  runtime::VirtualTimeScheduler timer;
  db::testing::TempFolder folder;
  std::unique_ptr<db::Database> database =
      db::Database::open(db::testing::testSettings(folder), [](auto task) { task(); });
  db::EntityStore entities{database->transactions(), database->sequences()};
  db::PresetRepository presetRepository{entities};
  testing::FakeDeviceManager devices;
  presets::testing::FakePresetService presets;
  NoProject project;
  DeviceSeededRandomSource random{11};
  testing::HeldSwitcherService switcherService{devices};
  ShotScheduler shotScheduler{{devices, presets, presetRepository, project, timer.clock(), switcherService, random}};
  AutoCutDeviceRegistry registry{shotScheduler, timer.clock()};
  AutoCutSwitcherService bridge{{registry, switcherService, devices, random}};
  live::testing::RecordingGUIUpdateService gui;
  DiscardingStates states;
  AutoCutConfigService configService{{registry, bridge, project, gui}};
  DecidingAutoCutService service{{configService, bridge, switcherService, states, gui, timer, registry, shotScheduler,
                                  timer.clock(), timer, random}};
  std::vector<std::shared_ptr<testing::FakeAudioRole>> mics;

  Scene() {
    auto simulator = std::make_shared<switcher::SimulatorSwitcher>(timer, false);
    simulator->connect();
    switcherService.driver = simulator;
    auto stage = std::make_shared<testing::FakeStageRole>("stage", 1);
    devices.add(1, "Stage", "0", stage);
    registry.registerRole(stage);
    for (int i = 0; i < 4; ++i) {
      auto camera = std::make_shared<testing::FakeSpeakerRole>("camera", 20 + i);
      camera->personDetected = true;
      camera->tracking = true;
      devices.add(20 + i, "Camera", std::to_string(1 + i), camera);
      registry.registerRole(camera);
      auto mic = std::make_shared<testing::FakeAudioRole>("mic", 10 + i);
      mic->presets = {100 + 2 * i, 101 + 2 * i};
      mic->cameras = {camera};
      mic->dominant = i == 0;
      mic->label = i == 0 ? "SPEECH" : "SILENCE";
      devices.add(10 + i, "Mic", std::nullopt, mic);
      registry.registerRole(mic);
      mics.push_back(mic);
    }
    service.start();
    timer.runDue();
  }
};

// The same question over the same roles, answered directly: who speaks, and whether a camera can show them.
bool bareDecision(const std::vector<std::shared_ptr<testing::FakeAudioRole>>& mics) {
  for (const auto& mic : mics) {
    if (mic->isDominantSpeaker() && mic->analyzerLabel() == "SPEECH") {
      for (const auto& camera : mic->getAvailableSpeakerDevices()) {
        if (camera->isPersonDetected()) return false;  // shown already: the shot stays
      }
      return true;
    }
  }
  return false;
}

void eventPath() {
  Scene scene;
  const auto event = std::make_shared<AudioEvent>(detection::audio::AudioLabel::SPEECH, 10, true);
  std::vector<double> service;
  std::vector<double> bare;
  volatile bool sink = false;
  for (int i = 0; i < kSamples; ++i) {
    auto start = Clock::now();
    scene.service.notify(event);
    scene.timer.runDue();
    service.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    start = Clock::now();
    sink = bareDecision(scene.mics);
    bare.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
  }
  static_cast<void>(sink);
  std::printf("unchanged AudioEvent, notify to decision: %.0f ns; bare decision loop: %.0f ns; ratio %.0f\n",
              median(service), median(bare), median(service) / std::max(median(bare), 1.0));
}

void screenTime() {
  constexpr std::int64_t kSecond = 1'000'000'000;
  ShotScreenTimeTracker tracker(ShotScreenTimeTracker::kSchedulerWindowNanos);
  std::vector<std::pair<std::int64_t, std::int64_t>> intervals;  // of shot PRESET 1
  for (std::int64_t t = 0; t <= 300; ++t) {
    std::set<ShotId> live{{ShotKind::PRESET, 1 + t % 2}};
    tracker.observe(live, t * kSecond);
    if (t % 2 == 0) intervals.emplace_back(t * kSecond, (t + 1) * kSecond);
  }
  const std::int64_t now = 300 * kSecond + kSecond / 2;
  std::vector<double> read, snap, bare;
  volatile std::int64_t sink = 0;
  for (int i = 0; i < 2000; ++i) {
    auto start = Clock::now();
    sink = tracker.getScreenTimeNanos({ShotKind::PRESET, 1}, now);
    read.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    start = Clock::now();
    sink = static_cast<std::int64_t>(tracker.snapshot(now).intervals.size());
    snap.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    start = Clock::now();
    std::int64_t total = 0;
    const std::int64_t from = now - ShotScreenTimeTracker::kSchedulerWindowNanos;
    for (const auto& [begin, end] : intervals)
      total += std::max<std::int64_t>(0, std::min(end, now) - std::max(begin, from));
    sink = total;
    bare.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
  }
  static_cast<void>(sink);
  std::printf(
      "screen time over 300 cuts: getScreenTimeNanos %.0f ns, snapshot %.0f ns; bare sum %.0f ns; "
      "ratios %.1f and %.1f\n",
      median(read), median(snap), median(bare), median(read) / std::max(median(bare), 1.0),
      median(snap) / std::max(median(bare), 1.0));
}

}  // namespace

int main() {
  core::configureLogging({.file = "", .console = false});
  core::setExtraLogSink(std::make_shared<spdlog::sinks::null_sink_mt>());
  eventPath();
  screenTime();
  return 0;
}
