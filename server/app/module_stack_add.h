/*
 * Holds the body of the template that builds a module in place and appends it to the stack.
 */
#pragma once

#include <memory>
#include <utility>

#include "app/module.h"

namespace tavo::app {

template <typename M, typename... Args>
M& ModuleStack::add(Args&&... args) {
  auto module = std::make_unique<M>(std::forward<Args>(args)...);
  // Taken before the pointer is moved away. It refers to the heap object, so it stays valid when
  // the vector grows.
  M& added = *module;
  modules_.push_back(std::move(module));
  return added;
}

}  // namespace tavo::app
