/*
 * Turns an irregular input into two constant-rate videos. The subscription stores the latest frame
 * in `Shared`; the periodic task works out from the clock how many frame slots are owed, renders
 * that frame, encodes the plain and the annotated picture in parallel and writes both into the
 * owed slots. The task holds `Shared` strongly and the subscription weakly. slotsMutex is taken
 * first, then each writer's mutex in turn. Closing must cancel the input and the task, then fill
 * the last slots, then release the writers.
 */
#include "recording/device_recorder.h"

#include <charconv>
#include <ctime>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <utility>
#include <vector>

#include "core/error_text.h"
#include "core/logging.h"
#include "recording/mjpeg_avi_writer.h"
#include "runtime/future.h"
#include "runtime/thread_pool.h"

namespace tavo::recording {
namespace {

const core::Logger& recordingLogger() {
  static const core::Logger instance("tavo.recording");
  return instance;
}

constexpr int kFontFace = cv::FONT_HERSHEY_SIMPLEX;
constexpr double kFontScale = 0.4;
constexpr int kThickness = 1;
const cv::Scalar kTextColour(0, 255, 0);
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kIntervalWeight = 0.9;

// Fixed-point text with a "." whatever the process locale says.
std::string fixed(double value, int precision) {
  char buffer[64];
  // Conversion fails when the text outgrows the buffer: 1e100 in fixed notation has over 100
  // digits and comes out as "?".
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
  return error == std::errc() ? std::string(buffer, end) : std::string("?");
}

// The local wall-clock time as "hh:mm:ss.SSS" on a 12-hour clock without a day-half marker.
std::string clockText() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  // The reentrant form writes into our own struct, so other threads that convert times cannot
  // overwrite it.
  localtime_r(&seconds, &local);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  // Hours 0 and 12 both show as 12, and 13 shows as 1.
  const int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%03d", hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis < 0 ? millis + 1000 : millis));
  return buffer;
}

cv::Size textSize(const std::string& text) {
  // The baseline is dropped: the size covers the text above it, not the tails of letters below.
  int baseline = 0;
  return cv::getTextSize(text, kFontFace, kFontScale, kThickness, &baseline);
}

// `origin` is the left end of the baseline, not the top, so callers add the text height to their
// top margin.
void drawText(cv::Mat& image, const std::string& text, cv::Point origin) {
  cv::putText(image, text, origin, kFontFace, kFontScale, kTextColour, kThickness);
}

// The address tells one instance from another in the log; `kind` is a fixed word from the caller.
template <typename T>
std::string describe(const char* kind, const std::shared_ptr<T>& value) {
  if (!value) return "null";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s@%p", kind, static_cast<const void*>(value.get()));
  return buffer;
}

// The quality the imaging library's own Motion-JPEG writer uses.
constexpr int kJpegQuality = 75;

std::vector<std::uint8_t> encodeJpeg(const cv::Mat& image) {
  std::vector<std::uint8_t> jpeg;
  if (!cv::imencode(".jpg", image, jpeg, {cv::IMWRITE_JPEG_QUALITY, kJpegQuality})) {
    throw std::runtime_error("Could not encode a recorded frame");
  }
  return jpeg;
}

}  // namespace

// `clock` is a reference, so the caller's clock must outlive the last holder of this struct, which
// can be a task run that outlasts the recorder.
struct DeviceRecorder::Shared {
  explicit Shared(const core::Stopwatch& clock) : clock(clock), start(clock.nanoTime()) {}

