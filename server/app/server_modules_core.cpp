// The modules of the shared services below the devices: threads and clocks, the database, the models, the live
// streams, the PTZ cameras, the detectors and the system endpoints. server_services.cpp lists every module in
// start-up order; the modules are built in four units like this one, each reading only its modules' headers.

#include <functional>

#include "app/core_module.h"
#include "app/database_module.h"
#include "app/detection_module.h"
#include "app/detectors_module.h"
#include "app/embedding_module.h"
#include "app/live_module.h"
#include "app/module_stack_add.h"
#include "app/prediction_module.h"
#include "app/ptz_module.h"
#include "app/system_module.h"

namespace tavo::app {

template CoreModule& ModuleStack::add<CoreModule>(const core::Configuration&);
template DetectionModule& ModuleStack::add<DetectionModule>(const core::Configuration&, CoreModule&);
template PredictionModule& ModuleStack::add<PredictionModule>(const core::Configuration&, CoreModule&,
                                                              DetectionModule&);
template DatabaseModule& ModuleStack::add<DatabaseModule>(const core::Configuration&, CoreModule&);
template EmbeddingModule& ModuleStack::add<EmbeddingModule>(CoreModule&, DetectionModule&, DatabaseModule&);
template LiveModule& ModuleStack::add<LiveModule>(CoreModule&);
template PtzModule& ModuleStack::add<PtzModule>(const core::Configuration&, CoreModule&, LiveModule&);
template DetectorsModule& ModuleStack::add<DetectorsModule>(CoreModule&, LiveModule&, PredictionModule&,
                                                            EmbeddingModule&);
template SystemModule& ModuleStack::add<SystemModule>(const core::Configuration&, CoreModule&, DatabaseModule&,
                                                      std::function<void()>&&);

}  // namespace tavo::app
