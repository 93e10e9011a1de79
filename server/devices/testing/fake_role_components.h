#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/java_text.h"
#include "devices/audio_analyzer_role.h"
#include "devices/controller_component.h"
#include "devices/director_component.h"
#include "devices/errors.h"
#include "devices/positional_trigger_role.h"
#include "devices/testing/fake_component.h"
#include "devices/tracker_component.h"
#include "devices/vmix_framer_role.h"
#include "runtime/broadcaster.h"
#include "runtime/stream.h"
#include "runtime/subscription.h"

namespace tavo::devices::testing {

// An audio analyser whose results and current label the test publishes.
class FakeAudioAnalyzer final : public FakeComponent, public AudioAnalyzerRole {
 public:
  explicit FakeAudioAnalyzer(std::shared_ptr<EventLog> log)
      : FakeComponent(ComponentId::AUDIO_ANALYZER, std::move(log)) {}
  runtime::Broadcaster<AudioAnalyzerResult> updates;
  std::atomic<detection::audio::AudioLabel> label{detection::audio::AudioLabel::SILENCE};
  runtime::Stream<AudioAnalyzerResult> getUpdates() const override { return updates.stream(); }
  detection::audio::AudioLabel currentLabel() const override { return label.load(); }
};

// A controller whose camera control the test sets; enabled exactly while it has one. Home updates and learned
// limits go into its settings value, so the device's document shows them.
class FakeControllerComponent : public FakeComponent, public ControllerComponent {
 public:
  using FakeComponent::FakeComponent;

  void setController(std::shared_ptr<ptz::StatefulPTZController> controller) {
    std::lock_guard lock(mutex_);
    controller_ = std::move(controller);
  }

  std::shared_ptr<ptz::StatefulPTZController> getController() const override {
    std::lock_guard lock(mutex_);
    return controller_;
  }
  void updateHomePosition() override {
    auto controller = getController();
    auto state = controller ? controller->getState() : nullptr;
    auto position = state ? state->getCurrentPosition() : std::nullopt;
    if (!position) throw IllegalStateError("Controller has no position");
    auto home = "home=" + position->toString();
    if (value() != home) setSettings(FakeSettings::of(getId(), home));
  }
  bool isEnabled() const override { return getController() != nullptr; }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<ptz::StatefulPTZController> controller_;
};

// The director operations every fake director shares: pauses are counted while their actions run.
template <typename Role>
class FakeDirectorBase : public FakeComponent, public Role {
 public:
  using FakeComponent::FakeComponent;

  int activePauses() const { return activePauses_.load(); }
  int pausesRequested() const { return pausesRequested_.load(); }

  bool isTracking() const override { return false; }
  void pauseForAction(ptz::Completion action) override {
    ++pausesRequested_;
    ++activePauses_;
    runtime::Observer<std::monostate> observer;
    observer.onComplete = [this] { --activePauses_; };
    observer.onError = [this](std::exception_ptr) { --activePauses_; };
    action.subscribeWith(std::make_shared<runtime::SubscriptionState>(), std::move(observer));
  }

 private:
  std::atomic<int> activePauses_{0};
  std::atomic<int> pausesRequested_{0};
};

// A tracking director whose border limits live in its settings value; learning needs the device's controller.
template <typename Role>
class FakeTrackingDirector : public FakeDirectorBase<Role> {
 public:
  using FakeDirectorBase<Role>::FakeDirectorBase;

  int steadyExits() const { return steadyExits_.load(); }
  geometry::BorderLimits limits() const {
    std::lock_guard lock(mutex_);
    return limits_;
  }

  void exitSteadyMode() override { ++steadyExits_; }
  void learnBorderLimit(geometry::Border border) override {
    auto device = this->getDevice();
    auto controller = device ? controllerComponent(*device) : nullptr;
    if (!controller) throw IllegalStateError("No controller");
    auto learned = controller->learnBorderLimit(border, limits());
    {
      std::lock_guard lock(mutex_);
      limits_ = learned;
    }
    this->setSettings(FakeSettings::of(this->getId(), "limits=" + learned.toString()));
  }

 private:
  mutable std::mutex mutex_;
  geometry::BorderLimits limits_;
  std::atomic<int> steadyExits_{0};
};

class FakeHeadTrackingDirector : public FakeTrackingDirector<HeadTrackingDirectorComponent> {
 public:
  using FakeTrackingDirector::FakeTrackingDirector;
  std::atomic<bool> ready{false};
  bool isReadyForAutoCut() const override { return ready.load(); }
};

class FakeLectureDirector : public FakeTrackingDirector<LectureDirectorRole> {
 public:
  using FakeTrackingDirector::FakeTrackingDirector;
  int adaptiveShotSizeExits() const { return adaptiveExits_.load(); }
  void exitAdaptiveShotSize() override { ++adaptiveExits_; }
  // Set before the director announces itself.
  std::optional<LectureDirectorState> state;
  std::optional<LectureDirectorState> lectureState() const override { return state; }

