#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "autocut/auto_cut_device_registry.h"
#include "autocut/auto_cut_roles.h"
#include "autocut/statemachine/random_source.h"
#include "autocut/statemachine/state.h"
#include "core/error_episode.h"
#include "core/logging.h"
#include "devices/device_manager.h"
#include "switcher/switcher_service.h"

namespace tavo::autocut {

// Between shots and switcher inputs: which role and input would show a shot (one drawn at random when several
// could), the cut of that input to programme, and the shot that a programme input shows. Automatic cutting
// drives the programme bus only. It knows devices through their auto-cut roles and the switcher through the
// switcher service, and holds no lock besides the one of its pending selections, so any thread may call.
class AutoCutSwitcherService {
 public:
  struct Collaborators {
    AutoCutDeviceRegistry& registry;
    switcher::SwitcherService& switcher;
    devices::DeviceManager& devices;
    RandomSource& random;
  };

  // What a cut came to.
  enum class CutOutcome {
    ON_PROGRAMME,   // the input was there already, the switcher took the cut, or it did not answer in time
    NOT_CONNECTED,  // no switcher is connected: nothing was asked
    REFUSED,        // the switcher did not carry out the cut (logged with its reason)
  };

  explicit AutoCutSwitcherService(Collaborators collaborators) : c_(collaborators) {}

  // Puts `input` on programme unless it is there already. A failure that repeats at each retry is logged once at
  // WARN, then counted, with one INFO line when a cut works again.
  CutOutcome cutToSwitcherInput(const std::string& input);
  // The input that would show the state: its pending selection's, else a fresh selection's. None, with a
  // warning, when no role can show it; none for a role whose input is blank.
  std::optional<std::string> getSwitcherInputFromState(const State& state);
  // Chooses the role for the state's next cut and keeps it for getSwitcherInputFromState; sends nothing.
  std::shared_ptr<AutoCutRole> previewSelectedComponent(const State& state);
  // The available role of the state whose input is on programme now.
  std::shared_ptr<AutoCutRole> getLiveComponentFromState(const State& state);
  // The shot on programme now; none without a switcher or when no role owns a programme input.
  StatePtr getStateFromSwitcherInput();
  // The shot `input` shows; none for an absent or blank input or one no role owns.
  StatePtr getStateFromSwitcherInput(const std::optional<std::string>& input);
  // An enabled, attached role of the state's kind has a usable input (for picture-in-picture: a PiP input).
  bool hasDeviceWithDefinedSwitcherInput(const State& state);
  bool isAnyLiveSpeakerDeviceDetectingAnyPerson();

 private:
  using Roles = std::vector<std::shared_ptr<AutoCutRole>>;

  Roles getComponentsFromState(const State& state) const;
  Roles filterAvailableComponents(const State& state, const Roles& candidates) const;
  std::shared_ptr<AutoCutRole> selectComponent(const State& state);
  std::shared_ptr<AutoCutRole> takePendingSelection(const State& state);
  bool matchesInput(const std::string& input, const State& state, const AutoCutRole& role) const;
  StatePtr getStateFromLiveSpeakerComponent(const SpeakerAutoCutRole& role, std::int64_t deviceId) const;
  std::int64_t getAudioDeviceIdForSpeakerComponent(const SpeakerAutoCutRole& role) const;
  std::optional<std::string> deviceInput(const AutoCutRole& role) const;

  Collaborators c_;
  std::mutex pendingMutex_;
  std::vector<std::pair<StatePtr, std::shared_ptr<AutoCutRole>>> pending_;  // by state value; under pendingMutex_
  core::Logger logger_{"tavo.autocut"};
  core::ErrorEpisode cutFailures_{logger_, "", core::ErrorEpisode::Level::WARN};
};

}  // namespace tavo::autocut
