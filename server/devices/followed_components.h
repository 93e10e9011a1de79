#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/mutex.h"
#include "devices/base_component.h"
#include "devices/component.h"
#include "devices/controller_component.h"

namespace tavo::devices {

// The other components of its device that one component follows, one slot per role. Each announced component
// is cast once, into the first of the roles it plays; the slots are read together under one lock; and a
// removed controller goes through one hook, so no follower can forget to stop its camera. Announcements come
// from the device's threads while the follower runs: every member is callable from any thread.
template <typename... Roles>
class FollowedComponents {
 public:
  using Current = std::tuple<std::shared_ptr<Roles>...>;
  // Stops the camera of a controller that is no longer followed.
  using StopCamera = std::function<void(ControllerComponent&)>;

  // The slot of `Role`.
  template <typename Role>
  static constexpr std::size_t kRole = [] {
    constexpr bool matches[] = {std::is_same_v<Role, Roles>...};
    for (std::size_t i = 0; i < sizeof...(Roles); ++i) {
      if (matches[i]) return i;
    }
    return sizeof...(Roles);
  }();

  // What follow() did: the slot it filled and whether it held another component (or none) before.
  struct Followed {
    std::size_t role;
    bool changed;
  };

  // A component forgotten by forget(). A forgotten controller's camera is stopped when this ends, unless the
  // follower stopped it itself meanwhile and says so with cameraStopped().
  class Forgotten {
   public:
    Forgotten() = default;
    Forgotten(std::size_t role, std::shared_ptr<ControllerComponent> controller, const StopCamera* stop)
        : role_(role), controller_(std::move(controller)), stop_(stop) {}
    Forgotten(Forgotten&& other) noexcept
        : role_(other.role_), controller_(std::move(other.controller_)), stop_(other.stop_) {
      other.role_.reset();
    }
    Forgotten& operator=(Forgotten&&) = delete;
    ~Forgotten() {
      if (controller_ && stop_) (*stop_)(*controller_);
    }

    explicit operator bool() const { return role_.has_value(); }
    // The slot the component was forgotten from; only when it was followed.
    std::size_t role() const { return *role_; }
    void cameraStopped() { controller_.reset(); }

   private:
    std::optional<std::size_t> role_;
    std::shared_ptr<ControllerComponent> controller_;
    const StopCamera* stop_ = nullptr;
  };

  // `stopCamera` stops a forgotten controller's camera; the default sends it a zero movement.
  explicit FollowedComponents(StopCamera stopCamera = stopMoving) : stopCamera_(std::move(stopCamera)) {}
  FollowedComponents(const FollowedComponents&) = delete;
  FollowedComponents& operator=(const FollowedComponents&) = delete;

  static void stopMoving(ControllerComponent& controller) {
    if (auto camera = controller.getController()) camera->setMovement(0, 0, 0);
  }

  Current current() const {
    std::lock_guard lock(mutex_);
    return slots_;
  }

  template <typename Role>
  std::shared_ptr<Role> get() const {
    std::lock_guard lock(mutex_);
    return std::get<kRole<Role>>(slots_);
  }

  // Follows `component` in the first of the roles it plays; none when it plays none (or is not held by a
  // shared pointer).
  std::optional<Followed> follow(Component& component) { return followFrom<0>(component); }

  // Follows `component` only as `Role`.
  template <typename Role>
  std::optional<Followed> followAs(Component& component) {
    auto shared = sharedComponent<Role>(component);
    if (!shared) return std::nullopt;
    return store<kRole<Role>>(std::move(shared));
  }

  // Forgets `component` when it is followed; an empty result otherwise.
  [[nodiscard]] Forgotten forget(Component& component) { return forgetFrom<0>(component); }

  // Forgets every component; a followed controller's camera is left alone.
  void clear() {
    std::lock_guard lock(mutex_);
    slots_ = Current{};
  }

 private:
  template <std::size_t I>
  std::optional<Followed> followFrom(Component& component) {
    if constexpr (I == sizeof...(Roles)) {
      return std::nullopt;
    } else {
      using Role = std::tuple_element_t<I, std::tuple<Roles...>>;
      if (auto shared = sharedComponent<Role>(component)) return store<I>(std::move(shared));
      return followFrom<I + 1>(component);
    }
  }

  template <std::size_t I, typename Shared>
  Followed store(Shared shared) {
    std::lock_guard lock(mutex_);
    auto& slot = std::get<I>(slots_);
    const bool changed = slot != shared;
    slot = std::move(shared);
    return {I, changed};
  }

  template <std::size_t I>
  Forgotten forgetFrom(Component& component) {
    if constexpr (I == sizeof...(Roles)) {
      return {};
    } else {
      using Role = std::tuple_element_t<I, std::tuple<Roles...>>;
      std::shared_ptr<Role> removed;
      {
        std::lock_guard lock(mutex_);
        auto& slot = std::get<I>(slots_);
        if (slot && static_cast<Component*>(slot.get()) == &component) removed = std::exchange(slot, nullptr);
      }
      if (!removed) return forgetFrom<I + 1>(component);
      if constexpr (std::is_base_of_v<ControllerComponent, Role>) {
        return Forgotten(I, std::move(removed), &stopCamera_);
      } else {
        return Forgotten(I, nullptr, nullptr);
      }
    }
  }

  const StopCamera stopCamera_;
  mutable core::Mutex mutex_;
  Current slots_ TAVO_GUARDED_BY(mutex_);
};

}  // namespace tavo::devices
