#pragma once

#include <nlohmann/json_fwd.hpp>

#include "devices/component_patch_dto.h"
#include "devices/component_settings.h"

namespace tavo::rest {

// Camera and switcher passwords inside component settings, as the REST interface treats them: an answer never
// carries one, and an update that leaves one out (null or no key) keeps the stored one, so a client can send
// back the settings it was shown. Secrets are the values of "password", "passwd", "pass" and "secret" keys in
// any letter case, at any depth, and the password of an address with a login ("http://user:pw@host/..." is
// answered as "http://user@host/...", and that form sent back keeps the stored address).

// The text with the password of every address in it taken out ("http://user:pw@host" as "http://user@host").
std::string withoutAddressPasswords(std::string text);

// The settings JSON with every secret value null.
nlohmann::ordered_json withoutSecrets(const nlohmann::ordered_json& json);

// `update` with the secrets it leaves out filled in from `stored`, key path by key path; objects that `update`
// drops or sets to null lose their secrets with them.
nlohmann::ordered_json keepStoredSecrets(nlohmann::ordered_json update, const nlohmann::ordered_json& stored);

// The same for a settings document: each kind of `update` keeps the secrets of `stored`'s record of that kind.
// Records that gain a secret are read again through `reader`.
devices::ComponentPatchDto keepStoredSecrets(const devices::ComponentPatchDto& update,
                                             const devices::ComponentPatchDto& stored,
                                             const devices::ComponentSettingsReader& reader);

}  // namespace tavo::rest
