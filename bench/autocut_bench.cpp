// One decision of automatic cutting per tick: StateMachine::update with its rules, decision line and INFO line
// (into a null sink), against a bare loop over the same candidates that makes the same choice, with 1, 4 and 16
// speakers and stage cameras. Reports p50/p99 per tick, the ratio, and allocations per tick; first checks that
// both pick the same shot on every fixture and exits 1 when they do not. The unchanged ticks run once more with
// INFO off, which shows the decision apart from the INFO line it writes on every tick, and once more against the
// bare loop that writes the same line through a plain spdlog logger.
// Then the two roles that hear every frame or audio block, when they have nothing to report: the speaker role's
// onPersonTrackerChanged on a tracker following one of 5 persons against a bare read of the target's unseen time
// (under the tracker's lock), and the microphone role's onAudioAnalyzerChanged against a bare
// AudioLine::updateLevel on the same line. Reports p50/p99 per call over batches, the ratio and allocations per
// call; exits 1 when a role sends an event while measured.

#include <fmt/format.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/null_sink.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "autocut/auto_cut_device_registry.h"
#include "autocut/statemachine/shots.h"
#include "autocut/statemachine/state_machine.h"
#include "autocut/testing/fake_auto_cut_roles.h"
#include "autocut/testing/fake_device_manager.h"
#include "components/autocut/audio_auto_cut_component.h"
#include "components/autocut/recording_auto_cut.h"
#include "components/autocut/speaker_auto_cut_component.h"
#include "core/logging.h"
#include "counting_allocations.h"
#include "detection/audio/multispeaker/audio_level_filter.h"
#include "devices/testing/fake_role_components.h"
#include "presets/testing/fake_preset_service.h"
#include "runtime/virtual_time_scheduler.h"
#include "sample_figures.h"
#include "tracking/person_tracker.h"
#include "tracking/testing/tracking_fakes.h"

namespace {

using tavo::bench::allocations;

using namespace tavo::autocut;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::uint64_t kSeed = 20261219;
constexpr int kSamples = 3000;

// The machine's source and the bare loop's: the same engine, reseeded before each measured tick.
class SeededSource final : public RandomSource {
 public:
  void reseed() { engine_.seed(kSeed); }
  float nextFloat() override { return static_cast<float>(engine_() >> 40) * 0x1.0p-24f; }
  std::int32_t nextInt(std::int32_t bound) override {
    return std::uniform_int_distribution<std::int32_t>(0, bound - 1)(engine_);
  }
  double nextDouble() override { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }

