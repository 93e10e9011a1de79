#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "devices/component.h"
#include "devices/component_listeners.h"
#include "devices/component_patch_dto.h"
#include "devices/component_roles.h"
#include "devices/settings_patch.h"

namespace tavo::devices {

class ComponentFactory;
class DeviceManager;
class VideoInputComponent;

// One configured source of the active project (a PTZ camera with its video input, a microphone): an id, a name,
// the switcher input it is shown on and its components, at most one per base kind. The device registry owns
// devices; REST, presets and start-up change them, almost every subsystem reads components from them.
//
// Mutations are serialised by the registry's per-device lock, which the device neither takes nor checks. Reads
// come from any thread at any time: the component map has a guard of its own, and no component is ever called
// while that guard is held, so components may call back into their device from any callback.
class Device final : public PresetDeleteListener, public std::enable_shared_from_this<Device> {
 public:
  // Components attach to the device through a weak reference, so devices always live in a shared_ptr.
  static std::shared_ptr<Device> create(std::int64_t id, std::string name, std::optional<std::string> switcherInput,
                                        DeviceManager& deviceManager);

  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  std::int64_t getId() const { return id_; }
  std::string getName() const;
  void setName(std::string name);
  // The empty text and none both mean that the device is on no switcher input.
  std::optional<std::string> getSwitcherInput() const;
  void setSwitcherInput(std::optional<std::string> switcherInput);

  // The component in that base kind's slot, or none.
  std::shared_ptr<Component> getComponent(BaseKind kind) const;
  // The component in the slot if it is a T (a narrower interface or a class), else none.
  template <typename T>
  std::shared_ptr<T> getComponent(BaseKind kind) const {
    return std::dynamic_pointer_cast<T>(getComponent(kind));
  }
  // Typed look-ups of the roles other areas drive; the casting lives in getComponent<T>. Trackers, directors and
  // PTZ controllers get theirs with their interfaces.
  std::shared_ptr<InputComponent> input() const { return getComponent<InputComponent>(BaseKind::INPUT); }
  std::shared_ptr<VideoInputComponent> videoInput() const;
  std::shared_ptr<AutoCutComponent> autoCut() const { return getComponent<AutoCutComponent>(BaseKind::AUTO_CUT); }
  // A snapshot of the installed components.
  std::vector<std::shared_ptr<Component>> getComponents() const;
  // Moves whenever a component is put into a slot or taken out of one, so that a caller keeping components it
  // looked up knows when to look again. Read it before the components it goes with.
  std::uint64_t componentsGeneration() const { return componentsGeneration_.load(std::memory_order_acquire); }
  // The settings of the component in the slot if it is of kind `componentClass`, else none.
  SettingsPtr getComponentSettingsIfInstalled(BaseKind kind, ComponentId componentClass) const;
  // The document of the installed components; what is stored and what REST shows.
  ComponentPatchDto getComponentPatch() const;
  std::map<ComponentId, ComponentFeedback> getComponentFeedback() const;
  // "Device{id=3, name=Cam, components=[INPUT_NDI, PERSON_TRACKER]}".
  std::string toString() const;

  // Puts the component in the slot: the previous one is uninstalled first, cached settings of the component's
  // kind are restored, then it is attached, installed and announced.
  void installComponent(BaseKind kind, std::shared_ptr<Component> component);
  // Removes the slot's component, caching its settings; returns it or none.
  std::shared_ptr<Component> uninstallComponent(BaseKind kind);
  // Builds a component of kind `id` with its defaults and installs it; none only logs an error.
  void installNewDeviceComponent(std::optional<ComponentId> id, ComponentFactory& factory);
  // Makes the components follow the document; `uninstall` removes kinds that are empty in it. A kind the document
  // installs takes the document's settings, also over settings cached from an earlier uninstall of that kind.
  void updateComponents(const ComponentPatchDto& patch, ComponentFactory& factory, bool uninstall);
  // A preset's partial settings change of the installed tracker or director; never installs anything.
  void updateComponent(const records::ComponentSettingsPatch& patch, ComponentFactory& factory);
  void enableComponent(BaseKind kind, bool enabled);

  // A component of this device (or one uninstalled from it) announced a change, or was just installed: every
  // other installed component and then the registry hear of it, on the calling thread. `changed`: false when
  // the component announced the same feedback again, which the registry logs more quietly.
  void onComponentUpdated(Component& component, bool changed = true);
  // PresetDeleteListener: forwarded to the components that listen for it.
  void onPresetDeleted(std::int64_t presetId) override;
  void onDeviceDeleted(std::int64_t deviceId);
  // Uninstall hooks of every component, nothing else; the device is not used afterwards. A second call does
  // nothing.
  void close();

 private:
  Device(std::int64_t id, std::string name, std::optional<std::string> switcherInput, DeviceManager& deviceManager);

  using Slot = std::pair<BaseKind, std::shared_ptr<Component>>;
  std::vector<Slot> snapshot() const;
  void restoreCachedSettings(Component& component);
  void applyKindSettings(ComponentId kind, const SettingsPtr& settings, ComponentFactory& factory, bool uninstall);

  const std::int64_t id_;
  DeviceManager& deviceManager_;

  mutable std::mutex fieldsMutex_;  // name_, switcherInput_, settingsCache_
  std::string name_;
  std::optional<std::string> switcherInput_;
  // Settings of kinds uninstalled and not installed again since; memory only.
  std::map<ComponentId, SettingsPtr> settingsCache_;

  mutable std::shared_mutex componentsMutex_;
  std::map<BaseKind, std::shared_ptr<Component>> components_;
  std::atomic<std::uint64_t> componentsGeneration_{0};  // written with componentsMutex_ held

  std::atomic<bool> closed_{false};
};

}  // namespace tavo::devices
