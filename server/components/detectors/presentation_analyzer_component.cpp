/*
 * Follows the cut detector's results for a device's video and has the text of a frame read when a
 * cut starts or an animation starts or ends. handlePredictionResult() smooths the results over a
 * window, streams a changed state at once, and passes it to an emission queue that keeps the order
 * while readings are still running. A reset starts a new queue generation, and readings from an
 * older one are dropped. The text detectors are brought up on demand, from feedback, from a
 * settings change or from a frame, under one lock.
 */
#include "components/detectors/presentation_analyzer_component.h"

#include <algorithm>

#include "components/device_core.h"
#include "core/error_text.h"
#include "detection/ocr/ocr_detector.h"
#include "live/state_dto.h"
#include "prediction/cut_detection_service.h"
#include "prediction/ocr/ocr_detection_service.h"
#include "runtime/errors.h"

namespace tavo::components {

using devices::BaseComponent;

using detection::VideoCutState;
using detection::cutdetection::CutDetectorResult;

namespace {

// The type behind an exception_ptr can only be found by rethrowing it. A null pointer is no
// timeout and gives false.
bool isTimeout(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const runtime::TimeoutError&) {
    return true;
  } catch (...) {
  }
  return false;
}

// The text service's detectors behind the analyser's view of them.
class ServiceOcrDetector final : public PresentationOcr::Detector {
 public:
  explicit ServiceOcrDetector(std::shared_ptr<detection::ocr::OCRDetector> detector) : detector_(std::move(detector)) {}

  bool isInitialized() const override { return detector_->isInitialized(); }
  void initializeIfNecessary(const std::vector<detection::ocr::OCRLanguage>& languages) override {
    detector_->initializeIfNecessary(languages);
  }
  // Goes into predictorSignature(), which is how a replaced detector is told from the one that
  // failed before.
  std::uint64_t identity() const override { return detector_->serial(); }

 private:
  std::shared_ptr<detection::ocr::OCRDetector> detector_;
};

class ServiceOcr final : public PresentationOcr {
 public:
  explicit ServiceOcr(prediction::ocr::OCRDetectionService& service) : service_(service) {}

  std::optional<runtime::Future<Response>> schedulePrediction(prediction::FramePtr<cv::Mat> frame,
                                                              std::int64_t deviceId) override {
    return service_.schedulePrediction(std::move(frame), deviceId);
  }
  // Each call wraps the detectors anew, so two calls give different wrapper objects for the same
  // detector. Compare them by identity(), not by pointer.
  std::vector<std::shared_ptr<Detector>> getPredictors(std::int64_t deviceId) override {
    std::vector<std::shared_ptr<Detector>> detectors;
    for (auto& detector : service_.getPredictors(deviceId)) {
      detectors.push_back(std::make_shared<ServiceOcrDetector>(std::move(detector)));
    }
    return detectors;
  }

 private:
  // Held by reference: the service must outlive this object and the components that share it.
  prediction::ocr::OCRDetectionService& service_;
};

}  // namespace

std::shared_ptr<PresentationOcr> presentationOcrOf(prediction::ocr::OCRDetectionService& service) {
  return std::make_shared<ServiceOcr>(service);
}

std::string_view toString(OcrInitializationStatus status) {
  return core::enumName(status, "FAILED");
}

PresentationAnalyzerComponent::PresentationAnalyzerComponent(std::shared_ptr<CutPredictions> cutDetection,
                                                             std::shared_ptr<PresentationOcr> ocrDetection,
                                                             live::StateStreamingService& stateStreaming,
                                                             runtime::ScheduledExecutor& timer,
                                                             core::Stopwatch& stopwatch)
    : BaseVideoDetectorComponent(std::move(cutDetection), stopwatch, "PresentationAnalyzerComponent"),
      ocr_(std::move(ocrDetection)),
      stateStreaming_(stateStreaming),
      timer_(timer),
      reading_(std::make_shared<const Reading>()) {}

