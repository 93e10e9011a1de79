#pragma once

#include <memory>
#include <mutex>

#include "components/autocut/base_auto_cut_component.h"
#include "components/autocut/simple_auto_cut_settings.h"
#include "components/device_core.h"
#include "devices/component_factory.h"
#include "devices/presentation_analyzer_role.h"
#include "runtime/subscription.h"

namespace tavo::components {

using devices::PresentationAnalysisState;
using devices::PresentationAnalyzerRole;

// A camera on the audience.
class AudienceAutoCutComponent final
    : public BaseAutoCutComponent<AudienceAutoCutComponentSettingsRecord, autocut::AudienceAutoCutRole> {
 public:
  using BaseAutoCutComponent::BaseAutoCutComponent;

  ComponentId getId() const override { return ComponentId::AUTO_CUT_AUDIENCE; }
  SettingsPtr getDefaultSettings() const override;
  void onComponentRemoved(Component&) override {}
  void onComponentUpdated(Component&) override {}
  std::optional<autocut::ProgramTimeOverride> programTimeOverride() const override { return settingsOverride(); }
};

// A wide stage camera, a STATIC stage camera to automatic cutting.
class StageAutoCutComponent final
    : public BaseAutoCutComponent<StageAutoCutComponentSettingsRecord, autocut::StageAutoCutRole> {
 public:
  using BaseAutoCutComponent::BaseAutoCutComponent;

  ComponentId getId() const override { return ComponentId::AUTO_CUT_STAGE; }
  SettingsPtr getDefaultSettings() const override;
  void onComponentRemoved(Component&) override {}
  void onComponentUpdated(Component&) override {}
  std::optional<autocut::ProgramTimeOverride> programTimeOverride() const override { return settingsOverride(); }
};

// A presentation source: every result of the device's presentation analyser becomes a PresentationChangedEvent
// while the role is enabled. The analyser is swapped under a small mutex, so its results and automatic
// cutting's queries never meet a half-changed one.
class PresentationAutoCutComponent final
    : public BaseAutoCutComponent<PresentationAutoCutComponentSettingsRecord, autocut::PresentationAutoCutRole> {
 public:
  using BaseAutoCutComponent::BaseAutoCutComponent;
  ~PresentationAutoCutComponent() override;

  ComponentId getId() const override { return ComponentId::AUTO_CUT_PRESENTATION; }
  SettingsPtr getDefaultSettings() const override;
  void onComponentRemoved(Component& component) override;
  void onComponentUpdated(Component& component) override;
  void onUninstall() override;
  std::optional<autocut::ProgramTimeOverride> programTimeOverride() const override { return settingsOverride(); }
  std::optional<detection::VideoCutState> analyzerCutState() const override;

  void onPresentationAnalysisChanged(const PresentationAnalysisState& state);

 protected:
  std::optional<ComponentFeedback> roleCheck() const override;

 private:
  void updatePresentationAnalyzer(std::shared_ptr<PresentationAnalyzerRole> analyzer);
  std::shared_ptr<PresentationAnalyzerRole> analyzer() const;

  mutable std::mutex mutex_;
  std::shared_ptr<PresentationAnalyzerRole> analyzer_;  // under mutex_
  runtime::Subscription subscription_;                  // under mutex_
};

// The three kinds, with their settings readers.
void registerSimpleAutoCutComponents(ComponentFactory& factory, const AutoCutRoleServices& services);

}  // namespace tavo::components
