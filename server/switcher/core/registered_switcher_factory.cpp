/*
 * Keeps one constructor per driver kind in an array indexed by the enum value, and builds
 * switchers from it with the shared context. Drivers must be registered before createSwitcher asks
 * for them.
 */
#include "switcher/core/registered_switcher_factory.h"

#include <filesystem>
#include <stdexcept>

namespace tavo::switcher {

RegisteredSwitcherFactory::RegisteredSwitcherFactory(SwitcherContext context) : context_(std::move(context)) {}

void RegisteredSwitcherFactory::registerDriver(SwitcherDriver driver, Constructor constructor) {
  constructors_.at(static_cast<std::size_t>(driver)) = std::move(constructor);
}

std::shared_ptr<Switcher> RegisteredSwitcherFactory::createSwitcher(SwitcherDriver driver) {
  const auto& constructor = constructors_.at(static_cast<std::size_t>(driver));
  // A slot never filled holds an empty std::function, and calling that would throw
  // std::bad_function_call without naming the driver.
  if (!constructor) {
    throw std::invalid_argument("No switcher driver registered for " + std::string(toString(driver)));
  }
  return constructor(context_);
}

std::string RegisteredSwitcherFactory::normalisedFolder(const std::string& folder) {
  // Works on the text alone, without resolving symbolic links: "/opt/app/../x" gives "/opt/x".
  auto path = std::filesystem::absolute(folder.empty() ? std::filesystem::path(".") : std::filesystem::path(folder))
                  .lexically_normal();
  auto text = path.string();
  // "/opt/app/." normalises to "/opt/app/"; the folder is written without the trailing separator.
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace tavo::switcher
