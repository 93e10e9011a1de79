/*
 * Turns a colour picture into cleaned text: it is binarised, handed to Leptonica as an in-memory
 * BMP, read by Tesseract and post-processed. A start through initialize or initializeIfNecessary
 * must succeed before predict reads anything; before that, and after close, predict returns an
 * empty result. The engine, the languages and the last result are shared between threads under one
 * mutex, while the initialised flag is atomic so that it can be read without it.
 */
#include "detection/ocr/ocr_detector.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <unistd.h>

#include <chrono>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "detection/ocr/ocr_text.h"

namespace tavo::detection::ocr {
namespace fs = std::filesystem;

namespace {

// fetch_add returns the old value, so the first detector gets 1, and detectors built on different
// threads get different numbers.
std::atomic<std::uint64_t> nextSerial{1};

bool isBlank(const std::string& text) {
  return text.find_first_not_of(" \t\n\v\f\r") == std::string::npos;
}

const char* flag(bool value) {
  return value ? "true" : "false";
}

// Frees what Tesseract and Leptonica hand out, on every path.
struct PixHolder {
  PIX* pix = nullptr;
  ~PixHolder() {
    if (pix != nullptr) pixDestroy(&pix);
  }
};

}  // namespace

// Tesseract is not started here; the assets folder is first looked at on initialisation.
OCRDetector::OCRDetector(std::optional<std::string> assetsDirectory)
    : assetsDirectory_(std::move(assetsDirectory)), serial_(nextSerial.fetch_add(1)) {}

OCRDetector::~OCRDetector() {
  std::lock_guard lock(mutex_);
  if (api_) api_->End();
}

// Relative candidates are resolved against the working folder. Each rejected one is noted with its
// three test results, so the exception tells why every place failed.
fs::path OCRDetector::findTessdata(const std::optional<std::string>& assetsDirectory) {
  std::vector<fs::path> candidates;
  if (assetsDirectory && !isBlank(*assetsDirectory)) candidates.push_back(fs::path(*assetsDirectory) / "tessdata");
  candidates.emplace_back("tessdata");
  candidates.emplace_back("assets/tessdata");
  candidates.push_back(fs::path("../detection/src/main/resources") / "tessdata");
#ifdef TAVO_SYSTEM_TESSDATA
  candidates.emplace_back(TAVO_SYSTEM_TESSDATA);
#endif
  std::string checked = "[";
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    // With an error code the filesystem calls report failure as false instead of throwing, so the
    // search moves on to the next candidate.
    std::error_code ignored;
    const fs::path absolute = fs::absolute(candidates[i], ignored).lexically_normal();
    const bool exists = fs::exists(absolute, ignored);
    const bool directory = fs::is_directory(absolute, ignored);
    const bool readable = exists && ::access(absolute.c_str(), R_OK) == 0;
    if (directory && readable) return absolute;
    if (i > 0) checked += ", ";
    checked += absolute.string() + " [exists=" + flag(exists) + ", directory=" + flag(directory) +
               ", readable=" + flag(readable) + "]";
  }
  throw TesseractFailedToInitializeException("Could not find tessdata; configured assets directory=" +
                                             assetsDirectory.value_or("null") + "; checked=" + checked + "]");
}

void OCRDetector::initializeIfNecessary(const std::vector<OCRLanguage>& languages) {
  std::lock_guard lock(mutex_);
  // The joined codes are compared, so order counts: "deu+eng" held and "eng+deu" asked means a
  // restart. On a fresh detector an empty list matches the empty string and returns quietly, where
  // initialize would throw.
  if (getLangString(languages) == getLangString(currentLanguages_)) return;
  initializeLocked(languages);
}

void OCRDetector::initialize(const std::vector<OCRLanguage>& languages) {
  std::lock_guard lock(mutex_);
  initializeLocked(languages);
}