 private:
  std::mt19937_64 engine_{kSeed};
};

enum class Kind { FREE_STAGE_IDLE, STALE_STAGE_CUTS, FREE_SPEAKER_STOPPED };

struct Fixture {
  Kind kind;
  int size;
  std::string name() const {
    const char* names[] = {"free stage, nothing to do", "stale stage cuts to another camera",
                           "free speaker whose speaker stopped"};
    return std::string(names[static_cast<int>(kind)]) + ", " + std::to_string(size);
  }
  std::vector<Speaker> speakers() const {
    std::vector<Speaker> list;
    for (int i = 0; i < size; ++i) {
      bool speaking = kind == Kind::FREE_SPEAKER_STOPPED ? i != 0 : false;
      list.push_back({100 + i, speaking, true, false, false});
    }
    return list;
  }
  std::vector<StageCam> stageCams() const {
    std::vector<StageCam> list{{0, StageCamState::STATIC}};
    for (int i = 1; i <= size; ++i) list.push_back({i, StageCamState::STATIC});
    return list;
  }
  // The speaker camera follows its person, so that only the speaker's silence is a reason to cut.
  Variables variables() const {
    Variables v;
    v.speakerTracking = kind == Kind::FREE_SPEAKER_STOPPED;
    return v;
  }
  StatePtr initial() const { return kind == Kind::FREE_SPEAKER_STOPPED ? SpeakerState::of(100) : StageState::of(0); }
  SubState phase() const { return kind == Kind::STALE_STAGE_CUTS ? SubState::STALE : SubState::FREE; }
};

// The choice the winning rule makes, as a plain loop: the candidates its filter keeps and one draw.
std::string bareChoice(const Fixture& fixture, const std::vector<Speaker>& speakers,
                       const std::vector<StageCam>& cameras, RandomSource& random) {
  switch (fixture.kind) {
    case Kind::FREE_STAGE_IDLE: {
      // Rule 4's filter finds nobody speaking; nothing else applies.
      int speaking = 0;
      for (const auto& s : speakers) speaking += s.speaking && s.available;
      return speaking ? "?" : "none";
    }
    case Kind::STALE_STAGE_CUTS: {
      std::vector<std::int64_t> ids;
      for (const auto& c : cameras) {
        if (c.state == StageCamState::STATIC && c.deviceId != 0) ids.push_back(c.deviceId);
      }
      auto id = ids.size() == 1 ? ids[0] : ids[static_cast<std::size_t>(random.nextInt(static_cast<int>(ids.size())))];
      return StageState(id).toString();
    }
    case Kind::FREE_SPEAKER_STOPPED: {
      std::vector<std::int64_t> ids;
      for (const auto& s : speakers) {
        if (s.audioDeviceId != 100 && s.available && s.speaking) ids.push_back(s.audioDeviceId);
      }
      // Nobody else speaks: the camera still follows its speaker, so the shot stays.
      if (ids.empty()) return "none";
      auto id = ids.size() == 1 ? ids[0] : ids[static_cast<std::size_t>(random.nextInt(static_cast<int>(ids.size())))];
      return SpeakerState(id).toString();
    }
  }
  return "?";
}

struct Measured {
  std::vector<double> nanos;
  std::size_t allocations = 0;
  std::string choice;
};

// A machine brought, untimed, to the fixture's phase without deciding anything yet; then one timed update with
// the fixture's lists. A stale shot decides as it enters STALE, so that entry waits behind an overlay and the
// timed update, the first without it, applies it before its decision.
Measured machineTick(const Fixture& fixture, int samples) {
  Measured measured;
  auto speakers = fixture.speakers();
  auto cameras = fixture.stageCams();
  auto calmSpeakers = speakers;
  if (fixture.kind == Kind::FREE_SPEAKER_STOPPED) {
    for (auto& s : calmSpeakers) s.speaking = s.audioDeviceId == 100;
  }
  for (int i = 0; i < samples; ++i) {
    tavo::runtime::VirtualTimeScheduler scheduler;
    SeededSource random;
    auto machine = std::make_unique<StateMachine>(
        scheduler, random, fixture.initial(), fixture.variables(), AutoCutConfig::DEFAULT, calmSpeakers, cameras,
        [](const State&) { return std::optional<ProgramTimeOverride>(); },
        [](const StatePtr&) { return StateMachine::SwitchResult::SWITCHED; }, scheduler.clock());
    scheduler.advanceBy(4s);
    if (fixture.phase() == SubState::STALE) {
      machine->update(fixture.variables(), speakers, cameras, true);
      scheduler.advanceBy(60s);
    }
    random.reseed();
    auto before = allocations.load();
    auto start = Clock::now();
    machine->update(fixture.variables(), speakers, cameras, false);
    auto end = Clock::now();
    measured.allocations += allocations.load() - before;
    measured.nanos.push_back(std::chrono::duration<double, std::nano>(end - start).count());
    auto state = machine->state();
    measured.choice = state->equals(*fixture.initial()) ? "none" : state->toString();
  }
  return measured;
}

// The bare loop, with `after` run on each choice inside the timed span.
template <typename After>
Measured bareTicks(const Fixture& fixture, int samples, After&& after) {
  Measured measured;
  auto speakers = fixture.speakers();
  auto cameras = fixture.stageCams();
  SeededSource random;
  for (int i = 0; i < samples; ++i) {
    random.reseed();
    auto before = allocations.load();
    auto start = Clock::now();
    auto choice = bareChoice(fixture, speakers, cameras, random);
    after(choice);
    auto end = Clock::now();
    measured.allocations += allocations.load() - before;
    measured.nanos.push_back(std::chrono::duration<double, std::nano>(end - start).count());
    measured.choice = choice;
  }
  return measured;
}

Measured bareTick(const Fixture& fixture, int samples) {
  return bareTicks(fixture, samples, [](const auto&) {});
}

// The bare loop plus the line the machine must write on every tick, written bare: the same text through a plain
// spdlog logger (fmt::format_to, then log) into the same kind of null sink.
Measured bareTickWithLine(const Fixture& fixture, int samples) {
  static const auto logger = [] {
    auto bare = std::make_shared<spdlog::logger>("bench.bare", std::make_shared<spdlog::sinks::null_sink_mt>());
    bare->set_level(spdlog::level::info);
    bare->flush_on(spdlog::level::info);
    return bare;
  }();
  const std::string state = fixture.initial()->toString();
  const std::string phase = toString(fixture.phase());
  fmt::memory_buffer line;
  return bareTicks(fixture, samples, [&](const auto& choice) {
    line.clear();
    fmt::format_to(fmt::appender(line), "Current state: {} / {}. Next state: {}", state, phase,
                   choice == "none" ? std::string("None") : choice);
    logger->log(spdlog::level::info, std::string_view(line.data(), line.size()));
  });
}

double percentile(std::vector<double> values, double p) {
  return tavo::bench::percentileOf(std::move(values), p);
}

// ---- the roles

constexpr int kBatch = 256;
constexpr int kBatches = 2000;

using PerCall = tavo::bench::BatchedFigures;

template <typename Call>
PerCall perCall(Call&& call) {
  return tavo::bench::measureBatched(call, kBatches, kBatch, allocations);
}

// What both roles are built on: a registry, a preset service and one device, with nothing stored.
struct RoleServices {
  tavo::runtime::VirtualTimeScheduler timer;
  tavo::autocut::testing::FakePresetFilter filter;
  tavo::autocut::AutoCutDeviceRegistry registry{filter, timer.clock()};
  tavo::components::RecordingAutoCut autoCut;
  tavo::presets::testing::FakePresetService presets;
  tavo::autocut::testing::FakeDeviceManager devices;
  tavo::components::AutoCutRoleServices services() { return {autoCut, registry, timer.clock()}; }
};

volatile std::int64_t sink = 0;

void printRow(const char* name, const PerCall& role, const PerCall& bare) {
  double p50 = percentile(role.nanos, 0.5);
  double bareP50 = percentile(bare.nanos, 0.5);
  std::printf("%-42s %10.1f %10.1f %10.1f %10.1f %8.1f %12.2f\n", name, p50, percentile(role.nanos, 0.99), bareP50,
              percentile(bare.nanos, 0.99), p50 / std::max(bareP50, 0.1), role.allocations);
}

// A tracker following one of five persons in a row, all seen in its last frame.
bool speakerRow() {
  RoleServices base;
  tavo::tracking::testing::RecordingFaceRecognitionService faces;
  tavo::tracking::testing::RecordingReIdService reIds;
  tavo::tracking::testing::ScriptedRealPersonCheck realPersonCheck;
  tavo::tracking::PersonTracker tracker(faces, realPersonCheck, reIds);
  std::vector<tavo::tracking::testing::SyntheticPerson> row;
  for (int i = 0; i < 5; ++i) row.push_back({.x = 0.1f + 0.2f * static_cast<float>(i), .top = 0.26f});
  for (int frame = 0; frame < 60 && (!tracker.getTargetPerson() || tracker.getPersons().size() < 5); ++frame) {
    base.timer.advanceBy(40ms);
    tracker.update(tavo::tracking::testing::syntheticResult(row),
                   tavo::tracking::testing::syntheticFrame(base.timer.clock().nanoTime()), nullptr);
  }
  if (!tracker.getTargetPerson() || tracker.getPersons().size() != 5) {
    std::printf("speaker role: the tracker follows no target among 5 persons\n");
    return false;
  }
  auto role = std::make_shared<tavo::components::SpeakerAutoCutComponent>(
      base.services(), tavo::components::SpeakerRoleServices{
                           base.presets, [](std::int64_t) { return std::optional<tavo::db::PresetEntity>(); }});
  base.devices.add(1, "Camera 1", "1", role);
  role->setEnabled(true);
  role->onPersonTrackerChanged(tracker);  // reports tracking once
  const auto events = base.autoCut.events.size();

  auto measured = perCall([&] { role->onPersonTrackerChanged(tracker); });
  auto bare = perCall([&] { sink = tracker.getTargetPerson()->getBody().notSeenSince(); });
  printRow("speaker role per frame, 5 persons", measured, bare);
  if (base.autoCut.events.size() != events || !role->isTracking()) {
    std::printf("speaker role: reported while measured\n");
    return false;
  }
  return true;
}

// A microphone with its analyser, hearing the same speech block again and again.
bool audioRow() {
  RoleServices base;
  tavo::detection::audio::multispeaker::AudioLevelFilter levels(base.timer.clock());
  auto role = std::make_shared<tavo::components::AudioAutoCutComponent>(
      base.services(), tavo::components::AudioRoleServices{base.presets, levels});
  auto device = base.devices.add(1, "Mic 1", std::nullopt, role);
  auto analyzer =
      std::make_shared<tavo::devices::testing::FakeAudioAnalyzer>(std::make_shared<tavo::devices::testing::EventLog>());
  analyzer->setEnabled(true);
  device->installComponent(tavo::devices::BaseKind::AUDIO_ANALYZER, analyzer);
  role->setEnabled(true);
  auto line = role->audioLine();
  if (!line) {
    std::printf("audio role: no audio line\n");
    return false;
  }
  const tavo::devices::AudioAnalyzerResult speech{tavo::detection::audio::AudioLabel::SPEECH, 0.5};
  role->onAudioAnalyzerChanged(speech);  // reports the label once
  const auto events = base.autoCut.events.size();

  auto measured = perCall([&] { role->onAudioAnalyzerChanged(speech); });
  const std::optional<std::string> name = "Mic 1";
  auto bare = perCall([&] { line->updateLevel(name, 0.5 - 0.001); });
  printRow("microphone role per audio block", measured, bare);
  if (base.autoCut.events.size() != events) {
    std::printf("audio role: reported while measured\n");
    return false;
  }
  return true;
}

}  // namespace

