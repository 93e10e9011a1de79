#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "geometry/framing_enums.h"
#include "core/logging.h"
#include "preferences/preferences_service.h"
#include "core/user_pass_credentials.h"
#include "http/response.h"
#include "rest/auth/basic_auth_filter.h"
#include "rest/rest_api.h"
#include "rest/system/launch_mode.h"

namespace tavo::rest {

// The general settings of the settings page: for now the score a horse detection must reach.
struct GeneralSettingsDto {
  float horseDetectionScoreThreshold = 0;

  // As floats compare in a hash table: NaN equals NaN, 0.0 differs from -0.0.
  bool operator==(const GeneralSettingsDto& other) const;
  std::int32_t hashCode() const;
  // "GeneralSettingsDto[horseDetectionScoreThreshold=0.7]".
  std::string toString() const;
  // {"horseDetectionScoreThreshold": number}; anything else is refused with std::invalid_argument.
  static GeneralSettingsDto fromJson(const nlohmann::json& json);
};

// The REST resource under /config behind the settings page: the API's credentials, the per-user flags, the
// target head height of each shot size, the general settings, and a test error for development. Everything but
// the credentials lives in the per-user preferences; the resource holds no state and pushes no notification.
class ConfigurationResource {
 public:
  ConfigurationResource(preferences::PreferencesService& preferences, LaunchMode mode, BasicAuthFilter& authFilter);

  ConfigurationResource(const ConfigurationResource&) = delete;
  ConfigurationResource& operator=(const ConfigurationResource&) = delete;

  // The routes refer to the resource, which must outlive the server's use of them.
  void registerRoutes(RestApi& api);

  bool getCredentialsRequired() const;
  // None deletes the credentials, which turns authentication off.
  void updateCredentials(const std::optional<core::UserPassCredentials>& credentials);
  // The names of the flags that are on, in declaration order.
  std::vector<std::string> getFlags() const;
  void setFlag(preferences::Flag flag, bool value);
  std::map<geometry::ShotSize, float> getConfiguredShotSizes() const;
  // An absent size is a server error, after the log line.
  void setConfiguredShotSize(const std::optional<geometry::ShotSize>& size, double diagonal);
  void resetConfiguredShotSizes();
  GeneralSettingsDto getGeneralSettings() const;
  void setGeneralSettings(const GeneralSettingsDto& settings);
  // 200 with a note outside development; in development a server error, as unexpected failures are reported.
  http::Response throwTestError() const;

 private:
  preferences::PreferencesService& preferences_;
  const LaunchMode mode_;
  BasicAuthFilter& authFilter_;
  core::Logger logger_{"tavo.rest.config"};
};

}  // namespace tavo::rest
