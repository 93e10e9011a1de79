/*
 * Ties each director's plain settings type to its component id, which yields five distinct record
 * types that component code names through the aliases. The extern declarations below them keep
 * including units from instantiating the wrappers implicitly, so those units link to the
 * definitions in the .cpp. A new kind therefore needs its alias, its extern line and its
 * definition together.
 */
#pragma once

#include "devices/shaped_settings.h"
#include "director/auto_move_director_component_settings.h"
#include "director/cam_sync_director_component_settings.h"
#include "director/head_tracking_director_component_settings.h"
#include "director/horse_tracking_director_component_settings.h"
#include "director/lecture_director_component_settings.h"

namespace tavo::components {

// The directors' settings as component settings of their kinds.
using AutoMoveDirectorComponentSettingsRecord =
    devices::ShapedSettings<director::AutoMoveDirectorComponentSettings, devices::ComponentId::DIRECTOR_AUTO_MOVE>;
using CamSyncDirectorComponentSettingsRecord =
    devices::ShapedSettings<director::CamSyncDirectorComponentSettings, devices::ComponentId::DIRECTOR_CAM_SYNC>;
using HeadTrackingDirectorComponentSettingsRecord =
    devices::ShapedSettings<director::HeadTrackingDirectorComponentSettings,
                            devices::ComponentId::DIRECTOR_HEAD_TRACKING>;
using HorseTrackingDirectorComponentSettingsRecord =
    devices::ShapedSettings<director::HorseTrackingDirectorComponentSettings,
                            devices::ComponentId::DIRECTOR_HORSE_TRACKING>;
using LectureDirectorComponentSettingsRecord =
    devices::ShapedSettings<director::LectureDirectorComponentSettings, devices::ComponentId::DIRECTOR_LECTURE>;

}  // namespace tavo::components

// Their JSON, text and patch code is compiled once, in director_settings_records.cpp, not in every unit that
// makes or reads one.
namespace tavo::devices {
extern template class ShapedSettings<director::AutoMoveDirectorComponentSettings, ComponentId::DIRECTOR_AUTO_MOVE>;
extern template class ShapedSettings<director::CamSyncDirectorComponentSettings, ComponentId::DIRECTOR_CAM_SYNC>;
extern template class ShapedSettings<director::HeadTrackingDirectorComponentSettings,
                                     ComponentId::DIRECTOR_HEAD_TRACKING>;
extern template class ShapedSettings<director::HorseTrackingDirectorComponentSettings,
                                     ComponentId::DIRECTOR_HORSE_TRACKING>;
extern template class ShapedSettings<director::LectureDirectorComponentSettings, ComponentId::DIRECTOR_LECTURE>;
}  // namespace tavo::devices
