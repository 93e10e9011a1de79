/*
 * Runs a fixed-rate loop that keeps a vMix input framed on the tracked person. Enabling the
 * component or getting a tracker back starts the loop; each tick calls update, which steps the
 * framer from the tracker, streams its window and then writes it to a connected switcher. Tick
 * failures and a missing switcher are kept in fields that getFeedback turns into one state.
 * enabled_ outlives a stopped loop, so losing the tracker pauses the framing without switching the
 * component off.
 */
#include "components/framer/vmix_framer_component.h"

#include <cmath>

#include "components/device_core.h"
#include "core/error_text.h"
#include "core/interruption.h"
#include "core/java_text.h"
#include "devices/device.h"
#include "devices/devices_logger.h"
#include "live/state_dto.h"
#include "switcher/vmix/vmix_switcher.h"
#include "tracking/person_tracker.h"

namespace tavo::components {

using devices::BaseComponent;
using devices::devicesLogger;
using devices::PersonTrackerRole;
using devices::trackerComponent;
namespace {

bool isBlank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

}  // namespace

VMixFramerComponent::VMixFramerComponent(Services services)
    : services_(services), framer_(VMixFramerComponentSettings::kDefaultFrameWidth, 1.0) {
  applySettings(defaults()->record());
}

VMixFramerComponent::~VMixFramerComponent() {
  stopLoop();
}

std::shared_ptr<const VMixFramerComponentSettingsRecord> VMixFramerComponent::defaults() {
  static const auto instance = VMixFramerComponentSettingsRecord::of(VMixFramerComponentSettings());
  return instance;
}

std::shared_ptr<PersonTrackerRole> VMixFramerComponent::trackerComponent() const {
  return followed_.get<PersonTrackerRole>();
}

// The first matching cause wins, so the order of the checks is the priority: a failed tick hides a
// missing tracker, which hides an absent switcher. A blank input is only a warning and shows once
// the errors are gone.
ComponentFeedback VMixFramerComponent::getFeedback() const {
  if (!isEnabled()) return {ComponentState::OFF, ""};
  {
    std::lock_guard lock(mutex_);
    if (tickError_) return {ComponentState::ERROR, "An error occurred: " + *tickError_};
  }
  auto tracker = trackerComponent();
  if (!tracker) return {ComponentState::ERROR, "Missing person tracker"};
  if (!tracker->isEnabled()) return {ComponentState::ERROR, "Please enable person tracker"};
  if (switcherUnavailable_.load()) return {ComponentState::ERROR, "Please connect to vMix switcher"};
  if (isBlank(settings()->record().input())) return {ComponentState::WARN, "Please set vMix input"};
  return {ComponentState::RUNNING, ""};
}

void VMixFramerComponent::applySettings(const VMixFramerComponentSettings& settings) {
  framer_.setFrameSize(settings.frameWidth(), settings.frameHeight());
  framer_.setSmooth(settings.smooth());
  framer_.setSpeed(settings.speed());
  framer_.setSensitiveArea(settings.sensitiveArea());
  framer_.setReturnToCenterWhenLost(settings.returnToCenterWhenLost());
  framer_.setUseLayerSwap(settings.useLayerSwap());
  framer_.setFollow(settings.follow());
}

void VMixFramerComponent::onSettingsChanged() {
  applySettings(settings()->record());
  onStateChanged();
}

void VMixFramerComponent::update() {
  if (!isEnabled()) return;
  // Without an enabled tracker the window is neither stepped nor streamed, but the code below
  // still writes the current one to vMix.
  if (auto tracker = trackerComponent(); tracker && tracker->isEnabled()) {
    framer_.update(tracker->getPersonTracker().get(), services_.stopwatch.nanoTime());
    updateState();
  }
  auto active = services_.switcher.getSwitcher();
  auto* vmix = dynamic_cast<switcher::vmix::VMixSwitcher*>(active.get());
  if (vmix == nullptr || vmix->getConnectionStatus() != switcher::ConnectionStatus::CONNECTED) {
    // exchange returns the old value, so only the first tick of an outage announces it.
    if (!switcherUnavailable_.exchange(true)) onStateChanged();
    return;
  }
  const std::int64_t now = services_.stopwatch.nanoTime();
  const std::int64_t last = lastSwitcherUpdateNanos_.exchange(now);
  // -1 means no earlier write, so there is no gap to judge. After that a 19 ms gap passes (2.33 ms
  // off the expected 16.67) and a 20 ms gap is logged (3.33 ms off).
  if (last != -1) {
    const double delayMillis = static_cast<double>(now - last) / 1'000'000.0;
    if (std::abs(delayMillis - kExpectedDelayMillis) > kDelayToleranceMillis) {
      devicesLogger().warn("Large delay between switcher updates: %s ms", core::formatDouble(delayMillis));
    }
  }
  const auto current = settings();
  framer_.applyFrame(*vmix, current->record().input(), current->record().layer());
  // Cleared only after applyFrame has returned, so a write that throws leaves the flag as it was.
  if (switcherUnavailable_.exchange(false)) onStateChanged();
}

void VMixFramerComponent::updateState() {
  const std::int64_t now = services_.stopwatch.nanoTime();
  const std::int64_t last = lastStateSentNanos_.load();
  // Ticks come every 16.67 ms, so the one after a send is skipped (16.67 < 30) and the next one
  // sends (33.33), about 30 windows a second.
  if (last != -1 && now - last < kStatePeriodNanos) return;
  lastStateSentNanos_.store(now);
  if (auto device = getDevice()) {
    services_.stateStreaming.sendState(director::framer::cropFrameFromFramer(device->getId(), framer_));
  }
}

void VMixFramerComponent::startLoop() {
  std::lock_guard lock(mutex_);
  if (loopHandle_) return;
  // The scheduled task holds a weak reference; a shared one would keep the component alive through
  // its own loop, and the destructor could not stop it.
  std::weak_ptr<BaseComponent> weak = weak_from_this();
  loopHandle_ = services_.criticalScheduler.scheduleAtFixedRate(
      [weak] {
        auto self = weak.lock();
        if (!self) return;
        static_cast<VMixFramerComponent&>(*self).tick();
      },
      kTickPeriod, kTickPeriod);
}

void VMixFramerComponent::tick() {
  std::optional<std::string> failure;
  try {
    update();
  } catch (const core::InterruptedError&) {
    return;  // stopped: the loop ends here, nothing failed
  } catch (...) {
    failure = core::errorMessage(std::current_exception());
  }
  if (failure) {
    tickFailures_.failed(*failure);
  } else {
    tickFailures_.recovered();
  }
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    // The text is compared too, so the same failure on later ticks is not announced again.
    changed = tickError_ != failure;
    tickError_ = std::move(failure);
  }
  // Called with the lock released: getFeedback takes the same non-recursive mutex and would
  // deadlock if it were reached from here.
  if (changed) onStateChanged();
}