  const core::Stopwatch& clock;
  const std::int64_t start;  // the time of the first frame slot
  std::atomic<input::VideoFramePtr> latestFrame;
  core::AtomicDouble frameInterval{kInitialFrameInterval};
  std::atomic<std::shared_ptr<const detection::Drawable>> personTracker;
  std::atomic<std::shared_ptr<const detection::Drawable>> horseTracker;
  std::atomic<std::shared_ptr<ptz::StatefulPTZController>> ptzController;
  std::mutex videoMutex;
  MjpegAviWriter videoWriter;
  std::mutex personsMutex;
  MjpegAviWriter personsVideoWriter;
  // Written by the write task and by close(), one at a time.
  std::mutex slotsMutex;
  // Slots already in the files; slotsDue() minus this is what is still owed. Guarded by
  // slotsMutex, like the two pictures below, which stay empty until a run has encoded both.
  std::int64_t slotsWritten = 0;
  std::vector<std::uint8_t> lastVideo;
  std::vector<std::uint8_t> lastPersons;
  // Encodes the plain picture of each run beside the write task; its thread ends with the last holder.
  runtime::ThreadPool encoder{{.name = "recorder-encode", .threads = 1}};

  // The frame slots whose time has come by `now`: the first at `start`, then one every period.
  std::int64_t slotsDue(std::int64_t now) const { return now < start ? 0 : (now - start) / kWritePeriod.count() + 1; }

  void handleVideoFrame(const input::VideoFramePtr& frame) {
    if (!frame) return;
    auto previous = latestFrame.load();
    // A frame that is not later than the previous one, as after a change of input, still replaces
    // it but leaves the interval alone, which keeps the interval positive for the division in
    // drawFps().
    if (previous && previous->timestamp() < frame->timestamp()) {
      const double seconds = static_cast<double>(frame->timestamp() - previous->timestamp()) / 1e9;
      // A moving average that smooths jitter: from the initial 0.0333 s, one gap of 0.04 s gives
      // 0.9 * 0.0333 + 0.1 * 0.04 = 0.034 s.
      frameInterval.set(kIntervalWeight * frameInterval.get() + (1 - kIntervalWeight) * seconds);
    }
    latestFrame.store(frame);
  }

  // The files hold their 50 frames a second in real time: each run encodes the latest picture once and writes
  // it into every slot that has come since the last run, so a run that comes late (a busy machine, a slow
  // disk) repeats its picture instead of shortening the video.
  void writeFrame() {
    // Exceptions stop here and do not reach the executor. A failure before writeSlots() leaves
    // slotsWritten as it was, so the next run owes these slots as well.
    try {
      std::lock_guard slots(slotsMutex);
      // At 50 ms with two slots written, slotsDue() is 50 / 20 + 1 = 3 and one slot is owed. A run
      // that comes early finds 0 and leaves before any encoding.
      const std::int64_t times = slotsDue(clock.nanoTime()) - slotsWritten;
      if (times <= 0) return;
      auto frame = latestFrame.load();
      cv::Mat image;
      if (!frame || frame->frame().empty()) {
        image = cv::Mat::zeros(kHeight, kWidth, CV_8UC3);
      } else if (frame->frame().cols == kWidth && frame->frame().rows == kHeight) {
        // The text is drawn into the picture, and the input frame is shared and may be used again
        // by the next run, so it needs its own pixels. The resize below allocates new ones anyway.
        image = frame->frame().clone();
      } else {
        // Stretches to the full size without keeping the input's aspect ratio.
        cv::resize(frame->frame(), image, cv::Size(kWidth, kHeight));
      }
      // Time and rate go on before the picture is handed to the encoder, so both files show them.
      const cv::Size timeSize = drawTimestamp(image, frame != nullptr);
      drawFps(image, timeSize);
      // In series the two encodes take longer than a period: the plain picture is encoded on the encoder's
      // thread while this one draws the predictions on a copy and encodes that.
      runtime::Promise<std::vector<std::uint8_t>> video;
      // Copying a cv::Mat shares its pixels, so from here on `image` may only be read; the
      // predictions go on a clone.
      encoder.execute([video, image] {
        try {
          video.setValue(encodeJpeg(image));
        } catch (...) {
          // Hands the failure over to the waiting run, which then logs it like an error of its
          // own.
          video.setError(std::current_exception());
        }
      });
      cv::Mat persons = image.clone();
      drawPredictions(persons);
      std::vector<std::uint8_t> personsJpeg = encodeJpeg(persons);
      // The pair is replaced only once both encodes have succeeded, so fillTo() never repeats
      // pictures of two different runs.
      lastVideo = video.future().get();
      lastPersons = std::move(personsJpeg);
      writeSlots(static_cast<int>(times));
    } catch (...) {
      recordingLogger().error("Error writing frame: %s", core::errorMessage(std::current_exception()));
    }
  }