std::shared_ptr<const PresentationAnalyzerSettingsRecord> PresentationAnalyzerComponent::defaultSettings() {
  static const auto instance = PresentationAnalyzerSettingsRecord::of(PresentationAnalyzerSettings());
  return instance;
}

// The order of the checks is the order of importance: trouble with the video hides the OCR status,
// and that hides what was read. This is not a plain read, since asking for the OCR status may
// initialise detectors and announce a change.
ComponentFeedback PresentationAnalyzerComponent::getFeedback() const {
  auto video = BaseVideoDetectorComponent::getFeedback();
  if (video.state != ComponentState::RUNNING) return video;
  if (!settings()->record().ocrEnabled()) return {ComponentState::RUNNING, ""};
  switch (initializeWorkersIfNecessary()) {
    case OcrInitializationStatus::FAILED:
      return {ComponentState::ERROR, "OCR initialization failed"};
    case OcrInitializationStatus::BOOTSTRAPPING:
      return {ComponentState::LOADING, "OCR is initializing..."};
    case OcrInitializationStatus::READY:
      break;
  }
  const auto current = reading();
  // One message at most is given: a reading with an excluded keyword and lots of words reports
  // just the keyword.
  if (current->hasExclusionKeyword) return {ComponentState::RUNNING, "Detected excluded keyword"};
  if (current->hasInclusionKeyword) return {ComponentState::RUNNING, "Detected inclusion keyword"};
  if (current->hasLotsOfNumbers) return {ComponentState::RUNNING, "Detected lots of numbers"};
  if (current->hasLotsOfWords) return {ComponentState::RUNNING, "Detected lots of words"};
  return {ComponentState::RUNNING, ""};
}

void PresentationAnalyzerComponent::onUninstall() {
  BaseVideoDetectorComponent::onUninstall();
  // Sent after the base class has taken the detection down; a cut state following it would stay in
  // the view. With no device left there is no id to send it for.
  if (auto id = deviceId()) stateStreaming_.sendState(live::VideoCutStateDto::empty(*id));
}

void PresentationAnalyzerComponent::onSettingsChanged() {
  logger_.info("PresentationAnalyzer settings changed");
  // On the sequence, so the reset never overlaps a cut result or a reading being published.
  onSequence([this] { applySettings(); });
  onStateChanged();
}

void PresentationAnalyzerComponent::applySettings() {
  TAVO_DCHECK_ON_SEQUENCE(sequence());
  // Needed on its own, because reset(false) leaves the OCR state untouched while the component is
  // enabled and its input runs. The old reading was judged by the old keywords and thresholds, and
  // clearing the failure marks allows another try with the new languages.
  resetOcrState();
  reset(false);
  if (settings()->record().ocrEnabled()) initializeWorkersIfNecessary();
}

// A single CUT in the window outweighs everything else, then a single ANIMATION, while BLACK needs
// the whole window. So NONE, CUT, BLACK gives CUT, and BLACK, NONE, BLACK gives NONE. The caller
// pushes a result first, so the window is not empty here.
VideoCutState PresentationAnalyzerComponent::computeCutState() const {
  if (cutStateWindow_.contains(VideoCutState::CUT)) return VideoCutState::CUT;
  if (cutStateWindow_.contains(VideoCutState::ANIMATION)) return VideoCutState::ANIMATION;
  if (cutStateWindow_.allMatch([](VideoCutState held) { return held == VideoCutState::BLACK; })) {
    return VideoCutState::BLACK;
  }
  return VideoCutState::NONE;
}