void VMixFramerComponent::stopLoop() {
  std::shared_ptr<runtime::TaskHandle> handle;
  {
    std::lock_guard lock(mutex_);
    // Taking the handle out under the lock makes a second stop do nothing and leaves startLoop
    // free to schedule again.
    handle = std::exchange(loopHandle_, nullptr);
  }
  if (handle) handle->cancel(true);
}

void VMixFramerComponent::sendEmptyFrame() {
  services_.stateStreaming.sendState(live::CropFrameDto::empty(requireDevice()->getId()));
}

void VMixFramerComponent::setEnabled(bool enabled) {
  enabled_.store(enabled);
  if (enabled) {
    {
      std::lock_guard lock(mutex_);
      tickError_.reset();
      // A loop that ended anyway is started anew.
      if (loopHandle_ && loopHandle_->isDone()) loopHandle_.reset();
    }
    startLoop();
  } else {
    stopLoop();
    sendEmptyFrame();
  }
  onStateChanged();
}

void VMixFramerComponent::onComponentUpdated(Component& component) {
  if (component.getId() != ComponentId::PERSON_TRACKER) return;
  if (!followed_.followAs<PersonTrackerRole>(component)) return;
  // A tracker that comes back after a removal starts the loop again.
  if (isEnabled()) startLoop();
  onStateChanged();
}

void VMixFramerComponent::onComponentRemoved(Component& component) {
  if (!followed_.forget(component)) return;
  // Same steps as an uninstall, but enabled_ stays set, which lets onComponentUpdated restart the
  // loop.
  onUninstall();
  onStateChanged();
}

void VMixFramerComponent::onUninstall() {
  stopLoop();
  sendEmptyFrame();
}

void registerVMixFramerComponent(ComponentFactory& factory, switcher::SwitcherService& switcher,
                                 core::Stopwatch& stopwatch, live::StateStreamingService& stateStreaming) {
  // The builder keeps references to all four arguments, so they must outlive its use. The
  // scheduler is fetched per build, not at registration.
  factory.registerComponent(ComponentId::FRAMER_VMIX, [&factory, &switcher, &stopwatch, &stateStreaming]() {
    return std::static_pointer_cast<Component>(std::make_shared<VMixFramerComponent>(
        VMixFramerComponent::Services{switcher, stopwatch, factory.criticalScheduler(), stateStreaming}));
  });
  factory.registerSettingsReader(ComponentId::FRAMER_VMIX, [](const nlohmann::ordered_json& json) -> SettingsPtr {
    return VMixFramerComponentSettingsRecord::fromJson(json);
  });
}

}  // namespace tavo::components
