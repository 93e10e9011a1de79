#pragma once

#include <memory>
#include <vector>

namespace tavo::devices {
class ComponentFactory;
}
namespace tavo::rest {
class RestApi;
}

namespace tavo::app {

// One area's share of the composition root: the long-lived services that area brings, built from the modules
// below it and passed to it by reference. ServerServices builds the modules in start-up order, lets each hang
// its component kinds and REST resources on the shared factory and API, and closes them in reverse.
class Module {
 public:
  virtual ~Module() = default;

  // The component kinds this area's drivers build, registered before the devices are reloaded.
  virtual void registerComponents(devices::ComponentFactory& factory) {}
  // The area's REST resources, created here and owned by the module; called once the start-up event has run
  // and before the ports open.
  virtual void registerRoutes(rest::RestApi& api) {}
  // The orderly stop: stops this area's workers and lets go of its resources while every module below still
  // runs. Called once, before destruction.
  virtual void close() {}
};

// The modules in start-up order. add() builds one after the others; close() and destruction go in reverse, so
// each module's collaborators outlive it.
class ModuleStack {
 public:
  ModuleStack() = default;
  ~ModuleStack();

  ModuleStack(const ModuleStack&) = delete;
  ModuleStack& operator=(const ModuleStack&) = delete;

  // Defined in app/module_stack_add.h and instantiated for each module in one of the server_modules_*.cpp units,
  // so the unit that lists the modules in order does not read every module's header.
  template <typename M, typename... Args>
  M& add(Args&&... args);

  void registerComponents(devices::ComponentFactory& factory);
  void registerRoutes(rest::RestApi& api);
  // Once; later calls do nothing.
  void close();

 private:
  std::vector<std::unique_ptr<Module>> modules_;
  bool closed_ = false;
};

}  // namespace tavo::app
