/*
 * Probes the camera indexes in turn and turns each camera that opens into a discovery entry. For
 * each index the open inputs are asked first; an index without a live webcam input gets its own
 * capture, which is opened, read once, described and released before the next index is tried. The
 * entry is built from the still open capture, and a missing preview or backend name leaves that
 * field empty instead of dropping the camera. An exception that gets past those two cases ends the
 * whole run, after the current capture has been released.
 */
#include "input/webcam/webcam_discoverer.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>
#include <stdexcept>
#include <typeinfo>

#include "core/base64.h"
#include "core/java_text.h"
#include "core/logging.h"
#include "input/input_logger.h"
#include "input/webcam/webcam_input.h"

namespace tavo::input {

namespace {

// A property as a 32-bit integer: fraction cut off, NaN as 0, saturating at the limits.
int propertyAsInt(double value) {
  // NaN has to be caught first: it compares false with both limits and would reach the cast, where
  // converting it to int is undefined.
  if (std::isnan(value)) return 0;
  // Out-of-range doubles are clamped because casting them is undefined too. Values in between lose
  // their fraction, so 29.97 becomes 29.
  if (value >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (value <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

// Returns the first open webcam input on this index, or null. The pointer is borrowed from the
// list and stays valid only while the list's owners keep that input alive.
const WebcamInput* webcamOn(const std::vector<std::shared_ptr<Input>>& inputs, int index) {
  for (const auto& input : inputs) {
    // The null test must come first, since the other two dereference the input. The exact type
    // match is what makes the static_cast below valid.
    if (!input || input->isClosed() || typeid(*input) != typeid(WebcamInput)) continue;
    const auto& webcam = static_cast<const WebcamInput&>(*input);
    if (webcam.getPort() == index) return &webcam;
  }
  return nullptr;
}

}  // namespace

std::string WebcamDiscoveryDto::toString() const {
  return core::RecordText("WebcamDiscoveryDto")
      .add("descriptor", descriptor.toString())
      .add("previewImage", previewImage)
      .add("backendName", backendName)
      .str();
}

void to_json(nlohmann::ordered_json& json, const WebcamDiscoveryDto& dto) {
  // A default-constructed JSON value is null, so an absent text keeps its key with null instead of
  // disappearing.
  auto text = [](const std::optional<std::string>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json();
  };
  json = nlohmann::ordered_json::object();
  json["descriptor"] = dto.descriptor;
  json["previewImage"] = text(dto.previewImage);
  json["backendName"] = text(dto.backendName);
}

WebcamDiscoverer::WebcamDiscoverer(std::shared_ptr<CameraBackend> backend) : backend_(std::move(backend)) {
  if (!backend_) throw std::invalid_argument("Webcam discovery needs a camera backend");
}

std::vector<WebcamDiscoveryDto> WebcamDiscoverer::discoverWithPreviews(
    const std::vector<std::shared_ptr<Input>>& openInputs) {
  inputLogger().info("Discovering webcams with previews");
  std::vector<WebcamDiscoveryDto> found;
  cv::Mat frame;  // one image for every index
  const std::vector<int> params{cv::CAP_PROP_FRAME_WIDTH, kProbeWidth, cv::CAP_PROP_FRAME_HEIGHT, kProbeHeight,
                                cv::CAP_PROP_FPS,         kProbeFps};
  for (int index = 0; index < kIndexCount; ++index) {
    // The entry repeats the size and rate the input was asked for, and it has no preview because
    // no frame is read here.
    if (const auto* webcam = webcamOn(openInputs, index)) {
      found.push_back({WebcamInputDescriptor(webcam->getPort(), webcam->getFrameWidth(), webcam->getFrameHeight(),
                                             webcam->getFps()),
                       std::nullopt, webcam->getBackendName()});
      continue;
    }
    inputLogger().info("OPENING PORT%d", index);
    auto capture = backend_->createCapture();
    try {
      if (capture->open(index, cv::CAP_ANY, params) && capture->isOpened()) {
        bool frameRead = capture->read(frame);
        // The entry is finished before the release because its properties and backend name come
        // from the open capture, and before the next index because the following read writes into
        // the same frame.
        found.push_back(collectDiscoveryDto(*capture, frameRead, frame, index));
      }
    } catch (...) {
      capture->release();
      throw;
    }
    // Reached after a failed open as well, so the number of releases equals the number of captures
    // created.
    capture->release();
  }
  frame.release();
  return found;
}

WebcamDiscoveryDto WebcamDiscoverer::collectDiscoveryDto(CameraCapture& capture, bool frameRead, const cv::Mat& frame,
                                                         int index) {
  int width = propertyAsInt(capture.get(cv::CAP_PROP_FRAME_WIDTH));
  int height = propertyAsInt(capture.get(cv::CAP_PROP_FRAME_HEIGHT));
  int fps = propertyAsInt(capture.get(cv::CAP_PROP_FPS));
  std::optional<std::string> preview = frameRead ? encodeFrameAsBase64(frame) : std::nullopt;
  std::optional<std::string> backendName;
  // A backend that cannot tell its name costs the entry just that name; the camera is still
  // listed.
  try {
    backendName = capture.getBackendName();
  } catch (const std::exception& e) {
    inputLogger().error("Failed to get backend name: %s", e.what());
  }
  return {WebcamInputDescriptor(index, width, height, fps), std::move(preview), std::move(backendName)};
}

std::optional<std::string> WebcamDiscoverer::encodeFrameAsBase64(const cv::Mat& frame) {
  if (frame.empty()) return std::nullopt;
  try {
    std::vector<std::uint8_t> jpeg;
    // A refusal is turned into an exception so that it takes the same path as one thrown by
    // OpenCV: logged, then no preview.
    if (!cv::imencode(".jpg", frame, jpeg)) throw std::runtime_error("the JPEG encoder refused the frame");
    return "data:image/jpeg;base64," + core::encodeBase64(jpeg);
  } catch (const std::exception& e) {
    inputLogger().error("Failed to encode frame as base64: %s", e.what());
    return std::nullopt;
  }
}

}  // namespace tavo::input
