/*
 * Fake components, settings and listeners that write the calls they receive to a shared EventLog,
 * so that a test can check their order across objects. registerFakeKinds() gives the factory
 * constructors that hand the same log to each component they build. A fake's settings are a single
 * text, which patches extend and FakeListenerComponent edits when something it refers to is
 * deleted.
 */
#include "devices/testing/fake_component.h"

namespace tavo::devices::testing {

void EventLog::add(std::string event) {
  std::lock_guard lock(mutex_);
  events_.push_back(std::move(event));
}

// Returns a copy made under the lock, so the caller can walk it while other threads go on adding.
std::vector<std::string> EventLog::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

// Reads and empties in one locked step, so an event added meanwhile lands either in this result or
// in the next, never in both or neither.
std::vector<std::string> EventLog::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(events_, {});
}

FakeSettings::~FakeSettings() = default;

SettingsPtr FakeSettings::of(ComponentId kind, std::string value) {
  return std::make_shared<FakeSettings>(kind, std::move(value));
}

// at() and get() throw the JSON library's own exceptions when "value" is missing or not a string;
// other members are ignored.
ComponentFactory::SettingsReader FakeSettings::reader(ComponentId kind) {
  return [kind](const nlohmann::ordered_json& json) -> SettingsPtr {
    return of(kind, json.at("value").get<std::string>());
  };
}

std::string_view FakeSettings::typeName() const {
  return settingsRecordName(kind_);
}

std::string FakeSettings::toString() const {
  return std::string(typeName()) + "[value=" + value_ + "]";
}

nlohmann::ordered_json FakeSettings::toJson() const {
  return {{"value", value_}};
}

bool FakeSettings::equals(const ComponentSettings& other) const {
  const auto* fake = dynamic_cast<const FakeSettings*>(&other);
  return fake != nullptr && fake->kind_ == kind_ && fake->value_ == value_;
}

// Leaves the kind out, so records of two kinds with the same text share a hash though equals()
// tells them apart; equal records still hash alike.
std::int32_t FakeSettings::hashCode() const {
  return textHashCode(value_);
}

// The text keeps the order of patches: "a" patched twice reads "a+Patch[...]+Patch[...]". This
// record itself stays unchanged.
SettingsPtr FakeSettings::patched(const records::ComponentSettingsPatch& patch) const {
  return of(kind_, value_ + "+Patch[" + std::string(records::patchType(patch)) + "]");
}

FakeComponent::FakeComponent(ComponentId kind, std::shared_ptr<EventLog> log) : kind_(kind), log_(std::move(log)) {}

FakeComponent::~FakeComponent() = default;

std::string FakeComponent::label() const {
  return std::string(componentIdName(kind_));
}

// Needs a settings record to be present, as the result of settings() is dereferenced directly.
std::string FakeComponent::value() const {
  return settings()->value();
}

// The lock ends before onStateChanged() because getFeedback() takes the same non-recursive mutex:
// code that reads the feedback in reaction to the change would otherwise deadlock.
void FakeComponent::announce(ComponentFeedback feedback) {
  {
    std::lock_guard lock(mutex_);
    feedback_ = std::move(feedback);
  }
  onStateChanged();
}

ComponentFeedback FakeComponent::getFeedback() const {
  std::lock_guard lock(mutex_);
  return feedback_;
}

ComponentId FakeComponent::getId() const {
  return kind_;
}

bool FakeComponent::isEnabled() const {
  return enabled_;
}

void FakeComponent::onComponentRemoved(Component& removed) {
  log_->add(label() + ".onComponentRemoved(" + std::string(componentIdName(removed.getId())) + ")");
}

void FakeComponent::onComponentUpdated(Component& updated) {
  log_->add(label() + ".onComponentUpdated(" + std::string(componentIdName(updated.getId())) + ")");
  if (onComponentUpdatedHook) onComponentUpdatedHook(*this, updated);
}

void FakeComponent::onUninstall() {
  log_->add(label() + ".onUninstall");
}

// Logs every call, even one that leaves the flag as it was.
void FakeComponent::setEnabled(bool enabled) {
  enabled_ = enabled;
  log_->add(label() + ".setEnabled(" + (enabled ? "true" : "false") + ")");
}

SettingsPtr FakeComponent::getDefaultSettings() const {
  return FakeSettings::of(kind_, "default");
}

void FakeComponent::onInstall() {
  log_->add(label() + ".onInstall");
  if (onInstallHook) onInstallHook(*this);
}

void FakeComponent::onSettingsChanged() {
  log_->add(label() + ".onSettingsChanged(" + value() + ")");
}

FakeListenerComponent::~FakeListenerComponent() = default;

void FakeListenerComponent::onPresetDeleted(std::int64_t presetId) {
  log().add(label() + ".onPresetDeleted(" + std::to_string(presetId) + ")");
  dropReference(presetId);
}

void FakeListenerComponent::onDeviceDeleted(std::int64_t deviceId) {
  log().add(label() + ".onDeviceDeleted(" + std::to_string(deviceId) + ")");
  dropReference(deviceId);
}

// With id 7, "cam#7 wide" becomes "cam wide". A value without the reference returns early, so no
// settings are set and the deletion leaves only its log entry. Presets and devices share the
// "#<id>" form, so either kind of deletion matches.
void FakeListenerComponent::dropReference(std::int64_t id) {
  auto text = value();
  auto reference = "#" + std::to_string(id);
  auto at = text.find(reference);
  if (at == std::string::npos) return;
  text.erase(at, reference.size());
  setSettings(FakeSettings::of(getId(), text));
}

RecordingDependencyListener::~RecordingDependencyListener() = default;

void RecordingDependencyListener::onDependencyComponentChanged(std::int64_t deviceId, Component& component) {
  log_->add("listener(" + std::to_string(deviceId) + ", " + std::string(componentIdName(component.getId())) + ")");
}

void registerFakeKinds(ComponentFactory& factory, const std::shared_ptr<EventLog>& log,
                       std::initializer_list<ComponentId> kinds, bool listeners) {
  for (auto kind : kinds) {
    // Captures by value because the factory may call this long after registration; the copied
    // pointer also keeps the log alive. The return type is spelled out since the two branches
    // build different types.
    factory.registerComponent(kind, [kind, log, listeners]() -> std::shared_ptr<Component> {
      if (listeners) return std::make_shared<FakeListenerComponent>(kind, log);
      return std::make_shared<FakeComponent>(kind, log);
    });
    factory.registerSettingsReader(kind, FakeSettings::reader(kind));
  }
}

}  // namespace tavo::devices::testing