void PresentationAnalyzerComponent::handlePredictionResult(const CutDetectorResult& result, const FramePtr& frame) {
  const VideoCutState previous = cutState_.load();
  cutStateWindow_.push(result.result());
  const VideoCutState next = computeCutState();
  // Text is read when a cut begins and when an animation begins or ends. NONE to CUT, CUT to
  // ANIMATION and ANIMATION to NONE count; CUT to NONE and anything to or from BLACK without an
  // animation do not. Each relevant change is also a change of state.
  const bool relevant = (previous != VideoCutState::CUT && next == VideoCutState::CUT) ||
                        (previous == VideoCutState::ANIMATION) != (next == VideoCutState::ANIMATION);
  if (next != previous) {
    cutState_.store(next);
    // The browser gets the new state right away, without waiting for a reading.
    stateStreaming_.sendState(live::VideoCutStateDto::fromState(requireDevice()->getId(), next));
  }
  if (relevant) {
    emitOcrRelevantPresentationChange(frame, next);
  } else if (next != previous) {
    // Needs no reading but still goes through the queue; published directly, it could overtake an
    // earlier change that is waiting for its text.
    emitStateInOrder(next, std::nullopt);
  }
}

void PresentationAnalyzerComponent::emitOcrRelevantPresentationChange(const FramePtr& frame, VideoCutState next) {
  // The ticket is taken before the reading starts, so the place in the order follows the frames
  // and not the moment a reading finishes.
  const EmissionTicket ticket = emissionQueue_.enqueue(next);
  if (!settings()->record().ocrEnabled()) {
    completeAndPublish(ticket, std::nullopt);
    return;
  }
  // The callbacks may run after the component is gone. They touch `this` only once the lock has
  // given them a live object.
  std::weak_ptr<BaseComponent> weakSelf = weak_from_this();
  scheduleOcrPrediction(frame)
      .withTimeout(timer_, kOcrTimeout)
      .recover([this, weakSelf, frame](std::exception_ptr error) -> OcrResponse {
        // A reading that takes too long is left out without a word; anything else is worth one.
        if (!isTimeout(error)) {
          if (auto self = weakSelf.lock())
            logger_.warn("Failed to execute OCR prediction: %s", core::errorMessage(error));
        }
        // An error becomes an empty reading, so the ticket is still completed and does not hold
        // back the states queued behind it.
        return OcrResponse{frame, std::nullopt};
      })
      .onComplete([this, weakSelf, ticket](const runtime::Future<OcrResponse>& done) {
        auto self = weakSelf.lock();
        if (!self || done.hasError()) return;
        // A reset came in between: the ticket belongs to the old generation and has no place in
        // the new queue.
        if (ticket.generation != emissionQueue_.generation()) return;
        auto reading = handleOcrPredictionResponse(done.get(), ticket.generation);
        completeAndPublish(ticket, std::move(reading));
      });
}

void PresentationAnalyzerComponent::emitStateInOrder(VideoCutState cutState,
                                                     std::optional<autocut::PresentationReaderState> reading) {
  completeAndPublish(emissionQueue_.enqueue(cutState), std::move(reading));
}

void PresentationAnalyzerComponent::completeAndPublish(const EmissionTicket& ticket,
                                                       std::optional<autocut::PresentationReaderState> reading) {
  // Held across the publishing too: a list released on one thread must not overtake an earlier list that
  // another thread is still publishing.
  std::lock_guard lock(publication_);
  // The list can be empty or hold several states, since a state waits for those queued before it.
  for (const auto& state : emissionQueue_.complete(ticket, std::move(reading))) publish(state);
}

runtime::Future<PresentationAnalyzerComponent::OcrResponse> PresentationAnalyzerComponent::scheduleOcrPrediction(
    const FramePtr& frame) {
  const auto none = [frame] { return runtime::makeReadyFuture(OcrResponse{frame, std::nullopt}); };
  // Whatever is thrown while scheduling, for example for a missing device, comes back as a failed
  // future. The caller's recover step then handles it like a failed reading, and the ticket is
  // completed all the same.
  try {
    const OcrInitializationStatus status = initializeWorkersIfNecessary();
    if (status == OcrInitializationStatus::FAILED) return none();
    const std::int64_t id = requireDevice()->getId();
    auto scheduled = ocr_->schedulePrediction(frame, id);
    if (!scheduled) return none();
    if (status == OcrInitializationStatus::READY) return *scheduled;

    // The service had no detector yet: the first frame brings one up; read once more if it is ready now.
    std::weak_ptr<BaseComponent> weakSelf = weak_from_this();
    return scheduled->then([this, weakSelf, frame, id](const OcrResponse& response) -> runtime::Future<OcrResponse> {
      auto self = weakSelf.lock();
      // A second reading is worth it only if the first gave no result, the component still exists
      // and the detectors are ready. The status call here is also what initialises a detector that
      // the first request created.
      if (response.result || !self || initializeWorkersIfNecessary() != OcrInitializationStatus::READY) {
        return runtime::makeReadyFuture(OcrResponse(response));
      }
      auto again = ocr_->schedulePrediction(frame, id);
      return again ? *again : runtime::makeReadyFuture(OcrResponse{frame, std::nullopt});
    });
  } catch (...) {
    return runtime::makeFailedFuture<OcrResponse>(std::current_exception());
  }
}

