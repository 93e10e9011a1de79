#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavo::switcher {

// What is on programme after a change of the switcher: the input (none when unknown), the camera behind it as a
// name, and whether an overlay is on air. Comparing successive states shows programme changes that nobody
// announced, such as a cut made on the mixer's own panel.
struct ProgrammeState {
  std::optional<std::string> switcherDescriptor;
  std::string cameraName;
  bool anyOverlayActive = false;

  bool operator==(const ProgrammeState&) const = default;
};

// One programme state with the switcher it was read from. Each switcher the service makes gets the next number,
// so a follower can tell a new switcher's first state from a change on the one it already follows.
struct ProgrammeUpdate {
  std::uint64_t switcher = 0;
  ProgrammeState state;

  bool operator==(const ProgrammeUpdate&) const = default;
};

}  // namespace tavo::switcher