int main() {
  tavo::core::configureLogging({.file = "", .console = false});
  tavo::core::setExtraLogSink(std::make_shared<spdlog::sinks::null_sink_mt>());

  std::vector<Fixture> fixtures;
  for (auto kind : {Kind::FREE_STAGE_IDLE, Kind::STALE_STAGE_CUTS, Kind::FREE_SPEAKER_STOPPED}) {
    for (int size : {1, 4, 16}) fixtures.push_back({kind, size});
  }

  int agree = 0;
  for (const auto& fixture : fixtures) {
    auto machine = machineTick(fixture, 1).choice;
    auto bare = bareTick(fixture, 1).choice;
    if (machine == bare) {
      ++agree;
    } else {
      std::printf("decision check: %s: machine %s, bare loop %s\n", fixture.name().c_str(), machine.c_str(),
                  bare.c_str());
    }
  }
  if (agree != static_cast<int>(fixtures.size())) return 1;
  std::printf("decision check: %d fixtures agree\n", agree);

  std::printf("%-42s %10s %10s %10s %10s %8s %12s\n", "fixture", "p50 ns", "p99 ns", "bare p50", "bare p99", "ratio",
              "allocs/tick");
  auto row = [](const Fixture& fixture, const char* suffix) {
    auto machine = machineTick(fixture, kSamples);
    auto bare = bareTick(fixture, kSamples);
    double p50 = percentile(machine.nanos, 0.5);
    double bareP50 = percentile(bare.nanos, 0.5);
    std::printf("%-42s %10.0f %10.0f %10.0f %10.0f %8.1f %12.1f\n", (fixture.name() + suffix).c_str(), p50,
                percentile(machine.nanos, 0.99), bareP50, percentile(bare.nanos, 0.99), p50 / std::max(bareP50, 1.0),
                static_cast<double>(machine.allocations) / kSamples);
  };
  for (const auto& fixture : fixtures) row(fixture, "");
  // The line is part of a tick's work: the same ticks against the bare loop that writes it too.
  for (const auto& fixture : fixtures) {
    if (fixture.kind != Kind::FREE_STAGE_IDLE) continue;
    auto machine = machineTick(fixture, kSamples);
    auto bare = bareTickWithLine(fixture, kSamples);
    double p50 = percentile(machine.nanos, 0.5);
    double bareP50 = percentile(bare.nanos, 0.5);
    std::printf("%-42s %10.0f %10.0f %10.0f %10.0f %8.1f %12.1f\n", (fixture.name() + ", bare + line").c_str(), p50,
                percentile(machine.nanos, 0.99), bareP50, percentile(bare.nanos, 0.99), p50 / std::max(bareP50, 1.0),
                static_cast<double>(machine.allocations) / kSamples);
  }
  tavo::core::configureLogging({.file = "", .console = false, .level = spdlog::level::warn});
  for (const auto& fixture : fixtures) {
    if (fixture.kind == Kind::FREE_STAGE_IDLE) row(fixture, ", INFO off");
  }
  tavo::core::configureLogging({.file = "", .console = false});

  std::printf("\n%-42s %10s %10s %10s %10s %8s %12s\n", "role", "p50 ns", "p99 ns", "bare p50", "bare p99", "ratio",
              "allocs/call");
  const bool speaker = speakerRow();
  const bool audio = audioRow();
  return speaker && audio ? 0 : 1;
}