std::optional<autocut::PresentationReaderState> PresentationAnalyzerComponent::handleOcrPredictionResponse(
    const OcrResponse& response, std::int64_t generation) {
  if (isUninstalled() || generation != emissionQueue_.generation() || !response.result) return std::nullopt;
  const std::int64_t capture = response.input->timestamp();
  std::int64_t previous = lastOcrTimestamp_.load();
  // Raises the newest accepted capture time without a lock. With 100 stored and a capture of 150
  // the exchange succeeds and `previous` stays 100, so the reading is accepted. If another thread
  // stores 200 first, the failed exchange loads 200 into `previous`, the loop ends and the reading
  // is dropped below. An equal time passes.
  while (previous < capture && !lastOcrTimestamp_.compare_exchange_weak(previous, capture)) {
  }
  if (previous > capture) return std::nullopt;  // a newer frame's reading was accepted already

  // One snapshot of the settings serves all the checks, so keywords and thresholds come from the
  // same version even if they change meanwhile.
  const auto settings = this->settings();
  const auto& record = settings->record();
  const auto& result = *response.result;
  auto next =
      std::make_shared<const Reading>(Reading{!result.getDetectedKeywords(record.exclusionKeywords()).empty(),
                                              !result.getDetectedKeywords(record.inclusionKeywords()).empty(),
                                              result.isLotsOfDigits(record.lotsOfDigitsThreshold()),
                                              result.isLotsOfWords(record.lotsOfTextThreshold()), result.utf8Text()});
  std::shared_ptr<const Reading> old;
  {
    std::lock_guard lock(readingMutex_);
    old = std::exchange(reading_, next);
  }
  // Announced only on a real difference, and after the lock is released, because the feedback it
  // triggers calls reading(), which takes the same mutex.
  if (!(*old == *next)) announce();
  if (!record.ocrEnabled()) return std::nullopt;
  // This frame's own reading, even if a later one replaced it meanwhile.
  return autocut::PresentationReaderState{next->hasExclusionKeyword, next->hasInclusionKeyword, next->hasLotsOfNumbers,
                                          next->hasLotsOfWords, next->currentText};
}

// nullopt means that OCR is off. With OCR on and nothing read yet, the caller gets the values of a
// default Reading instead.
std::optional<autocut::PresentationReaderState> PresentationAnalyzerComponent::getReaderState() const {
  if (!settings()->record().ocrEnabled()) return std::nullopt;
  const auto current = reading();
  return autocut::PresentationReaderState{current->hasExclusionKeyword, current->hasInclusionKeyword,
                                          current->hasLotsOfNumbers, current->hasLotsOfWords, current->currentText};
}

OcrInitializationStatus PresentationAnalyzerComponent::initializeWorkersIfNecessary() const {
  bool changed = false;
  OcrInitializationStatus status;
  {
    // Keeps a check from the feedback path and one from the frame path off the same detector; the announcement
    // comes after, as it asks for the feedback again.
    std::lock_guard lock(readiness_);
    status = initializeLocked(changed);
  }
  // The feedback asked for by this call comes back into this method, finds the detectors
  // initialised and leaves `changed` false, so it does not announce again.
  if (changed) announce();
  return status;
}

