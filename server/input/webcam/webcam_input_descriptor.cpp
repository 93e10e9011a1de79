/*
 * Carries a camera's index, size and rate as a plain value between JSON, discovery and the input
 * that captures from it. Equality, hash, text and JSON use those four numbers and leave the
 * backend out, so a descriptor that was read back from its JSON equals the one written.
 */
#include "input/webcam/webcam_input_descriptor.h"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <typeinfo>

#include "core/java_text.h"
#include "core/value_hash.h"
#include "input/json_members.h"
#include "input/webcam/opencv_camera_backend.h"
#include "input/webcam/webcam_input.h"

namespace tavo::input {

WebcamInputDescriptor::WebcamInputDescriptor(int port, int frameWidth, int frameHeight, int fps,
                                             std::shared_ptr<CameraBackend> backend)
    : port_(port), frameWidth_(frameWidth), frameHeight_(frameHeight), fps_(fps), backend_(std::move(backend)) {}

// Makes a new input on each call without touching the camera, which is opened when that input's
// stream is built.
std::shared_ptr<Input> WebcamInputDescriptor::connect() const {
  auto backend = backend_ ? backend_ : std::make_shared<OpenCvCameraBackend>();
  return std::make_shared<WebcamInput>(port_, frameWidth_, frameHeight_, fps_, std::move(backend));
}

// A descriptor for port 2 at 640 x 360 therefore matches an input on port 2 at 1920 x 1080,
// although their sizes differ. The exact type test also makes the cast valid.
bool WebcamInputDescriptor::matches(const Input& input) const {
  if (typeid(input) != typeid(WebcamInput)) return false;
  return static_cast<const WebcamInput&>(input).getPort() == port_;
}

std::string WebcamInputDescriptor::name() const {
  return "Webcam @" + std::to_string(port_);
}

std::string WebcamInputDescriptor::toString() const {
  return core::RecordText("WebcamInputDescriptor")
      .add("port", port_)
      .add("frameWidth", frameWidth_)
      .add("frameHeight", frameHeight_)
      .add("fps", fps_)
      .str();
}

// Combines the same four fields that equality compares, so equal descriptors have equal hashes; a
// field added to one must be added to the other.
std::int32_t WebcamInputDescriptor::hashCode() const {
  std::int32_t hash = port_;
  hash = core::hashCombine(hash, frameWidth_);
  hash = core::hashCombine(hash, frameHeight_);
  return core::hashCombine(hash, fps_);
}

void to_json(nlohmann::ordered_json& json, const WebcamInputDescriptor& descriptor) {
  json = nlohmann::ordered_json{{"port", descriptor.port()},
                                {"frameWidth", descriptor.frameWidth()},
                                {"frameHeight", descriptor.frameHeight()},
                                {"fps", descriptor.fps()}};
}

WebcamInputDescriptor webcamInputDescriptorFromJson(const nlohmann::ordered_json& json,
                                                    std::shared_ptr<CameraBackend> backend) {
  // Arrays, text and null are turned away here, before a member is looked up.
  if (!json.is_object()) throw std::invalid_argument("A webcam input descriptor must be a JSON object");
  auto member = [&json](const char* key) { return readIntMember(json, key, "The webcam input's"); };
  return WebcamInputDescriptor(member("port"), member("frameWidth"), member("frameHeight"), member("fps"),
                               std::move(backend));
}

}  // namespace tavo::input
