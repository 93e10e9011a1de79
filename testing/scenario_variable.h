#pragma once

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace tavo::testing_support {

// The scenario a stand-in library is started with: the environment entry `variable` holds the JSON itself or
// the path of a file with it. Absent or unreadable: an empty object.
inline nlohmann::json scenarioFromEnvironment(const char* variable) {
  const char* value = std::getenv(variable);
  if (!value || !*value) return nlohmann::json::object();
  std::string text(value);
  if (text.front() != '{') {
    std::ifstream file(text);
    std::stringstream read;
    read << file.rdbuf();
    text = read.str();
  }
  try {
    return nlohmann::json::parse(text);
  } catch (const std::exception&) {
    return nlohmann::json::object();
  }
}

}  // namespace tavo::testing_support
