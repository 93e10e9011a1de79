/*
 * Keeps one recording in step with its device: every change of the followed components, the
 * settings or the enabled flag ends in update(), which compares the wanted state with recorder_
 * and followedInput_ and creates, redirects or replaces the recording. The mutex guards these two
 * fields; other components are questioned before it is taken, and onStateChanged() is called after
 * it is released, because getFeedback() takes it too. Recordings that are given up are moved into
 * locals declared outside the lock, so they are destroyed after it is released.
 */
#include "components/recorder/recorder_component.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>

#include "components/device_core.h"
#include "tracking/tracker.h"

namespace tavo::components {

namespace {}  // namespace

RecorderComponent::RecorderComponent(Services services) : services_(services) {}

RecorderComponent::~RecorderComponent() {
  std::unique_ptr<recording::DeviceRecorder> recorder;
  {
    std::lock_guard lock(mutex_);
    recorder = std::move(recorder_);
  }
}

std::shared_ptr<const RecorderComponentSettingsRecord> RecorderComponent::defaults() {
  // Built once on first use and shared by all callers; the initialisation of a local static is
  // thread-safe.
  static const auto instance = RecorderComponentSettingsRecord::of(RecorderComponentSettings());
  return instance;
}

std::filesystem::path RecorderComponent::recordingFile(const std::string& fileName) {
  const std::filesystem::path file(fileName);
  // A name that is just ".avi" has an empty extension by the rules of std::filesystem, so it is
  // refused below.
  std::string extension = file.extension().string();
  // The parameter is unsigned char because std::tolower is undefined for negative values. Only
  // this copy is lowered: "takes/Rec.AVI" passes and keeps its spelling in the returned path.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Whole path parts are compared, so "takes/../../x.avi" is refused while "a..b.avi" is not.
  const bool escapes = std::any_of(file.begin(), file.end(), [](const auto& part) { return part == ".."; });
  // The root checks go beyond is_absolute(): on Windows "C:x.avi" and "\x.avi" are not absolute,
  // yet they lead out of the working folder.
  if (file.is_absolute() || file.has_root_name() || file.has_root_directory() || escapes || extension != ".avi") {
    throw std::invalid_argument("Recording file must be a relative .avi path inside the working folder");
  }
  return file;
}

ComponentFeedback RecorderComponent::getFeedback() const {
  if (!isEnabled()) return {ComponentState::OFF, ""};
  auto [input, personComponent, horseComponent, controller] = followed_.current();
  const bool personTracker = personComponent != nullptr;
  const bool horseTracker = horseComponent != nullptr;
  if (!input) return {ComponentState::ERROR, "Missing input component"};
  {
    std::lock_guard lock(mutex_);
    // Enabled with an input but without a recorder is what remains after update() failed to create
    // one.
    if (!recorder_) return {ComponentState::ERROR, ""};
  }
  std::string parts;
  auto add = [&parts](const char* part) { parts += (parts.empty() ? "" : ", ") + std::string(part); };
  if (input->isEnabled()) add("video");
  if (personTracker) add("person tracker");
  if (horseTracker) add("horse tracker");
  // An installed controller component counts only once it holds a controller.
  if (controller && controller->getController()) add("controller");
  return {ComponentState::RUNNING, "Recording " + parts};
}

void RecorderComponent::onComponentUpdated(Component& component) {
  if (!followed_.follow(component)) return;
  update();
}

void RecorderComponent::onComponentRemoved(Component& component) {
  if (!followed_.forget(component)) return;
  update();
}

void RecorderComponent::setEnabled(bool enabled) {
  // Stored first because update() reads it. If update() throws, the flag stays set, so the
  // feedback shows ERROR and not OFF.
  enabled_.store(enabled);
  update();
}

void RecorderComponent::update() {
  // The other components are asked outside the lock: they may announce a change of their own meanwhile.
  auto [videoInputComponent, personComponent, horseComponent, controllerComponent] = followed_.current();
  std::shared_ptr<const detection::Drawable> personTracker;
  if (personComponent) personTracker = personComponent->getTracker();
  std::shared_ptr<const detection::Drawable> horseTracker;
  if (horseComponent) horseTracker = horseComponent->getTracker();
  auto controller = controllerComponent ? controllerComponent->getController() : nullptr;

  if (!isEnabled()) {
    disable();
    onStateChanged();
    return;
  }
  // Declared outside the try block so that the old recording outlives the lock and is destroyed
  // without it.
  std::unique_ptr<recording::DeviceRecorder> replaced;
  try {
    const auto file = recordingFile(settings()->record().fileName());
    std::lock_guard lock(mutex_);
    // An unchanged name keeps the running recording. Going from "first.avi" to "second.avi"
    // empties recorder_, and the creation below then opens the new files.
    if (recorder_ && recorder_->file() != file) {
      replaced = std::move(recorder_);
      followedInput_ = nullptr;
    }
    if (!videoInputComponent) {
      // The recording keeps its last frame until an input is back.
      if (recorder_ && followedInput_ != nullptr) recorder_->setVideoStream(std::nullopt);
      followedInput_ = nullptr;
      return;
    }
    if (!recorder_) {
      if (replaced) replaced->close();  // before its files may be opened again
      recorder_ = std::make_unique<recording::DeviceRecorder>(videoInputComponent->getVideoStream(), file,
                                                              services_.scheduler, services_.clock);
      followedInput_ = videoInputComponent.get();
    } else if (followedInput_ != videoInputComponent.get()) {
      recorder_->setVideoStream(videoInputComponent->getVideoStream());
      followedInput_ = videoInputComponent.get();
    }
    recorder_->setPersonTracker(std::move(personTracker));
    recorder_->setHorseTracker(std::move(horseTracker));
    recorder_->setPtzController(std::move(controller));
  } catch (...) {
    // Unwinding has already released the lock here, so listeners may ask for the feedback.
    onStateChanged();
    throw;
  }
  onStateChanged();
}

void RecorderComponent::disable() {
  std::unique_ptr<recording::DeviceRecorder> recorder;
  {
    std::lock_guard lock(mutex_);
    // Taken out under the lock and closed after it. A second call finds nothing and does nothing,
    // as when a disabled recorder is uninstalled.
    recorder = std::move(recorder_);
    followedInput_ = nullptr;
  }
  if (recorder) recorder->close();
}

void registerRecorderComponent(ComponentFactory& factory, const RecorderComponent::Services& services) {
  // The capture copies Services, but its members are references: the scheduler and the clock must
  // outlive the factory and the recorders it makes.
  factory.registerComponent(ComponentId::RECORDER, [services]() -> std::shared_ptr<Component> {
    return std::make_shared<RecorderComponent>(services);
  });
  factory.registerSettingsReader(ComponentId::RECORDER, [](const nlohmann::ordered_json& json) -> SettingsPtr {
    return RecorderComponentSettingsRecord::fromJson(json);
  });
}

}  // namespace tavo::components
