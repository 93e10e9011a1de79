#pragma once

#include <optional>
#include <string>

namespace tavo::autocut {

// What automatic cutting learns of the switcher after each of its changes: the input on programme (none when
// unknown), the camera behind it as a name, and whether an overlay is on air. Comparing successive states shows
// programme changes that automatic cutting did not make itself.
struct AutoCutSwitcherState {
  std::optional<std::string> switcherDescriptor;
  std::string cameraName;
  bool anyOverlayActive = false;

  bool operator==(const AutoCutSwitcherState&) const = default;
};

}  // namespace tavo::autocut
