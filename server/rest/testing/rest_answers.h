#pragma once

// What the tests of the REST resources share: reading an answer, and the configuration of a whole server that a
// test starts on loopback.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "core/configuration.h"
#include "http/test_client.h"

namespace tavo::rest::testing {

// One answer as the tests read it.
struct Answer {
  int status = 0;
  std::string body;
  std::string contentType;
  nlohmann::ordered_json parsed() const { return nlohmann::ordered_json::parse(body); }
};

// Sends a request whose body is JSON (or empty) and reads the answer.
inline Answer call(http::testing::TestClient& client, http::testing::bhttp::verb method, const std::string& target,
                   std::string body = "") {
  auto response = client.request(method, target, std::move(body), {{"Content-Type", "application/json"}});
  return {static_cast<int>(response.result_int()), response.body(),
          std::string(response[http::testing::bhttp::field::content_type])};
}

// A server on 127.0.0.1 with kernel-chosen ports, its user data and preferences in `folder`, and no mDNS.
inline core::Configuration loopbackServerConfiguration(const std::filesystem::path& folder) {
  return core::Configuration::fromEntries({{"http.host", "127.0.0.1"},
                                           {"http.port", "0"},
                                           {"http.ssl-port", "0"},
                                           {"tavosuite.user-dir", folder.string()},
                                           {"tavosuite.mdns.enabled", "false"},
                                           {"tavosuite.preferences-dir", (folder / "prefs").string()}});
}

}  // namespace tavo::rest::testing