 private:
  std::atomic<int> adaptiveExits_{0};
};

// An automatic-move director; without `built` it refuses as a disabled one does.
class FakeAutoMoveDirector : public FakeDirectorBase<AutoMoveDirectorRole> {
 public:
  using FakeDirectorBase::FakeDirectorBase;

  std::atomic<bool> built{true};
  std::atomic<PresetMoveResponse> presetMoveResponse{PresetMoveResponse::SUCCESSFUL};
  std::atomic<int> randomMoves{0};
  std::atomic<int> stops{0};
  std::atomic<std::size_t> presetsOffered{0};

  void triggerRandomAutoMove() override {
    requireBuilt();
    ++randomMoves;
  }
  void stopAutoMove() override {
    requireBuilt();
    ++stops;
  }
  PresetMoveResponse triggerPresetMove(const std::vector<DirectorPreset>& presets) override {
    requireBuilt();
    presetsOffered = presets.size();
    return presets.empty() ? PresetMoveResponse::NO_AVAILABLE_PRESETS : presetMoveResponse.load();
  }
  void onPresetCommandApplied(const std::optional<DirectorProject>& project, const PresetPosition& command,
                              const std::shared_ptr<presets::ActivePreset>&) override {
    std::lock_guard lock(appliedMutex_);
    applied_.push_back({project ? project->id : std::nullopt, command});
  }

  struct AppliedMove {
    std::optional<std::int64_t> projectId;
    PresetPosition command;
    bool operator==(const AppliedMove&) const = default;
  };
  std::vector<AppliedMove> appliedMoves() const {
    std::lock_guard lock(appliedMutex_);
    return applied_;
  }

 private:
  void requireBuilt() const {
    if (!built) throw IllegalStateError("Director is not initialized, probably disabled");
  }

  mutable std::mutex appliedMutex_;
  std::vector<AppliedMove> applied_;
};

// A tracker of any kind over a tracker object the test provides; learned limits go into its settings value.
template <typename Role>
class FakeTrackerBase : public FakeComponent, public Role {
 public:
  using FakeComponent::FakeComponent;

  std::shared_ptr<tracking::Tracker> tracker;

  std::shared_ptr<tracking::Tracker> getTracker() const override { return tracker; }
  void learnDetectionLimit(geometry::Border border) override {
    auto device = getDevice();
    auto controller = device ? controllerComponent(*device) : nullptr;
    if (!controller) throw IllegalStateError("No director or no controller");
    auto learned = controller->learnBorderLimit(border, geometry::BorderLimits());
    setSettings(FakeSettings::of(getId(), "detection=" + learned.toString()));
  }
};

class FakeHorseTrackerComponent : public FakeTrackerBase<HorseTrackerRole> {
 public:
  using FakeTrackerBase::FakeTrackerBase;

  std::shared_ptr<tracking::HorseTracker> horseTracker;
  // What the test publishes reaches the subscribers of getTrackerUpdates().
  runtime::Broadcaster<std::shared_ptr<tracking::HorseTracker>> updates;
  std::shared_ptr<tracking::HorseTracker> getHorseTracker() const override { return horseTracker; }
  runtime::Stream<std::shared_ptr<tracking::HorseTracker>> getTrackerUpdates() const override {
    return updates.stream();
  }
};

class FakePersonTrackerComponent : public FakeTrackerBase<PersonTrackerRole> {
 public:
  using FakeTrackerBase::FakeTrackerBase;

  std::shared_ptr<tracking::PersonTracker> personTracker;
  // What the test publishes reaches the subscribers of getTrackerUpdates().
  runtime::Broadcaster<std::shared_ptr<tracking::PersonTracker>> updates;
  std::shared_ptr<tracking::PersonTracker> getPersonTracker() const override { return personTracker; }
  runtime::Stream<std::shared_ptr<tracking::PersonTracker>> getTrackerUpdates() const override {
    return updates.stream();
  }
};

class FakeFramerComponent : public FakeComponent, public VMixFramerRole {
 public:
  using FakeComponent::FakeComponent;

  void adjustOnce() override { log().add(label() + ".adjustOnce"); }
  void beginManualMove(double x, double y) override {
    log().add(label() + ".beginManualMove(" + core::textOf(x) + ", " + core::textOf(y) + ")");
  }
};

class FakePositionalTriggerComponent : public FakeComponent, public PositionalTriggerRole {
 public:
  using FakeComponent::FakeComponent;

  void learnTriggerAreaLimit(geometry::Border border) override {
    auto device = getDevice();
    auto controller = device ? controllerComponent(*device) : nullptr;
    if (!controller) throw IllegalStateError("No controller available to learn trigger area border");
    auto learned = controller->learnBorderLimit(border, geometry::BorderLimits());
    setSettings(FakeSettings::of(getId(), "area=" + learned.toString()));
  }
};

}  // namespace tavo::devices::testing
