/*
 * Serves the settings routes under /config. registerRoutes ties each path to a lambda that parses
 * the request, passes typed values to a member function and turns the result into an answer.
 * Credentials go to the authentication filter and the other settings to the preferences service,
 * so nothing is cached here. The number settings are range-checked before they are saved, and a
 * refused value leaves the stored one as it was.
 */
#include "rest/config/configuration_resource.h"

#include <stdexcept>

#include "core/java_text.h"
#include "core/value_hash.h"
#include "db/json_text.h"
#include "rest/errors.h"
#include "rest/parameters.h"

namespace tavo::rest {
namespace {

// Matches the exact name, including case, and gives nullopt for an unknown one. The names are the
// same as the keys sent by GET /config/shotsize, so a client can send back what it read.
std::optional<geometry::ShotSize> shotSizeNamed(std::string_view name) {
  for (auto size : geometry::kShotSizes) {
    if (geometry::toString(size) == name) return size;
  }
  return std::nullopt;
}

// An empty body, one of whitespace only and the JSON value null all count as no body. Blank text
// is caught before parsing because it is not valid JSON. For POST /config/credentials, each of
// these deletes the credentials.
std::optional<nlohmann::json> optionalBody(const http::Request& request) {
  if (request.body.find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
  auto json = jsonBody(request);
  if (json.is_null()) return std::nullopt;
  return json;
}

http::Response jsonText(const records::Json& json) {
  return textResult(db::writeJsonText(json, db::InvalidText::kReplace), "application/json");
}

}  // namespace

bool GeneralSettingsDto::operator==(const GeneralSettingsDto& other) const {
  return core::canonicalBits(horseDetectionScoreThreshold) == core::canonicalBits(other.horseDetectionScoreThreshold);
}

// Built from the same canonical bits that operator== compares, so equal settings have equal
// hashes. Change the two together.
std::int32_t GeneralSettingsDto::hashCode() const {
  return static_cast<std::int32_t>(core::canonicalBits(horseDetectionScoreThreshold));
}

std::string GeneralSettingsDto::toString() const {
  return core::RecordText("GeneralSettingsDto").add("horseDetectionScoreThreshold", horseDetectionScoreThreshold).str();
}

GeneralSettingsDto GeneralSettingsDto::fromJson(const nlohmann::json& json) {
  // A missing number is refused rather than read as 0, which would let every horse detection through.
  auto found = json.is_object() ? json.find("horseDetectionScoreThreshold") : json.end();
  // The order of the tests matters: found may be dereferenced only once it is known not to be the
  // end. A number sent as text, such as "0.7", is refused as well.
  if (!json.is_object() || found == json.end() || !found->is_number()) {
    throw std::invalid_argument("The general settings need the number horseDetectionScoreThreshold");
  }
  // A score lies between 0 and 1: a threshold outside lets every detection through or none.
  const double threshold = found->get<double>();
  // Both limits are allowed. The check is made on the double, before narrowing: 1.00000001 is
  // refused here, although as a float it would round to exactly 1.
  if (!(threshold >= 0 && threshold <= 1)) {
    throw std::invalid_argument("horseDetectionScoreThreshold must lie between 0 and 1, got " + found->dump());
  }
  return {static_cast<float>(threshold)};
}

ConfigurationResource::ConfigurationResource(preferences::PreferencesService& preferences, LaunchMode mode,
                                             BasicAuthFilter& authFilter)
    : preferences_(preferences), mode_(mode), authFilter_(authFilter) {}

void ConfigurationResource::registerRoutes(RestApi& api) {
  api.get("/config/credentials", [this](const http::Request&) { return jsonResult(getCredentialsRequired()); });
  api.post("/config/credentials", [this](const http::Request& request) {
    std::optional<core::UserPassCredentials> credentials;
    if (auto body = optionalBody(request)) credentials = core::userPassCredentialsFromJson(*body);
    updateCredentials(credentials);
    return noContent();
  });
  api.get("/config/flags", [this](const http::Request&) { return jsonResult(getFlags()); });
  api.post("/config/flags/{flag}/{value}", [this](const http::Request& request) {
    auto flag = pathEnum<preferences::Flag>(request, "flag", preferences::flagFromName);
    setFlag(flag, pathBool(request, "value"));
    return noContent();
  });
  api.get("/config/shotsize", [this](const http::Request&) {
    records::Json heights = records::Json::object();
    for (auto [size, height] : getConfiguredShotSizes()) {
      // Widening the float 0.7 directly would send 0.699999988079071; the shortest double that
      // stands for the same float is sent as 0.7.
      heights[geometry::toString(size)] = core::floatAsShortestDouble(height);
    }
    return jsonText(heights);
  });
  api.post("/config/shotsize", [this](const http::Request& request) {
    auto size = queryEnum<geometry::ShotSize>(request, "size", shotSizeNamed);
    setConfiguredShotSize(size, queryDouble(request, "diagonal"));
    return noContent();
  });
  api.del("/config/shotsize", [this](const http::Request&) {
    resetConfiguredShotSizes();
    return noContent();
  });
  api.get("/config/general-settings", [this](const http::Request&) {
    return jsonText({{"horseDetectionScoreThreshold",
                      core::floatAsShortestDouble(getGeneralSettings().horseDetectionScoreThreshold)}});
  });
  api.post("/config/general-settings", [this](const http::Request& request) {
    setGeneralSettings(GeneralSettingsDto::fromJson(jsonBody(request)));
    return noContent();
  });
  api.post("/config/throwTestError", [this](const http::Request&) { return throwTestError(); });
}

bool ConfigurationResource::getCredentialsRequired() const {
  return authFilter_.hasCredentials();
}

void ConfigurationResource::updateCredentials(const std::optional<core::UserPassCredentials>& credentials) {
  if (!credentials) {
    logger_.info("Deleting user credentials");
    authFilter_.deleteCredentials();
    return;
  }
  // Only the user name goes into the log, not the password.
  logger_.info("Updating user credentials (user=%s)", core::textOf(credentials->username()));
  authFilter_.updateCredentials(*credentials);
}

// Flags that are off are left out, so a client has to read a missing name as off.
std::vector<std::string> ConfigurationResource::getFlags() const {
  std::vector<std::string> names;
  for (auto flag : preferences::kAllFlags) {
    if (preferences_.recallFlag(flag)) names.emplace_back(preferences::toString(flag));
  }
  return names;
}

void ConfigurationResource::setFlag(preferences::Flag flag, bool value) {
  preferences_.saveFlag(flag, value);
}

std::map<geometry::ShotSize, float> ConfigurationResource::getConfiguredShotSizes() const {
  return preferences_.recallTargetHeadHeights();
}

void ConfigurationResource::setConfiguredShotSize(const std::optional<geometry::ShotSize>& size, double diagonal) {
  // Logged before the checks, so refused values appear in the log too; that is why an absent size
  // has to be printable here.
  logger_.info("Setting shot size target %s to %s", size ? geometry::toString(*size) : "null",
               core::formatFloat(static_cast<float>(diagonal)));
  // Has to come before the save, which dereferences size. The range check after it is written as a
  // negation so that NaN, for which every comparison is false, is refused as well.
  if (!size) throw BadRequestError("Query parameter size is required");
  // A target head height is a share of the picture's height; none, or more than the picture, frames nothing.
  if (!(diagonal > 0 && diagonal <= 1)) {
    throw BadRequestError("Query parameter diagonal must be greater than 0 and at most 1, got " +
                          core::formatDouble(diagonal));
  }
  preferences_.saveShotSize(*size, static_cast<float>(diagonal));
}

void ConfigurationResource::resetConfiguredShotSizes() {
  logger_.info("Resetting shot size targets to default values");
  preferences_.resetShotSizes();
}

GeneralSettingsDto ConfigurationResource::getGeneralSettings() const {
  return {preferences_.recallHorseDetectionScoreThreshold()};
}

// Does not check the range itself: fromJson does that for requests, and a caller that builds the
// settings directly must keep the threshold between 0 and 1.
void ConfigurationResource::setGeneralSettings(const GeneralSettingsDto& settings) {
  logger_.info("Updating general settings: horseDetectionScoreThreshold=%s",
               core::formatFloat(settings.horseDetectionScoreThreshold));
  preferences_.saveHorseDetectionScoreThreshold(settings.horseDetectionScoreThreshold);
}

http::Response ConfigurationResource::throwTestError() const {
  if (mode_ != LaunchMode::DEVELOPMENT) return textResult("Only available in development mode");
  // Deliberately not a BadRequestError, which would be answered with 400 like a faulty request.
  throw std::logic_error("This is a test error");
}

}  // namespace tavo::rest
