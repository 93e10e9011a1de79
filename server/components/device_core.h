#pragma once

// The device core's names that every component kind is written against, named in this area's namespace.

#include "devices/component.h"
#include "devices/component_feedback.h"
#include "devices/component_id.h"
#include "devices/component_settings.h"
#include "devices/component_state.h"

namespace tavo::devices {
class ComponentFactory;
class Device;
}  // namespace tavo::devices

namespace tavo::components {

using devices::BaseKind;
using devices::Component;
using devices::ComponentFactory;
using devices::ComponentFeedback;
using devices::ComponentId;
using devices::ComponentState;
using devices::Device;
using devices::SettingsPtr;

}  // namespace tavo::components
