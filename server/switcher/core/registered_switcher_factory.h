#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "runtime/executor.h"
#include "switcher/switcher_factory.h"
#include "switcher/switcher_io.h"

namespace tavo::switcher {

// What every driver is built with.
struct SwitcherContext {
  runtime::ScheduledExecutor& executor;  // the application's shared scheduler
  SwitcherIo& io;                        // the drivers' I/O thread
  bool devMode = false;                  // development or test launch mode
  std::string runtimeFolder;             // tavosuite.runtime-dir, absolute and normalised
};

// The factory the composition root fills: each driver family registers its constructor under its kind
// (registerAtemSwitcher, registerSimulatorSwitcher ...), so this table never names a driver.
class RegisteredSwitcherFactory final : public SwitcherFactory {
 public:
  using Constructor = std::function<std::shared_ptr<Switcher>(const SwitcherContext&)>;

  explicit RegisteredSwitcherFactory(SwitcherContext context);

  // Replaces an earlier registration of the same kind.
  void registerDriver(SwitcherDriver driver, Constructor constructor);

  // SwitcherFactory
  std::shared_ptr<Switcher> createSwitcher(SwitcherDriver driver) override;

  const SwitcherContext& context() const { return context_; }

  // `folder` made absolute and free of "." and ".." segments.
  static std::string normalisedFolder(const std::string& folder);

 private:
  SwitcherContext context_;
  std::array<Constructor, kSwitcherDrivers.size()> constructors_;
};

}  // namespace tavo::switcher
