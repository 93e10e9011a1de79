/*
 * Holds the one compiled copy of the settings wrapper for each of the five director kinds.
 */
#include "components/directors/director_settings_records.h"

namespace tavo::devices {

// Type and id must match an extern line in the header; otherwise that declaration stays without a
// definition.
template class ShapedSettings<director::AutoMoveDirectorComponentSettings, ComponentId::DIRECTOR_AUTO_MOVE>;
template class ShapedSettings<director::CamSyncDirectorComponentSettings, ComponentId::DIRECTOR_CAM_SYNC>;
template class ShapedSettings<director::HeadTrackingDirectorComponentSettings, ComponentId::DIRECTOR_HEAD_TRACKING>;
template class ShapedSettings<director::HorseTrackingDirectorComponentSettings, ComponentId::DIRECTOR_HORSE_TRACKING>;
template class ShapedSettings<director::LectureDirectorComponentSettings, ComponentId::DIRECTOR_LECTURE>;

}  // namespace tavo::devices
