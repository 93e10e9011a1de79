// The modules of presets and of what plays them: the switcher's preset endpoints, the lecture director's service
// and camera motion; see server_modules_core.cpp.

#include "app/camera_motion_module.h"
#include "app/lecture_director_module.h"
#include "app/module_stack_add.h"
#include "app/presets_module.h"
#include "app/switcher_api_module.h"

namespace tavo::app {

template PresetsModule& ModuleStack::add<PresetsModule>(CoreModule&, DatabaseModule&, LiveModule&, SwitcherModule&,
                                                        ProjectModule&, DevicesModule&, PanoramaModule&);
template SwitcherApiModule& ModuleStack::add<SwitcherApiModule>(CoreModule&, SwitcherModule&, DevicesModule&,
                                                                PresetsModule&);
template LectureDirectorModule& ModuleStack::add<LectureDirectorModule>(CoreModule&, DatabaseModule&, LiveModule&,
                                                                        ProjectModule&, PresetsModule&);
template CameraMotionModule& ModuleStack::add<CameraMotionModule>(CoreModule&, DevicesModule&, PresetsModule&);

}  // namespace tavo::app
