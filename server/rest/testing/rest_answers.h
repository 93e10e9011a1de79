#pragma once

// What the tests of the REST resources share: reading an answer, and the configuration of a whole server that a
// test starts on loopback. Compiled once (rest_answers.cpp): the JSON parser and the answer's header lookup are
// much code for every test unit that reads an answer.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/configuration.h"
#include "http/test_client.h"

namespace tavo::rest::testing {

// One answer as the tests read it.
struct Answer {
  int status = 0;
  std::string body;
  std::string contentType;
  nlohmann::ordered_json parsed() const;
};

// The JSON document of `text`, its keys in their order; throws nlohmann's parse_error as parse() does. Tests parse
// through this rather than ordered_json::parse, which each unit would otherwise compile again.
nlohmann::ordered_json parseJson(std::string_view text);

// Sends a request whose body is JSON (or empty) and reads the answer.
Answer call(http::testing::TestClient& client, http::testing::bhttp::verb method, const std::string& target,
            std::string body = "");

// A server on 127.0.0.1 with kernel-chosen ports, its user data and preferences in `folder`, and no mDNS.
core::Configuration loopbackServerConfiguration(const std::filesystem::path& folder);

}  // namespace tavo::rest::testing
