/*
 * Converts between the stored settings record and AutoCutConfig, and masks the stored shot kinds
 * with what the devices offer at the time of the call. setConfig() is the full path of a change:
 * store, tell the listener, tell the browser. saveConfig() does the storing alone.
 */
#include "autocut/service/auto_cut_config_service.h"

#include "autocut/statemachine/shots.h"
#include "live/gui_update.h"

namespace tavo::autocut {

AutoCutConfig AutoCutConfigService::getConfig() {
  auto stored = c_.project.readAutoCut();
  return stored ? AutoCutConfig::fromAutoCutEntity(*stored) : AutoCutConfig::DEFAULT;
}

AutoCutConfig AutoCutConfigService::getConfigWithAvailableStates() {
  // Stage shots are offered by the registry's stage cameras, the other kinds by a device with a
  // switcher input for that state.
  const bool stage = !c_.registry.collectStageCams().empty();
  const bool presentation = c_.bridge.hasDeviceWithDefinedSwitcherInput(PresentationState());
  const bool pip = c_.bridge.hasDeviceWithDefinedSwitcherInput(PIPState(-1));
  const bool speaker = c_.bridge.hasDeviceWithDefinedSwitcherInput(SpeakerState(-1));
  const bool audience = c_.bridge.hasDeviceWithDefinedSwitcherInput(AudienceState());
  auto stored = getConfig();
  // A flag stays on only if it is both stored and offered, so a device can take a kind away but
  // not turn on one the user switched off. The result is not stored, so the kind returns with its
  // device.
  return stored.withEnabled(stored.stageEnabled() && stage, stored.presentationEnabled() && presentation,
                            stored.pipEnabled() && pip, stored.speakerEnabled() && speaker,
                            stored.audienceEnabled() && audience);
}

void AutoCutConfigService::saveConfig(const AutoCutConfig& config) {
  logger_.info("Persisted AutoCutConfig: %s", config.toString());
  // The record is built afresh and filled field by field; a setting added to AutoCutConfig has to
  // be copied here too, or saving loses it.
  db::AutoCutDBO settings;
  settings.setStyle(config.style());
  settings.setStageEnabled(config.stageEnabled());
  settings.setPresentationEnabled(config.presentationEnabled());
  settings.setPipEnabled(config.pipEnabled());
  settings.setSpeakerEnabled(config.speakerEnabled());
  settings.setAudienceEnabled(config.audienceEnabled());
  settings.setKeepSpeaker(config.keepSpeaker());
  settings.setKeepPresentation(config.keepPresentation());
  settings.setPresetDelay(config.presetDelay());
  settings.setLockedTime(config.lockedTime());
  settings.setStageSchedulingPolicy(config.stageSchedulingPolicy());
  settings.setDisableOnManualCut(config.disableOnManualCut());
  settings.setWaitForHeadTrackingReadiness(config.waitForHeadTrackingReadiness());
  c_.project.storeAutoCut(settings);
}

void AutoCutConfigService::setConfig(const AutoCutConfig& config) {
  logger_.info("Setting AutoCutConfig: %s", config.toString());
  // Storing comes first so that a listener reading the configuration back gets the new values. If
  // it throws, neither the listener nor the browser is told.
  saveConfig(config);
  configUpdated_();
  c_.guiUpdates.pushUpdate(live::GUIUpdate::of(live::GUIUpdateType::AUTO_CUT_UPDATED));
}

}  // namespace tavo::autocut
