#pragma once

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "devices/base_component.h"
#include "devices/component_factory.h"
#include "devices/component_listeners.h"
#include "devices/settings_patch.h"

namespace tavo::devices::testing {

// The calls that fake components and listeners saw, in order, as short texts ("INPUT_NDI.onInstall").
class EventLog {
 public:
  void add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

// A settings record of one kind holding one text; patching appends the patch's text form.
class FakeSettings final : public ComponentSettings, public Patchable {
 public:
  FakeSettings(ComponentId kind, std::string value) : kind_(kind), value_(std::move(value)) {}

  static SettingsPtr of(ComponentId kind, std::string value) {
    return std::make_shared<FakeSettings>(kind, std::move(value));
  }
  // Reads {"value": "..."}.
  static ComponentFactory::SettingsReader reader(ComponentId kind) {
    return [kind](const nlohmann::ordered_json& json) -> SettingsPtr {
      return of(kind, json.at("value").get<std::string>());
    };
  }

  ComponentId kind() const { return kind_; }
  const std::string& value() const { return value_; }

  std::string_view typeName() const override { return settingsRecordName(kind_); }
  std::string toString() const override { return std::string(typeName()) + "[value=" + value_ + "]"; }
  nlohmann::ordered_json toJson() const override { return {{"value", value_}}; }
  bool equals(const ComponentSettings& other) const override {
    const auto* fake = dynamic_cast<const FakeSettings*>(&other);
    return fake != nullptr && fake->kind_ == kind_ && fake->value_ == value_;
  }
  std::int32_t hashCode() const override { return textHashCode(value_); }
  SettingsPtr patched(const records::ComponentSettingsPatch& patch) const override {
    return of(kind_, value_ + "+Patch[" + std::string(records::patchType(patch)) + "]");
  }

 private:
  ComponentId kind_;
  std::string value_;
};

// A component of any kind that writes each call it receives into an EventLog. Its default settings hold
// "default"; tests change its feedback with announce().
class FakeComponent : public SettingsComponent<FakeSettings> {
 public:
  FakeComponent(ComponentId kind, std::shared_ptr<EventLog> log) : kind_(kind), log_(std::move(log)) {}

  std::string label() const { return std::string(componentIdName(kind_)); }
  std::string value() const { return settings()->value(); }
  // Sets the feedback and announces it.
  void announce(ComponentFeedback feedback) {
    {
      std::lock_guard lock(mutex_);
      feedback_ = std::move(feedback);
    }
    onStateChanged();
  }
  // Run inside the matching call, after it is logged.
  std::function<void(FakeComponent&)> onInstallHook;
  std::function<void(FakeComponent&, Component&)> onComponentUpdatedHook;

  // Component
  ComponentFeedback getFeedback() const override {
    std::lock_guard lock(mutex_);
    return feedback_;
  }
  ComponentId getId() const override { return kind_; }
  bool isEnabled() const override { return enabled_; }
  void onComponentRemoved(Component& removed) override {
    log_->add(label() + ".onComponentRemoved(" + std::string(componentIdName(removed.getId())) + ")");
  }
  void onComponentUpdated(Component& updated) override {
    log_->add(label() + ".onComponentUpdated(" + std::string(componentIdName(updated.getId())) + ")");
    if (onComponentUpdatedHook) onComponentUpdatedHook(*this, updated);
  }
  void onUninstall() override { log_->add(label() + ".onUninstall"); }
  void setEnabled(bool enabled) override {
    enabled_ = enabled;
    log_->add(label() + ".setEnabled(" + (enabled ? "true" : "false") + ")");
  }

  // BaseComponent
  SettingsPtr getDefaultSettings() const override { return FakeSettings::of(kind_, "default"); }
  void onInstall() override {
    log_->add(label() + ".onInstall");
    if (onInstallHook) onInstallHook(*this);
  }
  void onSettingsChanged() override { log_->add(label() + ".onSettingsChanged(" + value() + ")"); }

 protected:
  EventLog& log() { return *log_; }

 private:
  const ComponentId kind_;
  std::shared_ptr<EventLog> log_;
  mutable std::mutex mutex_;
  ComponentFeedback feedback_{ComponentState::OFF, std::nullopt};
  std::atomic<bool> enabled_{false};
};

// A fake that also listens for preset and device deletions: a deleted preset or device whose id appears in its
// settings value as "#<id>" is dropped from it, so the device's document changes.
class FakeListenerComponent final : public FakeComponent, public PresetDeleteListener, public DeviceDeleteListener {
 public:
  using FakeComponent::FakeComponent;

  void onPresetDeleted(std::int64_t presetId) override {
    log().add(label() + ".onPresetDeleted(" + std::to_string(presetId) + ")");
    dropReference(presetId);
  }
  void onDeviceDeleted(std::int64_t deviceId) override {
    log().add(label() + ".onDeviceDeleted(" + std::to_string(deviceId) + ")");
    dropReference(deviceId);
  }

 private:
  void dropReference(std::int64_t id) {
    auto text = value();
    auto reference = "#" + std::to_string(id);
    auto at = text.find(reference);
    if (at == std::string::npos) return;
    text.erase(at, reference.size());
    setSettings(FakeSettings::of(getId(), text));
  }
};

// A dependency listener that logs "listener(<device id>, <kind>)".
class RecordingDependencyListener final : public ComponentDependencyListener {
 public:
  explicit RecordingDependencyListener(std::shared_ptr<EventLog> log) : log_(std::move(log)) {}
  void onDependencyComponentChanged(std::int64_t deviceId, Component& component) override {
    log_->add("listener(" + std::to_string(deviceId) + ", " + std::string(componentIdName(component.getId())) + ")");
  }

 private:
  std::shared_ptr<EventLog> log_;
};

// Registers fake constructors and settings readers for the kinds; `listeners` picks FakeListenerComponent.
inline void registerFakeKinds(ComponentFactory& factory, const std::shared_ptr<EventLog>& log,
                              std::initializer_list<ComponentId> kinds, bool listeners = false) {
  for (auto kind : kinds) {
    factory.registerComponent(kind, [kind, log, listeners]() -> std::shared_ptr<Component> {
      if (listeners) return std::make_shared<FakeListenerComponent>(kind, log);
      return std::make_shared<FakeComponent>(kind, log);
    });
    factory.registerSettingsReader(kind, FakeSettings::reader(kind));
  }
}

// Registers one kind built as `Fake` (a FakeComponent that also plays a role) with the fake settings reader.
template <typename Fake>
void registerFakeKind(ComponentFactory& factory, const std::shared_ptr<EventLog>& log, ComponentId kind) {
  factory.registerComponent(kind,
                            [kind, log]() -> std::shared_ptr<Component> { return std::make_shared<Fake>(kind, log); });
  factory.registerSettingsReader(kind, FakeSettings::reader(kind));
}

}  // namespace tavo::devices::testing