// The caller must hold mutex_. It is not recursive, so locking it again here would deadlock.
void OCRDetector::initializeLocked(const std::vector<OCRLanguage>& languages) {
  logger_.info("Initializing OCRDetector with languages: %s", toString(languages).c_str());
  // Checked before the running engine is ended, so an empty list leaves it working.
  if (languages.empty()) {
    logger_.error("At least one language must be specified.");
    throw std::invalid_argument("At least one language must be specified.");
  }
  // The flag falls before the steps that can throw, so after a failed restart predict does not
  // touch an ended engine.
  if (initialized_) {
    api_->End();
    initialized_ = false;
  }
  const std::string lang = getLangString(languages);
  const fs::path path = findTessdata(assetsDirectory_);
  logger_.info("Found tessdata at: %s", path.string().c_str());
  if (!api_) {
    api_ = std::make_unique<tesseract::TessBaseAPI>();
    // Tesseract writes its notes ("Too few characters", a missing osd) to stderr at every reading.
    api_->SetVariable("debug_file", "/dev/null");
  }
  if (api_->Init(path.c_str(), lang.c_str()) != 0) {
    logger_.error("Could not initialize tesseract.");
    throw TesseractFailedToInitializeException("Could not initialize tesseract.");
  }
  api_->SetPageSegMode(static_cast<tesseract::PageSegMode>(kPageSegMode));
  api_->SetVariable("user_defined_dpi", "300");
  currentLanguages_ = languages;
  initialized_ = true;
}

cv::Mat OCRDetector::preprocess(const cv::Mat& frame) {
  cv::Mat grey;
  // Needs a picture with colour channels in BGR order; OpenCV throws on an empty one.
  cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
  const int larger = std::max(grey.cols, grey.rows);
  if (larger > kTargetSize) {
    // A 1920x1080 picture gets the factor 1000 / 1920, about 0.52, and ends 1000 wide. A larger
    // side of exactly 1000 is left alone.
    const double scale = static_cast<double>(kTargetSize) / larger;
    cv::Mat scaled;
    // The empty size makes OpenCV derive the size from the factors; using the same one twice keeps
    // the proportions.
    cv::resize(grey, scaled, cv::Size(), scale, scale, cv::INTER_AREA);
    grey = scaled;
  }
  cv::Mat blurred;
  cv::GaussianBlur(grey, blurred, cv::Size(3, 3), 0);
  cv::Mat binary;
  // The threshold 0 is a placeholder, as Otsu's method picks the value from the histogram.
  cv::threshold(blurred, binary, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  // A mean below 128 means that black prevails, as with light text on a dark ground. With 80%
  // black the mean is 51, and inverting gives 204.
  if (cv::mean(binary)[0] < kInversionThreshold) cv::bitwise_not(binary, binary);
  return binary;
}

OCRDetectorResult OCRDetector::predict(const cv::Mat& frame) {
  // Held for the whole reading, so a close or restart from another thread waits until it ends.
  std::lock_guard lock(mutex_);
  if (!initialized_) {
    logger_.warn("OCRDetector is not initialized.");
    return OCRDetectorResult(u"");
  }
  const auto started = std::chrono::steady_clock::now();
  PixHolder image;
  std::vector<uchar> encoded;
  {
    const cv::Mat prepared = preprocess(frame);
    if (!cv::imencode(".bmp", prepared, encoded)) throw std::runtime_error("Could not encode the picture");
  }
  image.pix = pixReadMem(encoded.data(), encoded.size());
  if (image.pix == nullptr) throw std::runtime_error("Leptonica could not read the picture");
  api_->SetImage(image.pix);
  // This call runs the recognition. The returned array belongs to the caller and needs delete[],
  // hence the array form of unique_ptr.
  std::unique_ptr<char[]> text(api_->GetUTF8Text());
  if (!text) throw std::runtime_error("Tesseract recognised no text");
  OCRDetectorResult result(postProcess(toUtf16(text.get())));
  // Reached only by a completed reading: an uninitialised call or a failure keeps the earlier
  // result.
  lastResult_ = result;
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  logger_.info("OCR prediction took %d ms. Detected text: %s", static_cast<int>(elapsed), result.utf8Text().c_str());
  return result;
}

std::optional<OCRDetectorResult> OCRDetector::getLastResult() const {
  std::lock_guard lock(mutex_);
  return lastResult_;
}

std::vector<OCRLanguage> OCRDetector::currentLanguages() const {
  std::lock_guard lock(mutex_);
  return currentLanguages_;
}

void OCRDetector::close() {
  std::lock_guard lock(mutex_);
  if (api_) api_->End();
  initialized_ = false;
  // Without this, initializeIfNecessary would take the same languages as already running and not
  // start again. The last result survives closing.
  currentLanguages_.clear();
}

}  // namespace tavo::detection::ocr
