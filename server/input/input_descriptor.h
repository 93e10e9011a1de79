#pragma once

#include <memory>
#include <string>
#include <vector>

#include "input/input.h"

namespace tavo::input {

// The serialisable description of a source, held in an input component's settings. The input registry
// connects inputs from it and recognises, through matches(), an open input of the same source, so that
// components naming one source share one input. Immutable values.
class InputDescriptor {
 public:
  virtual ~InputDescriptor() = default;

  // A new input of this source, not yet started; none when nothing can be connected.
  virtual std::shared_ptr<Input> connect() const = 0;
  // Whether the open input was connected from an equal description (each kind compares its identity fields).
  virtual bool matches(const Input& input) const = 0;
  // The name shown to the user.
  virtual std::string name() const = 0;
  // Record-style text for log lines and errors; never shows a password.
  virtual std::string toString() const = 0;
  // Throws std::invalid_argument, saying why, when no source can ever be opened from this description (an MJPEG
  // address that is no camera URL). Checked on the caller's thread before an open goes to the background, so the
  // caller of an enable hears of it.
  virtual void requireOpenable() const {}
  // Why connect() gave nothing, for the user: "Could not connect to source <text form>" unless the kind can say more.
  virtual std::string notConnectedReason() const { return "Could not connect to source " + toString(); }

  bool matchesAny(const std::vector<std::shared_ptr<Input>>& inputs) const {
    for (const auto& input : inputs) {
      if (input && matches(*input)) return true;
    }
    return false;
  }
};

// A descriptor whose connect() yields a FrameSource.
class VideoInputDescriptor : public InputDescriptor {};

}  // namespace tavo::input
