/*
 * Lets four mixers be chosen without a working driver: each factory it registers builds a switcher
 * that holds that driver's default properties, answers with that driver's type name and throws on
 * connect.
 */
#include "switcher/placeholder/unavailable_switcher.h"

#include "switcher/switcher_errors.h"

namespace tavo::switcher {

UnavailableSwitcher::UnavailableSwitcher(runtime::ScheduledExecutor& executor, bool devMode, SwitcherDriver driver)
    : Switcher(executor, devMode, defaultProperties(driver)), driver_(driver) {}

void UnavailableSwitcher::connect() {
  throw SwitcherIoError("No driver for " + std::string(toString(driver_)) + " switchers in this build");
}

std::string_view UnavailableSwitcher::typeName() const {
  switch (driver_) {
    case SwitcherDriver::ROSS_TALK:
      return "RossTalkSwitcher";
    case SwitcherDriver::V_MIX:
      return "VMixSwitcher";
    case SwitcherDriver::ROLAND_V160:
      return "RolandV160Switcher";
    case SwitcherDriver::OBS:
      return "OBSSwitcher";
    // Reached when the constructor is given a driver other than the four registered below.
    default:
      return "UnavailableSwitcher";
  }
}

void registerUnavailableSwitchers(RegisteredSwitcherFactory& factory) {
  for (auto driver : {SwitcherDriver::ROSS_TALK, SwitcherDriver::V_MIX, SwitcherDriver::ROLAND_V160,
                      SwitcherDriver::OBS}) {
    // The driver is captured by value because the factory runs after the loop variable is gone.
    factory.registerDriver(driver, [driver](const SwitcherContext& context) {
      return std::make_shared<UnavailableSwitcher>(context.executor, context.devMode, driver);
    });
  }
}

}  // namespace tavo::switcher
