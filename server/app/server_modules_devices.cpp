// The modules of the switcher, the project, the devices and what drives them directly (inputs, calibration, device
// outputs, panorama, device control); see server_modules_core.cpp.

#include "app/calibration_module.h"
#include "app/device_control_module.h"
#include "app/device_outputs_module.h"
#include "app/devices_module.h"
#include "app/module_stack_add.h"
#include "app/panorama_module.h"
#include "app/project_module.h"
#include "app/server_services.h"
#include "app/switcher_module.h"
#include "app/video_input_module.h"

namespace tavo::app {

// The order of these lines does not decide the order of construction; the initializers in
// ServerServices do. CoreModule, DatabaseModule and LiveModule are only passed on by reference, so
// this unit does not include their headers itself, whereas the module named in the angle brackets
// is built here and needs its full definition.
template SwitcherModule& ModuleStack::add<SwitcherModule>(const core::Configuration&, CoreModule&, DatabaseModule&,
                                                          LiveModule&);
template ProjectModule& ModuleStack::add<ProjectModule>(CoreModule&, DatabaseModule&, SwitcherModule&);
template DevicesModule& ModuleStack::add<DevicesModule>(CoreModule&, LiveModule&, ProjectModule&);
template VideoInputModule& ModuleStack::add<VideoInputModule>(CoreModule&, DevicesModule&);
template CalibrationModule& ModuleStack::add<CalibrationModule>(const core::Configuration&, CoreModule&, PtzModule&,
                                                                VideoInputModule&);
template DeviceOutputsModule& ModuleStack::add<DeviceOutputsModule>(CoreModule&, LiveModule&, SwitcherModule&);
template PanoramaModule& ModuleStack::add<PanoramaModule>(const core::Configuration&, CoreModule&, ProjectModule&,
                                                          DevicesModule&);
template DeviceControlModule& ModuleStack::add<DeviceControlModule>(CoreModule&, LiveModule&, ProjectModule&,
                                                                    DevicesModule&, PanoramaModule&);

// Here, beside the devices' module.
void ServerServices::registerComponents() {
  // The ServerServices constructor calls this from its body, after the last module was added. The
  // factory belongs to the devices' module, but modules added after that one are in the stack by
  // now too, so they are reached as well.
  modules_.registerComponents(devices.componentFactory);
}

}  // namespace tavo::app
