/*
 * Passes each life-cycle step on to the modules, forwards for registration and backwards for
 * closing and destruction.
 */
#include "app/module.h"

#include <ranges>

namespace tavo::app {

// The standard does not fix the order in which a vector destroys its elements, so they are popped
// from the back one at a time.
ModuleStack::~ModuleStack() {
  while (!modules_.empty()) modules_.pop_back();
}

void ModuleStack::registerComponents(devices::ComponentFactory& factory) {
  for (auto& module : modules_) module->registerComponents(factory);
}

void ModuleStack::registerRoutes(rest::RestApi& api) {
  for (auto& module : modules_) module->registerRoutes(api);
}

void ModuleStack::close() {
  if (closed_) return;
  // Set before the loop, so a call that comes back in while a module is closing returns at once.
  closed_ = true;
  for (auto& module : std::views::reverse(modules_)) module->close();
}

}  // namespace tavo::app
