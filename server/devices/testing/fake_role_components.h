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

// The bodies are in fake_role_components.cpp, for the reason fake_component.h gives: each fake's destructor is
// its key function, and the role bases are instantiated there for the roles below.
namespace tavo::devices::testing {

// An audio analyser whose results and current label the test publishes.
class FakeAudioAnalyzer final : public FakeComponent, public AudioAnalyzerRole {
 public:
  explicit FakeAudioAnalyzer(std::shared_ptr<EventLog> log);
  ~FakeAudioAnalyzer() override;
  runtime::Broadcaster<AudioAnalyzerResult> updates;
  std::atomic<detection::audio::AudioLabel> label{detection::audio::AudioLabel::SILENCE};
  runtime::Stream<AudioAnalyzerResult> getUpdates() const override;
  detection::audio::AudioLabel currentLabel() const override;
};

// A controller whose camera control the test sets; enabled exactly while it has one. Home updates and learned
// limits go into its settings value, so the device's document shows them.
class FakeControllerComponent : public FakeComponent, public ControllerComponent {
 public:
  using FakeComponent::FakeComponent;
  ~FakeControllerComponent() override;

  void setController(std::shared_ptr<ptz::StatefulPTZController> controller);

  std::shared_ptr<ptz::StatefulPTZController> getController() const override;
  void updateHomePosition() override;
  bool isEnabled() const override;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<ptz::StatefulPTZController> controller_;
};

// The director operations every fake director shares: pauses are counted while their actions run.
template <typename Role>
class FakeDirectorBase : public FakeComponent, public Role {
 public:
  using FakeComponent::FakeComponent;
  ~FakeDirectorBase() override;

  int activePauses() const { return activePauses_.load(); }
  int pausesRequested() const { return pausesRequested_.load(); }

  bool isTracking() const override;
  void pauseForAction(ptz::Completion action) override;

 private:
  std::atomic<int> activePauses_{0};
  std::atomic<int> pausesRequested_{0};
};

// A tracking director whose border limits live in its settings value; learning needs the device's controller.
template <typename Role>
class FakeTrackingDirector : public FakeDirectorBase<Role> {
 public:
  using FakeDirectorBase<Role>::FakeDirectorBase;
  ~FakeTrackingDirector() override;

  int steadyExits() const { return steadyExits_.load(); }
  geometry::BorderLimits limits() const;

  void exitSteadyMode() override;
  void learnBorderLimit(geometry::Border border) override;

 private:
  mutable std::mutex mutex_;
  geometry::BorderLimits limits_;
  std::atomic<int> steadyExits_{0};
};

extern template class FakeDirectorBase<HeadTrackingDirectorComponent>;
extern template class FakeDirectorBase<LectureDirectorRole>;
extern template class FakeDirectorBase<AutoMoveDirectorRole>;
extern template class FakeTrackingDirector<HeadTrackingDirectorComponent>;
extern template class FakeTrackingDirector<LectureDirectorRole>;

class FakeHeadTrackingDirector : public FakeTrackingDirector<HeadTrackingDirectorComponent> {
 public:
  using FakeTrackingDirector::FakeTrackingDirector;
  ~FakeHeadTrackingDirector() override;
  std::atomic<bool> ready{false};
  bool isReadyForAutoCut() const override;
};

class FakeLectureDirector : public FakeTrackingDirector<LectureDirectorRole> {
 public:
  using FakeTrackingDirector::FakeTrackingDirector;
  ~FakeLectureDirector() override;
  int adaptiveShotSizeExits() const { return adaptiveExits_.load(); }
  void exitAdaptiveShotSize() override;
  // Set before the director announces itself.
  std::optional<LectureDirectorState> state;
  std::optional<LectureDirectorState> lectureState() const override;

 private:
  std::atomic<int> adaptiveExits_{0};
};

// An automatic-move director; without `built` it refuses as a disabled one does.
class FakeAutoMoveDirector : public FakeDirectorBase<AutoMoveDirectorRole> {
 public:
  using FakeDirectorBase::FakeDirectorBase;
  ~FakeAutoMoveDirector() override;

  std::atomic<bool> built{true};
  std::atomic<PresetMoveResponse> presetMoveResponse{PresetMoveResponse::SUCCESSFUL};
  std::atomic<int> randomMoves{0};
  std::atomic<int> stops{0};
  std::atomic<std::size_t> presetsOffered{0};

  void triggerRandomAutoMove() override;
  void stopAutoMove() override;
  PresetMoveResponse triggerPresetMove(const std::vector<DirectorPreset>& presets) override;
  void onPresetCommandApplied(const std::optional<DirectorProject>& project, const PresetPosition& command,
                              const std::shared_ptr<presets::ActivePreset>&) override;

  struct AppliedMove {
    std::optional<std::int64_t> projectId;
    PresetPosition command;
    bool operator==(const AppliedMove&) const = default;
  };
  std::vector<AppliedMove> appliedMoves() const;

 private:
  void requireBuilt() const;

  mutable std::mutex appliedMutex_;
  std::vector<AppliedMove> applied_;
};

// A tracker of any kind over a tracker object the test provides; learned limits go into its settings value.
template <typename Role>
class FakeTrackerBase : public FakeComponent, public Role {
 public:
  using FakeComponent::FakeComponent;
  ~FakeTrackerBase() override;

  std::shared_ptr<tracking::Tracker> tracker;

  std::shared_ptr<tracking::Tracker> getTracker() const override;
  void learnDetectionLimit(geometry::Border border) override;
};

extern template class FakeTrackerBase<HorseTrackerRole>;
extern template class FakeTrackerBase<PersonTrackerRole>;

class FakeHorseTrackerComponent : public FakeTrackerBase<HorseTrackerRole> {
 public:
  using FakeTrackerBase::FakeTrackerBase;
  ~FakeHorseTrackerComponent() override;

  std::shared_ptr<tracking::HorseTracker> horseTracker;
  // What the test publishes reaches the subscribers of getTrackerUpdates().
  runtime::Broadcaster<std::shared_ptr<tracking::HorseTracker>> updates;
  std::shared_ptr<tracking::HorseTracker> getHorseTracker() const override;
  runtime::Stream<std::shared_ptr<tracking::HorseTracker>> getTrackerUpdates() const override;
};

class FakePersonTrackerComponent : public FakeTrackerBase<PersonTrackerRole> {
 public:
  using FakeTrackerBase::FakeTrackerBase;
  ~FakePersonTrackerComponent() override;

  std::shared_ptr<tracking::PersonTracker> personTracker;
  // What the test publishes reaches the subscribers of getTrackerUpdates().
  runtime::Broadcaster<std::shared_ptr<tracking::PersonTracker>> updates;
  std::shared_ptr<tracking::PersonTracker> getPersonTracker() const override;
  runtime::Stream<std::shared_ptr<tracking::PersonTracker>> getTrackerUpdates() const override;
};

class FakeFramerComponent : public FakeComponent, public VMixFramerRole {
 public:
  using FakeComponent::FakeComponent;
  ~FakeFramerComponent() override;

  void adjustOnce() override;
  void beginManualMove(double x, double y) override;
};

class FakePositionalTriggerComponent : public FakeComponent, public PositionalTriggerRole {
 public:
  using FakeComponent::FakeComponent;
  ~FakePositionalTriggerComponent() override;

  void learnTriggerAreaLimit(geometry::Border border) override;
};

}  // namespace tavo::devices::testing
