#include "devices/device.h"

#include <array>
#include <span>
#include <stdexcept>
#include <typeinfo>

#include "core/logging.h"
#include "devices/base_component.h"
#include "devices/component_factory.h"
#include "devices/component_kinds.h"
#include "devices/device_manager.h"
#include "devices/devices_logger.h"
#include "devices/video_input_component.h"

namespace tavo::devices {

namespace {

using enum ComponentId;

// The one place that asks whether a component keeps settings: a component that is not a BaseComponent has none.
BaseComponent* settingsHolderIfAny(Component* component) {
  return dynamic_cast<BaseComponent*>(component);
}

BaseComponent& settingsHolder(Component& component) {
  auto* base = settingsHolderIfAny(&component);
  if (base == nullptr) {
    throw SettingsTypeMismatchError(std::string(componentClassName(component.getId())) + " takes no settings");
  }
  return *base;
}

}  // namespace

std::shared_ptr<Device> Device::create(std::int64_t id, std::string name, std::optional<std::string> switcherInput,
                                       DeviceManager& deviceManager) {
  return std::shared_ptr<Device>(new Device(id, std::move(name), std::move(switcherInput), deviceManager));
}

Device::Device(std::int64_t id, std::string name, std::optional<std::string> switcherInput,
               DeviceManager& deviceManager)
    : id_(id), deviceManager_(deviceManager), name_(std::move(name)), switcherInput_(std::move(switcherInput)) {}

std::string Device::getName() const {
  std::lock_guard lock(fieldsMutex_);
  return name_;
}

void Device::setName(std::string name) {
  std::lock_guard lock(fieldsMutex_);
  name_ = std::move(name);
}

std::optional<std::string> Device::getSwitcherInput() const {
  std::lock_guard lock(fieldsMutex_);
  return switcherInput_;
}

void Device::setSwitcherInput(std::optional<std::string> switcherInput) {
  std::lock_guard lock(fieldsMutex_);
  switcherInput_ = std::move(switcherInput);
}

std::shared_ptr<Component> Device::getComponent(BaseKind kind) const {
  std::shared_lock lock(componentsMutex_);
  auto found = components_.find(kind);
  return found == components_.end() ? nullptr : found->second;
}

std::vector<Device::Slot> Device::snapshot() const {
  std::shared_lock lock(componentsMutex_);
  return {components_.begin(), components_.end()};
}

std::shared_ptr<VideoInputComponent> Device::videoInput() const {
  return getComponent<VideoInputComponent>(BaseKind::INPUT);
}

std::vector<std::shared_ptr<Component>> Device::getComponents() const {
  std::vector<std::shared_ptr<Component>> components;
  for (auto& [kind, component] : snapshot()) components.push_back(std::move(component));
  return components;
}

SettingsPtr Device::getComponentSettingsIfInstalled(BaseKind kind, ComponentId componentClass) const {
  auto component = getComponent(kind);
  if (!component || component->getId() != componentClass) return nullptr;
  auto* base = settingsHolderIfAny(component.get());
  return base == nullptr ? nullptr : base->getSettings();
}

ComponentPatchDto Device::getComponentPatch() const {
  ComponentPatchDto document;
  for (const auto& [kind, component] : snapshot()) {
    auto* base = settingsHolderIfAny(component.get());
    if (base != nullptr) document = document.with(component->getId(), base->getSettings());
  }
  return document;
}

std::map<ComponentId, ComponentFeedback> Device::getComponentFeedback() const {
  std::map<ComponentId, ComponentFeedback> feedback;
  for (const auto& [kind, component] : snapshot()) feedback.emplace(component->getId(), component->getFeedback());
  return feedback;
}

std::string Device::toString() const {
  std::string ids;
  for (const auto& [kind, component] : snapshot()) {
    if (!ids.empty()) ids += ", ";
    ids += componentIdName(component->getId());
  }
  return "Device{id=" + std::to_string(id_) + ", name=" + getName() + ", components=[" + ids + "]}";
}

void Device::installComponent(BaseKind kind, std::shared_ptr<Component> component) {
  if (!component) throw std::invalid_argument("No component to install");
  if (getBaseClass(component->getId()) != kind) {
    throw std::invalid_argument(std::string(componentIdName(component->getId())) + " does not belong in the " +
                                std::string(baseKindName(kind)) + " slot");
  }
  uninstallComponent(kind);
  {
    std::unique_lock lock(componentsMutex_);
    components_[kind] = component;
    componentsGeneration_.fetch_add(1, std::memory_order_release);
  }
  restoreCachedSettings(*component);
  if (auto* base = settingsHolderIfAny(component.get())) {
    base->attachTo(weak_from_this());
    base->onInstall();
  }
  onComponentUpdated(*component);
  for (const auto& [slot, installed] : snapshot()) component->onComponentUpdated(*installed);
}

void Device::restoreCachedSettings(Component& component) {
  const auto kind = component.getId();
  SettingsPtr cached;
  {
    std::lock_guard lock(fieldsMutex_);
    auto entry = settingsCache_.find(kind);
    if (entry == settingsCache_.end()) return;
    cached = entry->second;
  }
  if (cached) {
    try {
      auto& base = settingsHolder(component);
      const auto current = base.getSettings();
      if (typeid(*cached) == typeid(*current)) base.setSettings(cached);
    } catch (const SettingsTypeMismatchError& error) {
      devicesLogger().warn("Failed to restore cached settings for component %s (class: %s, settings: %s): %s",
                           std::string(componentIdName(kind)).c_str(), std::string(componentClassName(kind)).c_str(),
                           std::string(cached->typeName()).c_str(), error.what());
    }
  }
  std::lock_guard lock(fieldsMutex_);
  settingsCache_.erase(kind);
}

std::shared_ptr<Component> Device::uninstallComponent(BaseKind kind) {
  std::shared_ptr<Component> removed;
  {
    std::unique_lock lock(componentsMutex_);
    auto found = components_.find(kind);
    if (found == components_.end()) return nullptr;
    removed = std::move(found->second);
    components_.erase(found);
    componentsGeneration_.fetch_add(1, std::memory_order_release);
  }
  auto* base = settingsHolderIfAny(removed.get());
  SettingsPtr settings = base == nullptr ? nullptr : base->getSettings();
  {
    std::lock_guard lock(fieldsMutex_);
    settingsCache_[removed->getId()] = std::move(settings);
  }
  removed->onUninstall();
  for (const auto& [slot, component] : snapshot()) component->onComponentRemoved(*removed);
  deviceManager_.onDeviceComponentRemoved(*this, *removed);
  return removed;
}

void Device::installNewDeviceComponent(std::optional<ComponentId> id, ComponentFactory& factory) {
  if (!id) {
    devicesLogger().error("Cannot install component with null id");
    return;
  }
  installComponent(getBaseClass(*id), factory.create(*id));
  if (*id == INPUT_AUDIO) setSwitcherInput(std::string());
}

void Device::applyKindSettings(ComponentId kind, const SettingsPtr& settings, ComponentFactory& factory,
                               bool uninstall) {
  const auto base = getBaseClass(kind);
  const auto current = getComponent(base);
  const bool same = current && current->getId() == kind;
  if (!settings) {
    if (same && uninstall) uninstallComponent(base);
    return;
  }
  if (same) {
    settingsHolder(*current).setSettings(settings);
    return;
  }
  auto created = factory.create(kind);
  settingsHolder(*created).setSettings(settings);
  {
    // The caller sent these settings: the ones kept from an earlier uninstall of the kind would drop them.
    std::lock_guard lock(fieldsMutex_);
    settingsCache_.erase(kind);
  }
  installComponent(base, std::move(created));
}

void Device::updateComponents(const ComponentPatchDto& patch, ComponentFactory& factory, bool uninstall) {
  const std::span<const ComponentId> order(kApplyOrder);
  for (auto kind : order.first(kInputKindCount)) applyKindSettings(kind, patch.get(kind), factory, uninstall);
  auto input = getComponent(BaseKind::INPUT);
  if (input && input->getId() == INPUT_AUDIO) setSwitcherInput(std::string());
  for (auto kind : order.subspan(kInputKindCount)) applyKindSettings(kind, patch.get(kind), factory, uninstall);
}

void Device::updateComponent(const records::ComponentSettingsPatch& patch, ComponentFactory& factory) {
  const ComponentId kind = patchedKind(records::patchType(patch));
  const auto base = getBaseClass(kind);
  const std::string className(componentClassName(kind));
  auto current = getComponentSettingsIfInstalled(base, kind);
  if (!current) {
    devicesLogger().warn("%s not installed, cannot update settings", className.c_str());
    return;
  }
  const auto* patchable = dynamic_cast<const Patchable*>(current.get());
  if (patchable == nullptr) {
    // Settings of a kind this server cannot run are kept as they were read and cannot be patched.
    devicesLogger().warn("%s settings cannot be patched, cannot update settings", className.c_str());
    return;
  }
  applyKindSettings(kind, patchable->patched(patch), factory, true);
  if (auto enabled = records::enabled(patch)) enableComponent(base, *enabled);
}

void Device::enableComponent(BaseKind kind, bool enabled) {
  auto component = getComponent(kind);
  if (!component) {
    devicesLogger().warn("Component %s not installed, cannot enable/disable", std::string(baseKindName(kind)).c_str());
    return;
  }
  component->setEnabled(enabled);
}

void Device::onComponentUpdated(Component& component, bool changed) {
  for (const auto& [slot, installed] : snapshot()) {
    if (installed.get() != &component) installed->onComponentUpdated(component);
  }
  if (changed) {
    deviceManager_.onDeviceComponentUpdated(*this, component);
  } else {
    deviceManager_.onDeviceComponentUnchanged(*this, component);
  }
}

void Device::onPresetDeleted(std::int64_t presetId) {
  for (const auto& [slot, component] : snapshot()) {
    if (auto* listener = dynamic_cast<PresetDeleteListener*>(component.get())) listener->onPresetDeleted(presetId);
  }
}

void Device::onDeviceDeleted(std::int64_t deviceId) {
  for (const auto& [slot, component] : snapshot()) {
    if (auto* listener = dynamic_cast<DeviceDeleteListener*>(component.get())) listener->onDeviceDeleted(deviceId);
  }
}

void Device::close() {
  if (closed_.exchange(true)) return;
  for (const auto& [slot, component] : snapshot()) component->onUninstall();
}

}  // namespace tavo::devices
