#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <typeindex>
#include <vector>

#include "input/input.h"
#include "input/input_descriptor.h"

namespace tavo::devices {

// The input registry: every component that names the same source shares one open input. Input components ask
// it for the input of their settings' descriptor; the REST discovery reads the list. It never closes an input
// and counts no users: inputs close themselves when their stream ends, and a closed one is replaced when its
// source is asked for again.
class InputManager {
 public:
  // The registered input of exactly `inputClass` that the descriptor matches if it is still open, else a newly
  // connected one, registered. Throws input::InputIOError with the descriptor's notConnectedReason() when
  // it connects nothing; an error of connect() itself passes unchanged. One request at a time.
  // `retrying`: a component retries a source that keeps failing, and the lines of this look-up go at DEBUG.
  std::shared_ptr<input::Input> getInput(const input::InputDescriptor& descriptor, std::type_index inputClass,
                                         bool retrying = false);
  template <typename InputClass>
  std::shared_ptr<InputClass> getInput(const input::InputDescriptor& descriptor, bool retrying = false) {
    return std::dynamic_pointer_cast<InputClass>(getInput(descriptor, typeid(InputClass), retrying));
  }

  // The first registered input of exactly that class that the descriptor matches, open or closed.
  std::shared_ptr<input::Input> findExistingInput(const input::InputDescriptor& descriptor,
                                                  std::type_index inputClass) const;
  // A copy of the registered inputs (open ones, and closed ones not yet replaced) in connection order.
  std::vector<std::shared_ptr<input::Input>> getInputs() const;

  // The server's stop has begun: the opens under way end their waits at once and no input opens a source any
  // more. The components open under stopToken(). Any thread; once.
  void stopOpening() { stopping_.request_stop(); }
  std::stop_token stopToken() const { return stopping_.get_token(); }

 private:
  std::shared_ptr<input::Input> findLocked(const input::InputDescriptor& descriptor, std::type_index inputClass) const;

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<input::Input>> inputs_;
  std::stop_source stopping_;
};

}  // namespace tavo::devices