// The caller must hold `readiness_`. The parameter `announce` hides the method of that name and is
// set only when this very call brought the detectors up, not when they were ready already.
OcrInitializationStatus PresentationAnalyzerComponent::initializeLocked(bool& announce) const {
  try {
    const Detectors detectors = getPredictors();
    // No detectors is not a failure: the marks stay as they are, and a later call looks again.
    if (detectors.empty()) {
      logger_.info("No predictors found, skipping initialization");
      return OcrInitializationStatus::BOOTSTRAPPING;
    }
    const std::int32_t signature = predictorSignature(detectors);
    const auto allInitialized = [&] {
      return std::all_of(detectors.begin(), detectors.end(), [](const auto& d) { return d->isInitialized(); });
    };
    if (allInitialized()) {
      if (!workersInitialized_.load()) {
        workersInitialized_.store(true);
        initFailed_.store(false);
        lastFailedSignature_.store(0);
      }
      return OcrInitializationStatus::READY;
    }
    // The detectors behind the mark are no longer the initialised ones. The failure mark is
    // cleared too, so the check below does not block the new attempt.
    if (workersInitialized_.load()) {
      logger_.info("OCR workers were marked initialized but predictors are no longer initialized. Reinitializing");
      workersInitialized_.store(false);
      initFailed_.store(false);
    }
    // A set of detectors that failed once is not tried again on each feedback call or frame. A
    // different set has another signature and gets its chance, as does the same set after
    // resetOcrState().
    if (initFailed_.load() && signature == lastFailedSignature_.load()) {
      logger_.info("Skipping OCR initialization retry after previous failure");
      return OcrInitializationStatus::FAILED;
    }
    for (const auto& detector : detectors) {
      if (!detector->isInitialized()) initializeDetector(*detector);
    }
    // initializeDetector() logs its errors and returns nothing, so success is judged by asking the
    // detectors again.
    const bool ok = allInitialized();
    workersInitialized_.store(ok);
    initFailed_.store(!ok);
    lastFailedSignature_.store(ok ? 0 : signature);
    logger_.info("Finished initializing OCR workers. Initialization status: %s", ok ? "true" : "false");
    if (!ok) return OcrInitializationStatus::FAILED;
    announce = true;
    return OcrInitializationStatus::READY;
  } catch (const std::exception& error) {
    logger_.error("Failed to get predictors: %s", error.what());
  } catch (...) {
    logger_.error("Failed to get predictors: unknown error");
  }
  // Reached only through an exception. The signature is not stored here, so the next call tries
  // again unless the detectors match a set that failed earlier.
  initFailed_.store(true);
  workersInitialized_.store(false);
  return OcrInitializationStatus::FAILED;
}

// Errors end here in the log, so one detector that fails does not keep the rest from being tried.
void PresentationAnalyzerComponent::initializeDetector(PresentationOcr::Detector& detector) const {
  logger_.info("Initializing detector: OCRDetector");
  try {
    detector.initializeIfNecessary(settings()->record().languages());
  } catch (const detection::ocr::TesseractFailedToInitializeException& error) {
    logger_.error("Failed to initialize OCR detector: %s", error.what());
  } catch (const std::invalid_argument& error) {
    logger_.error("Invalid OCR settings: %s", error.what());
  } catch (const std::exception& error) {
    logger_.error("Unknown exception during OCR initialization: %s", error.what());
  } catch (...) {
    logger_.error("Unknown exception during OCR initialization");
  }
}

std::int32_t PresentationAnalyzerComponent::predictorSignature(const Detectors& detectors) {
  // A running hash that depends on the order: identities 5 and 6 give 31 * 1 + 5 = 36 and then 31
  // * 36 + 6 = 1122, the other way round 1152. It is computed unsigned because it may overflow,
  // which is undefined for signed integers.
  std::uint32_t h = 1;
  for (const auto& detector : detectors) h = 31 * h + static_cast<std::uint32_t>(detector->identity());
  return static_cast<std::int32_t>(h);
}