  // Caller holds slotsMutex.
  void writeSlots(int times) {
    {
      std::lock_guard lock(videoMutex);
      videoWriter.write(lastVideo, times);
    }
    {
      std::lock_guard lock(personsMutex);
      personsVideoWriter.write(lastPersons, times);
    }
    slotsWritten += times;
  }

  // The slots up to `now` that no run has filled get the last picture, so the file lasts as long as the recording.
  void fillTo(std::int64_t now) {
    // Waits for a run that is still writing, so its slots are counted before the rest is worked
    // out.
    std::lock_guard slots(slotsMutex);
    const std::int64_t times = slotsDue(now) - slotsWritten;
    // Without an encoded picture there is nothing to repeat, and the files get no more frames.
    if (times > 0 && !lastVideo.empty()) writeSlots(static_cast<int>(times));
  }

  static cv::Size drawTimestamp(cv::Mat& image, bool hasFrame) {
    const std::string text = hasFrame ? clockText() : "null";
    const cv::Size size = textSize(text);
    // Right-aligned with a margin of 5 pixels; the returned size lets drawFps() place its line
    // underneath.
    drawText(image, text, {kWidth - size.width - 5, size.height + 5});
    return size;
  }

  void drawFps(cv::Mat& image, cv::Size timeSize) const {
    // This is the measured rate of the input, not that of the file: an interval of 0.04 s reads
    // "FPS: 25".
    const std::string text = "FPS: " + fixed(1.0 / frameInterval.get(), 0);
    const cv::Size size = textSize(text);
    // With both texts 9 pixels high, the time's baseline is at 14 and this one at 28, which leaves
    // 5 pixels between them.
    drawText(image, text, {kWidth - size.width - 5, timeSize.height + 10 + size.height});
  }

  void drawPredictions(cv::Mat& image) const {
    // The local pointer keeps the tracker alive while it draws, even if another thread swaps it
    // meanwhile.
    if (auto tracker = personTracker.load()) tracker->draw(image);
    if (auto tracker = horseTracker.load()) tracker->draw(image);
    auto controller = ptzController.load();
    auto state = controller ? controller->getState() : nullptr;
    if (!state) return;
    const std::string position = fixed(state->getPanAngle() * kDegreesPerRadian, 1) + " deg / " +
                                 fixed(state->getTiltAngle() * kDegreesPerRadian, 1) + " deg / " +
                                 fixed(state->getHorizontalFOV() * kDegreesPerRadian, 1) + " deg";
    // Pan and tilt are converted to degrees per second; the zoom speed is printed as it comes.
    const std::string speeds = fixed(state->getPanSpeed() * kDegreesPerRadian, 1) + " deg/s / " +
                               fixed(state->getTiltSpeed() * kDegreesPerRadian, 1) + " deg/s / " +
                               fixed(state->getZoomSpeed(), 1);
    const cv::Size positionSize = textSize(position);
    drawText(image, position, {5, positionSize.height + 5});
    drawText(image, speeds, {5, positionSize.height + 10 + textSize(speeds).height});
  }

  void release() {
    {
      std::lock_guard lock(videoMutex);
      // The check lets the constructor call this when only one of the files, or neither, has been
      // opened.
      if (videoWriter.isOpened()) videoWriter.release();
    }
    std::lock_guard lock(personsMutex);
    if (personsVideoWriter.isOpened()) personsVideoWriter.release();
  }
};

