#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "core/user_pass_credentials.h"
#include "input/input_descriptor.h"
#include "input/mjpeg/mjpeg_source_type.h"

namespace tavo::input {

// Names an MJPEG camera by address, kind and optional login; held by the MJPEG input component's settings.
// JSON: {"ip": ..., "type": "PANASONIC", "credentials": {"username": ..., "password": ...} or null}. The text
// form masks the password and any login written into the address.
class MJPEGInputDescriptor final : public VideoInputDescriptor {
 public:
  MJPEGInputDescriptor(std::optional<std::string> ip, MJPEGSourceType type,
                       std::optional<core::UserPassCredentials> credentials)
      : ip_(std::move(ip)), type_(type), credentials_(std::move(credentials)) {}

  const std::optional<std::string>& ip() const { return ip_; }
  MJPEGSourceType type() const { return type_; }
  const std::optional<core::UserPassCredentials>& credentials() const { return credentials_; }

  // InputDescriptor
  std::shared_ptr<Input> connect() const override;
  // An MJPEGInput (exactly) that reads the same stream URL with the same credentials: two kinds read two paths.
  bool matches(const Input& input) const override;
  // std::invalid_argument "Not a valid camera URL: <address>" for an address no stream can be opened from.
  void requireOpenable() const override;
  // "MJPEG @192.168.1.20".
  std::string name() const override;
  // "MJPEGInputDescriptor[ip=..., type=SONY, credentials=UserPassCredentials[username=admin, password=****]]".
  std::string toString() const override;

  std::int32_t hashCode() const;
  friend bool operator==(const MJPEGInputDescriptor& a, const MJPEGInputDescriptor& b) {
    return a.ip_ == b.ip_ && a.type_ == b.type_ && a.credentials_ == b.credentials_;
  }

 private:
  std::optional<std::string> ip_;
  MJPEGSourceType type_;
  std::optional<core::UserPassCredentials> credentials_;
};

void to_json(nlohmann::ordered_json& json, const MJPEGInputDescriptor& descriptor);
// An object; missing or null "ip" and "credentials" are none, a missing or null "type" is RAW. Throws
// std::invalid_argument for values of the wrong kind and unknown type names.
MJPEGInputDescriptor mjpegInputDescriptorFromJson(const nlohmann::ordered_json& json);

// The address with any "user:password@" login taken out, for texts that reach logs and users.
std::string maskAddress(std::string_view address);

}  // namespace tavo::input
