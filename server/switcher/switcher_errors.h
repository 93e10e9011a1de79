#pragma once

#include <stdexcept>
#include <string>

namespace tavo::switcher {

// Talking to the mixer failed: its program, socket or peer. Callers show it as a failed connection.
class SwitcherIoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The mixer did not answer in time; a caller may try again later.
class SwitcherTimeoutError : public SwitcherIoError {
 public:
  using SwitcherIoError::SwitcherIoError;
};

// The mixer's address does not resolve: the user has to correct it.
class UnknownHostError : public SwitcherIoError {
 public:
  using SwitcherIoError::SwitcherIoError;
};

// A command reached a driver that is not connected.
class NotConnectedError : public std::logic_error {
 public:
  NotConnectedError() : std::logic_error("Not connected") {}
  using std::logic_error::logic_error;
};

// The mixer has no such command, connected or not: the caller stops asking (the REST answer is 400).
class UnsupportedCommandError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
  // "Switcher does not support recording"
  static UnsupportedCommandError of(const std::string& command) {
    return UnsupportedCommandError("Switcher does not support " + command);
  }
};

// Another driver was asked for while the current one is connected: the operator disconnects it first.
class SwitcherConnectedError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

}  // namespace tavo::switcher
