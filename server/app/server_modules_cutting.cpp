// The modules of automatic cutting and of what holds it (directors, start-up and recovery, the project and preset
// endpoints), with audio and discovery, which start-up needs; see server_modules_core.cpp.

#include "app/audio_module.h"
#include "app/auto_cut_service_module.h"
#include "app/core_module.h"
#include "app/database_module.h"
#include "app/directors_module.h"
#include "app/discovery_module.h"
#include "app/module_stack_add.h"
#include "app/presets_api_module.h"
#include "app/project_api_module.h"
#include "app/server_services.h"
#include "app/startup_module.h"

namespace tavo::app {

// These lines emit the add functions that the ServerServices constructor calls. The parameter
// types must be those its call deduces: add<AudioModule>(core, live, devices) gives CoreModule&,
// LiveModule& and DevicesModule&. When a module's arguments change there, its line here has to
// change as well, or the call finds no matching definition when linking.
template AudioModule& ModuleStack::add<AudioModule>(CoreModule&, LiveModule&, DevicesModule&);
template DiscoveryModule& ModuleStack::add<DiscoveryModule>(const core::Configuration&, CoreModule&, DevicesModule&,
                                                            AudioModule&);
template AutoCutServiceModule& ModuleStack::add<AutoCutServiceModule>(CoreModule&, DatabaseModule&, LiveModule&,
                                                                      SwitcherModule&, ProjectModule&, DevicesModule&,
                                                                      PresetsModule&, DetectionModule&);
template DirectorsModule& ModuleStack::add<DirectorsModule>(CoreModule&, LiveModule&, SwitcherModule&,
                                                            AutoCutServiceModule&);
template StartupModule& ModuleStack::add<StartupModule>(CoreModule&, DatabaseModule&, SwitcherModule&,
                                                        AutoCutServiceModule&, ProjectModule&, DevicesModule&,
                                                        AudioModule&);
template ProjectApiModule& ModuleStack::add<ProjectApiModule>(CoreModule&, DatabaseModule&, SwitcherModule&,
                                                              AutoCutServiceModule&, LiveModule&, ProjectModule&,
                                                              DevicesModule&);
template PresetsApiModule& ModuleStack::add<PresetsApiModule>(const core::Configuration&, CoreModule&, DatabaseModule&,
                                                              LiveModule&, ProjectModule&, DevicesModule&,
                                                              PresetsModule&, AutoCutServiceModule&);

// Here, beside the modules it calls.
void ServerServices::startup() {
  // The constructor only builds and connects the modules, so this has to be called separately once
  // it has finished. The steps run one after another on the calling thread, and one that throws
  // keeps those below it from running.
  core.analytics.onStart();
  discovery.mdnsService.start();
  db.faceIds.onStart();
  // Last, so that analytics, discovery and the face ids have had their start before the sequence
  // begins its work on the project, the devices and automatic cutting.
  startupSequence.run();
}

}  // namespace tavo::app
