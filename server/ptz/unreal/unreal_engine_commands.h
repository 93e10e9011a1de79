#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace tavo::ptz::unreal {

// The scene's first-person character, which holds the blueprint functions, and the two parts of it whose
// properties are read.
inline constexpr std::string_view kCharacterPath =
    "/Game/UEDPIE_0_FirstPersonMap.FirstPersonMap:PersistentLevel.BP_FirstPersonCharacter_C_0";
inline constexpr std::string_view kCameraPath =
    "/Game/UEDPIE_0_FirstPersonMap.FirstPersonMap:PersistentLevel.BP_FirstPersonCharacter_C_0.FirstPersonCamera";
inline constexpr std::string_view kCapsulePath =
    "/Game/UEDPIE_0_FirstPersonMap.FirstPersonMap:PersistentLevel.BP_FirstPersonCharacter_C_0.CollisionCylinder";

// The engine's answer could not be used: not JSON, or without the value asked for.
class UnrealEngineReplyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct VelocityParams {
  float panVelocity = 0.0f;
  float tiltVelocity = 0.0f;
  bool operator==(const VelocityParams&) const = default;
  // "VelocityParams[panVelocity=0.7853982, tiltVelocity=0.0]"
  std::string toString() const;
};

struct ZoomParams {
  float speed = 0.0f;
  bool operator==(const ZoomParams&) const = default;
  std::string toString() const;
};

// A property read of one object.
struct UEGetPropertyCommand {
  std::string objectPath;
  std::string propertyName;

  static UEGetPropertyCommand fieldOfView(std::string_view objectPath);
  static UEGetPropertyCommand relativeRotation(std::string_view objectPath);
  // {"objectPath":…,"propertyName":…,"access":"READ_ACCESS"}
  std::string toJson() const;
};

// A call of one blueprint function, with its parameters if it takes any.
struct UEFunctionCommand {
  std::string objectPath;
  std::string functionName;
  std::variant<std::monostate, VelocityParams, ZoomParams> parameters;

  static UEFunctionCommand returnToHome();
  static UEFunctionCommand updateVelocities(VelocityParams parameters);
  static UEFunctionCommand updateZoomSpeed(ZoomParams parameters);
  // {"objectPath":…,"functionName":…,"access":"READ_ACCESS","generateTransaction":true[,"parameters":{…}]}, the
  // floats in their own shortest form.
  std::string toJson() const;
};

// Degrees; a value the engine did not send is absent.
struct Rotation {
  std::optional<double> pitch;
  std::optional<double> yaw;
  std::optional<double> roll;
};

struct UEGetFOVResponse {
  float fieldOfView = 0.0f;  // degrees
  // Throws UnrealEngineReplyError without a number "FieldOfView"; other keys are ignored.
  static UEGetFOVResponse fromJson(const std::string& body);
};

struct UEGetRotationResponse {
  Rotation relativeRotation;
  // Throws UnrealEngineReplyError without an object "RelativeRotation".
  static UEGetRotationResponse fromJson(const std::string& body);
};

}  // namespace tavo::ptz::unreal
