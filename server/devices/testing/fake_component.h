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

// The fakes' bodies are in fake_component.cpp: dozens of test units build them, and inline they would each
// generate the fakes' virtual tables and every override again.
namespace tavo::devices::testing {

// The calls that fake components and listeners saw, in order, as short texts ("INPUT_NDI.onInstall").
class EventLog {
 public:
  void add(std::string event);
  std::vector<std::string> events() const;
  std::vector<std::string> take();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

// A settings record of one kind holding one text; patching appends the patch's text form.
class FakeSettings final : public ComponentSettings, public Patchable {
 public:
  FakeSettings(ComponentId kind, std::string value) : kind_(kind), value_(std::move(value)) {}
  ~FakeSettings() override;

  static SettingsPtr of(ComponentId kind, std::string value);
  // Reads {"value": "..."}.
  static ComponentFactory::SettingsReader reader(ComponentId kind);

  ComponentId kind() const { return kind_; }
  const std::string& value() const { return value_; }

  std::string_view typeName() const override;
  std::string toString() const override;
  nlohmann::ordered_json toJson() const override;
  bool equals(const ComponentSettings& other) const override;
  std::int32_t hashCode() const override;
  SettingsPtr patched(const records::ComponentSettingsPatch& patch) const override;

 private:
  ComponentId kind_;
  std::string value_;
};

// A component of any kind that writes each call it receives into an EventLog. Its default settings hold
// "default"; tests change its feedback with announce().
class FakeComponent : public SettingsComponent<FakeSettings> {
 public:
  FakeComponent(ComponentId kind, std::shared_ptr<EventLog> log);
  ~FakeComponent() override;

  std::string label() const;
  std::string value() const;
  // Sets the feedback and announces it.
  void announce(ComponentFeedback feedback);

  // Run inside the matching call, after it is logged.
  std::function<void(FakeComponent&)> onInstallHook;
  std::function<void(FakeComponent&, Component&)> onComponentUpdatedHook;

  // Component
  ComponentFeedback getFeedback() const override;
  ComponentId getId() const override;
  bool isEnabled() const override;
  void onComponentRemoved(Component& removed) override;
  void onComponentUpdated(Component& updated) override;
  void onUninstall() override;
  void setEnabled(bool enabled) override;

  // BaseComponent
  SettingsPtr getDefaultSettings() const override;
  void onInstall() override;
  void onSettingsChanged() override;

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
  ~FakeListenerComponent() override;

  void onPresetDeleted(std::int64_t presetId) override;
  void onDeviceDeleted(std::int64_t deviceId) override;

 private:
  void dropReference(std::int64_t id);
};

// A dependency listener that logs "listener(<device id>, <kind>)".
class RecordingDependencyListener final : public ComponentDependencyListener {
 public:
  explicit RecordingDependencyListener(std::shared_ptr<EventLog> log) : log_(std::move(log)) {}
  ~RecordingDependencyListener() override;
  void onDependencyComponentChanged(std::int64_t deviceId, Component& component) override;

 private:
  std::shared_ptr<EventLog> log_;
};

// Registers fake constructors and settings readers for the kinds; `listeners` picks FakeListenerComponent.
void registerFakeKinds(ComponentFactory& factory, const std::shared_ptr<EventLog>& log,
                       std::initializer_list<ComponentId> kinds, bool listeners = false);

// Registers one kind built as `Fake` (a FakeComponent that also plays a role) with the fake settings reader.
template <typename Fake>
void registerFakeKind(ComponentFactory& factory, const std::shared_ptr<EventLog>& log, ComponentId kind) {
  factory.registerComponent(kind,
                            [kind, log]() -> std::shared_ptr<Component> { return std::make_shared<Fake>(kind, log); });
  factory.registerSettingsReader(kind, FakeSettings::reader(kind));
}

}  // namespace tavo::devices::testing
