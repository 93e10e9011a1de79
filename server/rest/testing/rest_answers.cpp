/*
 * Sends JSON requests through a test client, reduces each response to status, body and content
 * type, and builds the settings of a loopback server. The body stays raw text until parsed() hands
 * it to parseJson(), so a test can still look at an answer that is not JSON.
 */
#include "rest/testing/rest_answers.h"

namespace tavo::rest::testing {

nlohmann::ordered_json Answer::parsed() const {
  return parseJson(body);
}

nlohmann::ordered_json parseJson(std::string_view text) {
  return nlohmann::ordered_json::parse(text);
}

Answer call(http::testing::TestClient& client, http::testing::bhttp::verb method, const std::string& target,
            std::string body) {
  auto response = client.request(method, target, std::move(body), {{"Content-Type", "application/json"}});
  // The cast is needed because braces refuse to narrow the unsigned status to int.
  return {static_cast<int>(response.result_int()), response.body(),
          std::string(response[http::testing::bhttp::field::content_type])};
}

core::Configuration loopbackServerConfiguration(const std::filesystem::path& folder) {
  return core::Configuration::fromEntries({{"http.host", "127.0.0.1"},
                                           {"http.port", "0"},
                                           {"http.ssl-port", "0"},
                                           {"tavosuite.user-dir", folder.string()},
                                           {"tavosuite.mdns.enabled", "false"},
                                           {"tavosuite.preferences-dir", (folder / "prefs").string()}});
}

}  // namespace tavo::rest::testing