DeviceRecorder::DeviceRecorder(runtime::Stream<input::VideoFramePtr> frames, std::filesystem::path file,
                               runtime::ScheduledExecutor& executor, const core::Stopwatch& clock)
    : file_(std::move(file)), shared_(std::make_shared<Shared>(clock)) {
  const auto first = std::filesystem::absolute(file_);
  const auto second = personsFile(first);
  for (const auto& [writer, path] : {std::pair{&shared_->videoWriter, first}, {&shared_->personsVideoWriter, second}}) {
    if (!writer->open(path, kWidth, kHeight, static_cast<int>(kFramesPerSecond))) {
      // Closes the first file if the second one fails. The subscription and the task come after
      // this loop, so neither exists yet.
      shared_->release();
      throw RecordingError("Could not open recording file " + path.string());
    }
  }
  setVideoStream(std::move(frames));
  // The task captures `Shared` and not `this`, so a run in progress does not touch a destroyed
  // recorder.
  std::shared_ptr<Shared> shared = shared_;
  writeTask_ =
      executor.scheduleAtFixedRate([shared] { shared->writeFrame(); }, std::chrono::nanoseconds::zero(), kWritePeriod);
}

DeviceRecorder::~DeviceRecorder() {
  close();
}

std::filesystem::path DeviceRecorder::personsFile(const std::filesystem::path& file) {
  std::string name = file.filename().string();
  // Only the file name is searched, so a dot in a folder stays: "a.b/plain" gives
  // "a.b/plain.persons.avi".
  if (const auto dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
  return file.parent_path() / (name + ".persons.avi");
}

void DeviceRecorder::setVideoStream(std::optional<runtime::Stream<input::VideoFramePtr>> frames) {
  runtime::Subscription next;
  if (frames) {
    // A weak pointer keeps a subscription from holding the writers and the encoder thread alive.
    std::weak_ptr<Shared> weak = shared_;
    next = frames->subscribe([weak](const input::VideoFramePtr& frame) {
      if (auto shared = weak.lock()) shared->handleVideoFrame(frame);
    });
  }
  runtime::Subscription previous;
  {
    // close() sets closed_ under this same lock, so a new subscription is either stored in time
    // for close() to cancel it or dropped here. The old one is cancelled after the lock is
    // released.
    std::lock_guard lock(subscriptionMutex_);
    if (closed_.load()) return;  // `next` cancels as it goes
    previous = std::exchange(subscription_, std::move(next));
  }
  previous.cancel();
}

void DeviceRecorder::setPersonTracker(std::shared_ptr<const detection::Drawable> tracker) {
  // Logged before the move, which leaves `tracker` empty. Null turns this drawing off.
  recordingLogger().info("Updated person tracker to %s", describe("PersonTracker", tracker));
  shared_->personTracker.store(std::move(tracker));
}

void DeviceRecorder::setHorseTracker(std::shared_ptr<const detection::Drawable> tracker) {
  recordingLogger().info("Updated horse tracker to %s", describe("HorseTracker", tracker));
  shared_->horseTracker.store(std::move(tracker));
}

void DeviceRecorder::setPtzController(std::shared_ptr<ptz::StatefulPTZController> controller) {
  recordingLogger().info("Updated PTZ controller to %s", describe("PTZController", controller));
  shared_->ptzController.store(std::move(controller));
}

void DeviceRecorder::close() {
  runtime::Subscription ended;
  {
    std::lock_guard lock(subscriptionMutex_);
    // The exchange lets one caller through, so the destructor does nothing after an explicit
    // close().
    if (closed_.exchange(true)) return;
    ended = std::move(subscription_);
  }
  ended.cancel();
  if (writeTask_ && !writeTask_->cancel(true)) recordingLogger().warn("Could not cancel write task");
  // Must come before release(), as the writers have to be open to take the missing slots.
  shared_->fillTo(shared_->clock.nanoTime());
  shared_->release();
}

void DeviceRecorder::handleVideoFrame(const input::VideoFramePtr& frame) {
  shared_->handleVideoFrame(frame);
}

void DeviceRecorder::writeFrame() {
  shared_->writeFrame();
}

double DeviceRecorder::frameInterval() const {
  return shared_->frameInterval.get();
}

}  // namespace tavo::recording