// A missing device, an uninstalled component and a failing service all look like "no detectors",
// which initializeLocked() reports as BOOTSTRAPPING and not as FAILED.
PresentationAnalyzerComponent::Detectors PresentationAnalyzerComponent::getPredictors() const {
  const auto id = deviceId();
  if (!id || isUninstalled()) return {};
  try {
    return ocr_->getPredictors(*id);
  } catch (const std::exception& error) {
    logger_.warn("Failed to get predictors. Returning empty predictors: %s", error.what());
  } catch (...) {
    logger_.warn("Failed to get predictors. Returning empty predictors");
  }
  return {};
}

void PresentationAnalyzerComponent::reset(bool force) {
  auto input = inputComponent();
  const bool inputRunning = input && input->getFeedback().state == ComponentState::RUNNING;
  // While the component is enabled and its input runs, an unforced reset is left to the base
  // class, and the window, the state and the last reading survive it. In the other cases
  // everything is cleared and the view is emptied.
  if (isEnabled() && inputRunning && !force) {
    BaseVideoDetectorComponent::reset(force);
    return;
  }
  logger_.info("Resetting PresentationAnalyzer state. Resubscribe: %s", force ? "true" : "false");
  cutStateWindow_.clear();
  cutState_.store(VideoCutState::NONE);
  resetOcrState();
  if (auto id = deviceId()) stateStreaming_.sendState(live::VideoCutStateDto::empty(*id));
  // Comes last, so that frames of a new subscription meet an empty window and a fresh queue.
  BaseVideoDetectorComponent::reset(force);
}

void PresentationAnalyzerComponent::resetOcrState() {
  // The queue goes first: readings still under way then fail their generation check and do not
  // fill in the reading that is cleared next.
  emissionQueue_.reset();
  {
    std::lock_guard lock(readingMutex_);
    reading_ = std::make_shared<const Reading>();
  }
  // The smallest possible time, so the next reading is accepted whatever its frame's timestamp,
  // even one older than those read before.
  lastOcrTimestamp_.store(std::numeric_limits<std::int64_t>::min());
  // initializeLocked() reads and writes these three marks as a set, so they are cleared under its
  // lock.
  std::lock_guard lock(readiness_);
  workersInitialized_.store(false);
  initFailed_.store(false);
  lastFailedSignature_.store(0);
}

// The lock covers only the copy of the pointer. The Reading behind it is const and gets replaced,
// not changed, so a caller can go on using it after a newer one arrives.
std::shared_ptr<const PresentationAnalyzerComponent::Reading> PresentationAnalyzerComponent::reading() const {
  std::lock_guard lock(readingMutex_);
  return reading_;
}

std::optional<std::int64_t> PresentationAnalyzerComponent::deviceId() const {
  auto device = getDevice();
  if (!device) return std::nullopt;
  return device->getId();
}

void PresentationAnalyzerComponent::announce() const {
  // Feedback is read through const paths that may change it; announcing is what the device expects then.
  const_cast<PresentationAnalyzerComponent*>(this)->onStateChanged();
}

void registerPresentationAnalyzerComponent(ComponentFactory& factory, const PresentationAnalyzerServices& services) {
  // Both prediction adapters are made once here and shared by each component the factory creates;
  // the factory's own copies keep them alive between installs.
  auto cuts = std::make_shared<ServicePredictions<prediction::CutDetectionService, cv::Mat, CutDetectorResult>>(
      services.cutDetection);
  auto ocr = presentationOcrOf(services.ocrDetection);
  factory.registerComponent(ComponentId::PRESENTATION_ANALYZER, [cuts, ocr, services]() -> std::shared_ptr<Component> {
    return std::make_shared<PresentationAnalyzerComponent>(cuts, ocr, services.stateStreamingService,
                                                           services.scheduler, services.stopwatch);
  });
  factory.registerSettingsReader(ComponentId::PRESENTATION_ANALYZER,
                                 [](const nlohmann::ordered_json& json) -> SettingsPtr {
                                   return PresentationAnalyzerSettingsRecord::fromJson(json);
                                 });
}

}  // namespace tavo::components
