#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ptz/focus.h"
#include "ptz/single_streams.h"
#include "runtime/future.h"
#include "runtime/stream.h"

namespace tavo::ptz {

// A feature only some camera kinds offer beyond the PTZController contract. A camera kind derives from the
// capabilities it has; callers ask for one with PTZController::capability<T>() and get null where it is absent,
// so nothing outside the kind's folder names the kind.
class Capability {
 public:
  virtual ~Capability() = default;
};

// A camera whose connection is known only from the answers to its own requests, with no poll: each request
// tries the camera, so one shown disconnected is still asked (its next answer brings it back), and a request that
// fails throws its reason to the caller.
class ConnectionByRequestCapability : public Capability {};

// Vendor command text sent as it stands to one of the camera's command interfaces ("PTZ" or "CAM").
class RawCommandCapability : public Capability {
 public:
  // The camera's reply text.
  virtual runtime::Stream<std::string> sendRawCommand(const std::string& command, std::string_view endpoint) = 0;
};

// Absolute positions in the camera's own VISCA units, as an operator types them.
struct ViscaPositionRequest {
  // Pan and tilt go together.
  std::optional<std::int32_t> pan;
  std::optional<std::int32_t> tilt;
  std::optional<std::int32_t> zoom;
  std::int32_t panSpeed = 0;
  std::int32_t tiltSpeed = 0;
};

class ViscaPositionCapability : public Capability {
 public:
  // One built command; calling it sends it and answers when it went out. Valid while the controller lives.
  using Send = std::function<Completion()>;
  // The pan/tilt send, then the zoom send, for the caller to run one after another. Both commands are built
  // here, so a value out of the command's range throws std::invalid_argument before anything is sent.
  virtual std::vector<Send> viscaPositionSends(const ViscaPositionRequest& request) = 0;
};

// A focus that can be read and set in the shared focus forms, one operation at a time.
class FocusStateCapability : public Capability {
 public:
  // Read through the camera's focus queue; an absent focus arrives as null.
  virtual runtime::Stream<std::shared_ptr<const Focus>> getFocus() = 0;
  // Queued behind the focus operations before it; completes once the camera took it and its state shows it.
  virtual runtime::Future<void> applyFocusState(const FocusState& focus) = 0;
};

}  // namespace tavo::ptz
