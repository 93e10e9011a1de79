#pragma once

#include <memory>

#include "components/controllers/base_controller_component.h"
#include "core/stopwatch.h"
#include "ptz/stateful_ptz_controller.h"
#include "runtime/executor.h"

namespace tavo::components {

// What the HTTP camera components are built with.
struct HttpControllerServices {
  runtime::Executor& worker;              // enabling
  runtime::ScheduledExecutor& scheduler;  // the controllers' polling and waits
  core::Stopwatch& stopwatch;
};

// The life cycle of a camera driven over HTTP: every settings change of an enabled component rebuilds its
// controller. The host is handed over as the settings hold it.
class HttpControllerComponent : public BaseControllerComponent {
 public:
  explicit HttpControllerComponent(HttpControllerServices services)
      : BaseControllerComponent(services.worker), services_(services) {}

 protected:
  // The set-up of a family's controller, which the component built itself.
  template <class Controller>
  static ptz::Completion setUpAs(const std::shared_ptr<ptz::StatefulPTZController>& controller) {
    return std::static_pointer_cast<Controller>(controller)->setup();
  }

  HttpControllerServices services_;
};

}  // namespace tavo::components
