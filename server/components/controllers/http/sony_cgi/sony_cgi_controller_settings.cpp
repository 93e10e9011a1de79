/*
 * Builds the printable form of Sony settings from a copy with the password replaced; a null
 * password stays null.
 */
#include "components/controllers/http/sony_cgi/sony_cgi_controller_settings.h"

namespace tavo::components {

std::string SonyCGIControllerSettings::maskedText() const {
  return records::toText(
      SonyCGIControllerSettings(host_, home_, user_, pass_ ? std::optional<std::string>("****") : pass_));
}

}  // namespace tavo::components
