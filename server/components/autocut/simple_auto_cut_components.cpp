/*
 * Supplies the behaviour of three auto-cut roles and registers them, with their settings readers,
 * in the component factory. The audience and stage roles add only default settings to the shared
 * base. The presentation role also follows the analyser on its device: an announcement from the
 * device leads to a subscription, and each result then becomes an event for automatic cutting
 * while the role is enabled. The held analyser and its subscription change together under one
 * mutex.
 */
#include "components/autocut/simple_auto_cut_components.h"

#include "autocut/events/auto_cut_event.h"
#include "components/device_core.h"

namespace tavo::components {

using devices::BaseComponent;
using devices::PresentationAnalysisState;
using devices::PresentationAnalyzerRole;
using devices::sharedComponent;

// The defaults are built on the first call and then shared by every instance; initialising a local
// static is thread-safe.
SettingsPtr AudienceAutoCutComponent::getDefaultSettings() const {
  static const auto defaults = AudienceAutoCutComponentSettingsRecord::of({});
  return defaults;
}

SettingsPtr StageAutoCutComponent::getDefaultSettings() const {
  static const auto defaults = StageAutoCutComponentSettingsRecord::of({});
  return defaults;
}

SettingsPtr PresentationAutoCutComponent::getDefaultSettings() const {
  static const auto defaults = PresentationAutoCutComponentSettingsRecord::of({});
  return defaults;
}

// The weak pointer in the callback has already expired here, so a result that arrives during
// destruction finds no role to call.
PresentationAutoCutComponent::~PresentationAutoCutComponent() {
  std::lock_guard lock(mutex_);
  subscription_.cancel();
}

std::shared_ptr<PresentationAnalyzerRole> PresentationAutoCutComponent::analyzer() const {
  std::lock_guard lock(mutex_);
  return analyzer_;
}

void PresentationAutoCutComponent::onComponentUpdated(Component& component) {
  auto announced = sharedComponent<PresentationAnalyzerRole>(component);
  // An analyser that is already held is ignored, so announcing it again neither adds a second
  // subscription nor announces the state anew.
  if (!announced || announced == analyzer()) return;
  updatePresentationAnalyzer(std::move(announced));
  onStateChanged();
}

void PresentationAutoCutComponent::onComponentRemoved(Component& component) {
  auto held = analyzer();
  // The analyser is held through its role interface, so it is cast back to Component before the
  // identity check. Removing any other component leaves the subscription alone.
  if (held && dynamic_cast<Component*>(held.get()) == &component) updatePresentationAnalyzer(nullptr);
}

void PresentationAutoCutComponent::onUninstall() {
  // The analyser is let go before the base class takes the role out of the registry.
  updatePresentationAnalyzer(nullptr);
  BaseAutoCutComponent::onUninstall();
}

void PresentationAutoCutComponent::updatePresentationAnalyzer(std::shared_ptr<PresentationAnalyzerRole> held) {
  runtime::Subscription previous;
  {
    std::lock_guard lock(mutex_);
    analyzer_ = held;
    previous = std::move(subscription_);
  }
  // Cancelled after the mutex is released, so whatever this runs can still call analyzer() without
  // blocking on it.
  previous.cancel();
  if (!held) return;
  // A strong pointer in the callback would keep the role alive for as long as it stays subscribed.
  // The lock() inside holds the role just for the length of one call.
  std::weak_ptr<BaseComponent> weak = weak_from_this();
  auto subscription = held->getUpdates().subscribe([weak](const PresentationAnalysisState& state) {
    if (auto self = std::dynamic_pointer_cast<PresentationAutoCutComponent>(weak.lock())) {
      self->onPresentationAnalysisChanged(state);
    }
  });
  std::lock_guard lock(mutex_);
  // The mutex was free while subscribing, so another call may have changed the analyser. If A was
  // being subscribed when B took its place, A's subscription is dropped here and B's stays.
  if (analyzer_ == held) {
    subscription_ = std::move(subscription);
  } else {
    subscription.cancel();  // replaced meanwhile
  }
}

void PresentationAutoCutComponent::onPresentationAnalysisChanged(const PresentationAnalysisState& state) {
  // The subscription outlives the switch, so results that come while disabled are dropped and not
  // delivered later.
  if (!isEnabled()) return;
  services_.autoCut.notify(
      std::make_shared<autocut::PresentationChangedEvent>(requireDevice()->getId(), state.cutState, state.readerState));
}

std::optional<detection::VideoCutState> PresentationAutoCutComponent::analyzerCutState() const {
  auto held = analyzer();
  // No value means there is no analyser, which differs from an analyser that reports NONE. The
  // local pointer keeps the analyser alive even if it is replaced during the call.
  if (!held) return std::nullopt;
  return held->getCutState();
}

std::optional<ComponentFeedback> PresentationAutoCutComponent::roleCheck() const {
  // The missing input comes first because it is an ERROR and the analyser troubles are only WARN:
  // with a blank input and no analyser, the input is what gets reported.
  if (auto missing = switcherInputCheck()) return missing;
  auto held = analyzer();
  if (!held) return ComponentFeedback{ComponentState::WARN, "Missing presentation analyzer component"};
  if (!held->isEnabled()) return ComponentFeedback{ComponentState::WARN, "Presentation analyzer disabled"};
  return std::nullopt;
}

namespace {

template <typename Component, typename Record>
void registerRole(ComponentFactory& factory, ComponentId kind, const AutoCutRoleServices& services) {
  // The lambda copies the struct, but its members are references, so the services themselves must
  // outlive every component the factory creates. Roles are made as shared pointers because
  // installing one calls shared_from_this().
  factory.registerComponent(
      kind, [services]() -> std::shared_ptr<devices::Component> { return std::make_shared<Component>(services); });
  factory.registerSettingsReader(
      kind, [](const nlohmann::ordered_json& json) -> SettingsPtr { return Record::fromJson(json); });
}

}  // namespace

void registerSimpleAutoCutComponents(ComponentFactory& factory, const AutoCutRoleServices& services) {
  registerRole<AudienceAutoCutComponent, AudienceAutoCutComponentSettingsRecord>(
      factory, ComponentId::AUTO_CUT_AUDIENCE, services);
  registerRole<StageAutoCutComponent, StageAutoCutComponentSettingsRecord>(factory, ComponentId::AUTO_CUT_STAGE,
                                                                           services);
  registerRole<PresentationAutoCutComponent, PresentationAutoCutComponentSettingsRecord>(
      factory, ComponentId::AUTO_CUT_PRESENTATION, services);
}

}  // namespace tavo::components

// These instantiations stand outside tavo::components because the template belongs to
// tavo::devices, and the language requires an enclosing namespace.
template class tavo::devices::ShapedSettings<tavo::components::AudienceAutoCutComponentSettings,
                                             tavo::devices::ComponentId::AUTO_CUT_AUDIENCE>;
template class tavo::devices::ShapedSettings<tavo::components::StageAutoCutComponentSettings,
                                             tavo::devices::ComponentId::AUTO_CUT_STAGE>;
template class tavo::devices::ShapedSettings<tavo::components::PresentationAutoCutComponentSettings,
                                             tavo::devices::ComponentId::AUTO_CUT_PRESENTATION>;
