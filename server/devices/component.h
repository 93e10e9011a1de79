#pragma once

#include "devices/component_feedback.h"
#include "devices/component_id.h"

namespace tavo::devices {

// One capability of a device: an input, a tracker, a director, a camera controller and so on. Devices install,
// configure and notify components through this contract; the REST layer reads their feedback. Components report
// trouble through their feedback, not by throwing.
class Component {
 public:
  virtual ~Component() = default;

  // The current state and message; never empty.
  virtual ComponentFeedback getFeedback() const = 0;
  virtual ComponentId getId() const = 0;
  virtual bool isEnabled() const = 0;
  // Another component of the same device was uninstalled.
  virtual void onComponentRemoved(Component& removed) = 0;
  // A component of the same device was installed or announced a new feedback (this one included).
  virtual void onComponentUpdated(Component& updated) = 0;
  // Removed from the device, or the device closes: release threads, streams and connections.
  virtual void onUninstall() = 0;
  // Replace the settings by the kind's defaults.
  virtual void resetSettings() = 0;
  virtual void setEnabled(bool enabled) = 0;
  // Turns the component on as an earlier run left it. Throws what setEnabled(true) throws; a component that
  // stays on through a fault of its source (showing it in the feedback) keeps what the user asked for, and one
  // whose source may hold it (a camera) opens it in the background, so the start goes on.
  virtual void restoreEnabled() { setEnabled(true); }
};

}  // namespace tavo::devices
