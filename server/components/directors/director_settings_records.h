#pragma once

#include "devices/shaped_settings.h"
#include "director/head_tracking_director_component_settings.h"
#include "director/horse_tracking_director_component_settings.h"

namespace tavo::devices {

// The head- and horse-tracking directors' settings as component settings of their kinds.
using HeadTrackingDirectorComponentSettingsRecord =
    ShapedSettings<HeadTrackingDirectorComponentSettings, ComponentId::DIRECTOR_HEAD_TRACKING>;
using HorseTrackingDirectorComponentSettingsRecord =
    ShapedSettings<HorseTrackingDirectorComponentSettings, ComponentId::DIRECTOR_HORSE_TRACKING>;

}  // namespace tavo::devices
