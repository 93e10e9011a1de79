/*
 * Turns an MJPEG camera's settings into an input, and into JSON and back. connect builds a new
 * MJPEGInput from the three values, and matches recognises such an input again by its stream URL
 * and login. Names and log texts pass the address through maskAddress, while the JSON form carries
 * the address and login unmasked.
 */
#include "input/mjpeg/mjpeg_input_descriptor.h"

#include <nlohmann/json.hpp>
#include <typeinfo>

#include "core/value_hash.h"
#include "input/mjpeg/mjpeg_input.h"

namespace tavo::input {
namespace {

std::int32_t textHash(const std::optional<std::string>& text) {
  return text ? core::hashText(*text) : 0;
}

}  // namespace

std::string maskAddress(std::string_view address) {
  auto schemeEnd = address.find("://");
  auto authorityStart = schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3;
  auto authorityEnd = address.find_first_of("/?#", authorityStart);
  if (authorityEnd == std::string_view::npos) authorityEnd = address.size();
  auto at = address.substr(authorityStart, authorityEnd - authorityStart).rfind('@');
  if (at == std::string_view::npos) return std::string(address);
  return std::string(address.substr(0, authorityStart)) + std::string(address.substr(authorityStart + at + 1));
}

std::shared_ptr<Input> MJPEGInputDescriptor::connect() const {
  return std::make_shared<MJPEGInput>(ip_, type_, credentials_);
}

bool MJPEGInputDescriptor::matches(const Input& input) const {
  // Comparing the exact dynamic type first is what makes the static_cast below valid.
  if (typeid(input) != typeid(MJPEGInput)) return false;
  const auto& mjpeg = static_cast<const MJPEGInput&>(input);
  return mjpeg.getUrl() == MJPEGInput::urlOf(ip_, type_) && mjpeg.getBasicAuthCredentials() == credentials_;
}

void MJPEGInputDescriptor::requireOpenable() const {
  MJPEGInput::requireValidAddress(ip_, type_);
}

std::string MJPEGInputDescriptor::name() const {
  return "MJPEG @" + (ip_ ? maskAddress(*ip_) : std::string("null"));
}

std::string MJPEGInputDescriptor::toString() const {
  return "MJPEGInputDescriptor[ip=" + (ip_ ? maskAddress(*ip_) : std::string("null")) +
         ", type=" + input::toString(type_) +
         ", credentials=" + (credentials_ ? credentials_->toString() : std::string("null")) + "]";
}

std::int32_t MJPEGInputDescriptor::hashCode() const {
  // Built from the same three fields as operator==, so equal descriptors have equal hashes; a
  // missing address or login counts as 0.
  auto hash = core::hashCombine(textHash(ip_), static_cast<std::int32_t>(type_));
  return core::hashCombine(hash, credentials_ ? credentials_->hashCode() : 0);
}

void to_json(nlohmann::ordered_json& json, const MJPEGInputDescriptor& descriptor) {
  json = nlohmann::ordered_json::object();
  // A missing address is written as null, not left out, and the reader below takes null as none.
  json["ip"] = descriptor.ip() ? nlohmann::ordered_json(*descriptor.ip()) : nlohmann::ordered_json();
  json["type"] = toString(descriptor.type());
  json["credentials"] =
      descriptor.credentials() ? nlohmann::ordered_json(*descriptor.credentials()) : nlohmann::ordered_json();
}

MJPEGInputDescriptor mjpegInputDescriptorFromJson(const nlohmann::ordered_json& json) {
  if (!json.is_object()) throw std::invalid_argument("An MJPEG input descriptor must be a JSON object");
  std::optional<std::string> ip;
  if (auto value = json.find("ip"); value != json.end() && !value->is_null()) {
    if (!value->is_string()) throw std::invalid_argument("The MJPEG input's \"ip\" must be a text");
    ip = value->get<std::string>();
  }
  auto type = MJPEGSourceType::RAW;
  if (auto value = json.find("type"); value != json.end() && !value->is_null()) {
    // A value that is no string, such as 5, ends in the same error as an unknown name; dump() can
    // print either.
    auto parsed = value->is_string() ? mjpegSourceTypeFromName(value->get<std::string>()) : std::nullopt;
    if (!parsed) throw std::invalid_argument("Unknown MJPEG source type " + value->dump());
    type = *parsed;
  }
  std::optional<core::UserPassCredentials> credentials;
  if (auto value = json.find("credentials"); value != json.end() && !value->is_null()) {
    credentials = core::userPassCredentialsFromJson(*value);
  }
  return MJPEGInputDescriptor(std::move(ip), type, std::move(credentials));
}

}  // namespace tavo::input
