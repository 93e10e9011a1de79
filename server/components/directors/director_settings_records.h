#pragma once

#include "devices/shaped_settings.h"
#include "director/head_tracking_director_component_settings.h"
#include "director/horse_tracking_director_component_settings.h"

namespace tavo::components {

// The head- and horse-tracking directors' settings as component settings of their kinds.
using HeadTrackingDirectorComponentSettingsRecord =
    devices::ShapedSettings<director::HeadTrackingDirectorComponentSettings,
                            devices::ComponentId::DIRECTOR_HEAD_TRACKING>;
using HorseTrackingDirectorComponentSettingsRecord =
    devices::ShapedSettings<director::HorseTrackingDirectorComponentSettings,
                            devices::ComponentId::DIRECTOR_HORSE_TRACKING>;

}  // namespace tavo::components
