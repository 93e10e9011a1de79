// Costs of reading a presentation feed, each against its floor in the same run:
// CutDetector::predict on 1280x720 frames against the same OpenCV calls in a plain loop (_Detector / _Bare);
// OCRDetector::predict on generated slides (light and dark 1280x720, 1920x1080) against a bare TessBaseAPI
// SetImage + GetUTF8Text on the same preprocessed picture (_Recognition) and against the whole bare path from the
// colour frame (_BarePath); the text rules (post-processing, keywords, digits, words) on a 2,000-character reading
// against one plain pass over it. Run with OMP_THREAD_LIMIT=1, as the server runs Tesseract.

#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <spdlog/spdlog.h>
#include <tesseract/baseapi.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "detection/cutdetection/cut_detector.h"
#include "detection/ocr/ocr_detector.h"
#include "detection/ocr/ocr_detector_result.h"
#include "detection/ocr/ocr_text.h"

namespace {

using tavo::detection::cutdetection::CutDetector;
using tavo::detection::ocr::OCRDetector;
using tavo::detection::ocr::OCRLanguage;

struct Slide {
  cv::Size size;
  cv::Scalar background;
  cv::Scalar ink;
};

// The position in this array is the benchmark argument of the OCR runs: 0 is light 720p, 1 is dark
// 720p, 2 is light 1080p.
const Slide kSlides[] = {{{1280, 720}, {255, 255, 255}, {0, 0, 0}},
                         {{1280, 720}, {0, 0, 0}, {255, 255, 255}},
                         {{1920, 1080}, {255, 255, 255}, {0, 0, 0}}};

cv::Mat slide(const Slide& look, const std::string& title) {
  cv::Mat picture(look.size, CV_8UC3, look.background);
  const double scale = look.size.height / 240.0;
  cv::putText(picture, title, {look.size.width / 8, look.size.height / 3}, cv::FONT_HERSHEY_SIMPLEX, scale, look.ink,
              static_cast<int>(2 * scale));
  cv::putText(picture, "Kaffee Pause um 10 Uhr", {look.size.width / 8, look.size.height * 2 / 3},
              cv::FONT_HERSHEY_SIMPLEX, scale * 0.6, look.ink, static_cast<int>(scale));
  return picture;
}

// Sets the level for the whole process and does not restore it, so benchmarks that run later are
// quiet too.
void quiet() {
  spdlog::set_level(spdlog::level::warn);
}

void BM_Cut_Detector(benchmark::State& state) {
  quiet();
  CutDetector detector;
  // The two slides differ only in the last digit of the title. Alternating them gives each pass
  // after the first a small real change to compare, where a single repeated frame would give an
  // empty difference.
  const cv::Mat frames[] = {slide(kSlides[0], "Agenda 2024"), slide(kSlides[0], "Agenda 2025")};
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(detector.predict(frames[i++ % 2]));
}
BENCHMARK(BM_Cut_Detector)->Unit(benchmark::kMillisecond);

void BM_Cut_Bare(benchmark::State& state) {
  const cv::Mat frames[] = {slide(kSlides[0], "Agenda 2024"), slide(kSlides[0], "Agenda 2025")};
  const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(11, 11));
  cv::Mat previous;
  std::size_t i = 0;
  for (auto _ : state) {
    // Declared inside the loop, so each pass also pays for allocating its intermediate pictures.
    cv::Mat resized, grey, blurred, delta, mask, opened;
    cv::resize(frames[i++ % 2], resized, cv::Size(640, 360), 0, 0, cv::INTER_LINEAR);
    cv::cvtColor(resized, grey, cv::COLOR_BGR2GRAY);
    // With sigma 0 OpenCV derives it from the kernel: 0.3 * ((21 - 1) * 0.5 - 1) + 0.8 = 3.5.
    cv::GaussianBlur(grey, blurred, cv::Size(21, 21), 0);
    // The first pass has nothing to compare with, so it compares the frame with itself and the
    // difference is zero everywhere.
    if (previous.empty()) previous = blurred;
    cv::absdiff(blurred, previous, delta);
    // Strictly greater counts as changed: a difference of 14 becomes 0, one of 15 becomes 255.
    cv::threshold(delta, mask, 14, 255, cv::THRESH_BINARY);
    // Opening erases changed spots too small to hold the 11x11 ellipse and keeps larger areas. The
    // constant black border makes everything outside the picture count as unchanged.
    cv::morphologyEx(mask, opened, cv::MORPH_OPEN, kernel, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    benchmark::DoNotOptimize(cv::mean(opened)[0] + cv::mean(blurred)[0]);
    previous = blurred.clone();
  }
}
BENCHMARK(BM_Cut_Bare)->Unit(benchmark::kMillisecond);

void BM_Ocr_Detector(benchmark::State& state) {
  quiet();
  OCRDetector detector(std::nullopt);
  // Loading the languages happens once, before the loop, and is not part of the timing.
  detector.initialize({OCRLanguage::DEU, OCRLanguage::ENG});
  const cv::Mat frame = slide(kSlides[state.range(0)], "Agenda 2024");
  for (auto _ : state) benchmark::DoNotOptimize(detector.predict(frame));
}
// Registers one run for each of the arguments 0, 1 and 2. They index kSlides unchecked, so the
// range has to follow the length of that array.
BENCHMARK(BM_Ocr_Detector)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Tesseract as the detector sets it up, for the bare runs.
struct BareTesseract {
  BareTesseract() {
    api.SetVariable("debug_file", "/dev/null");
    // The same two languages in the same order as BM_Ocr_Detector requests, since another set
    // would change the recognition work being compared.
    api.Init(OCRDetector::findTessdata(std::nullopt).c_str(), "deu+eng");
    api.SetPageSegMode(tesseract::PSM_AUTO_OSD);
    api.SetVariable("user_defined_dpi", "300");
  }
  ~BareTesseract() { api.End(); }
  tesseract::TessBaseAPI api;
};

void BM_Ocr_Recognition(benchmark::State& state) {
  BareTesseract tesseract;
  std::vector<uchar> bmp;
  // Preprocessing and BMP encoding stay outside the loop, so this row times recognition only;
  // BM_Ocr_BarePath includes them.
  cv::imencode(".bmp", OCRDetector::preprocess(slide(kSlides[state.range(0)], "Agenda 2024")), bmp);
  Pix* pix = pixReadMem(bmp.data(), bmp.size());
  for (auto _ : state) {
    // Setting the image again drops the previous recognition results. Without it, GetUTF8Text
    // would reuse the finished recognition from the second pass on.
    tesseract.api.SetImage(pix);
    char* text = tesseract.api.GetUTF8Text();
    benchmark::DoNotOptimize(text);
    // GetUTF8Text hands over an array made with new[], so the caller must release it this way.
    delete[] text;
  }
  pixDestroy(&pix);
}
BENCHMARK(BM_Ocr_Recognition)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_Ocr_BarePath(benchmark::State& state) {
  BareTesseract tesseract;
  const cv::Mat frame = slide(kSlides[state.range(0)], "Agenda 2024");
  for (auto _ : state) {
    cv::Mat grey, scaled, blurred, binary;
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    // The longer side is brought down to 1000: for 1280x720 the factor is 1000 / 1280 = 0.78125,
    // giving about 1000x562. Smaller pictures are never enlarged.
    const double scale = 1000.0 / std::max(grey.cols, grey.rows);
    if (scale < 1.0) {
      cv::resize(grey, scaled, cv::Size(), scale, scale, cv::INTER_AREA);
    } else {
      // Shares the pixels of grey without copying, which works because the blur writes into a
      // separate picture.
      scaled = grey;
    }
    cv::GaussianBlur(scaled, blurred, cv::Size(3, 3), 0);
    // Otsu's method picks the threshold from the histogram, so the 0 passed here is ignored.
    cv::threshold(blurred, binary, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    // After thresholding, a mean below 128 says that more than half the pixels are black, so the
    // text is light on dark. The dark slide is inverted here, which gives all slides dark text on
    // white.
    if (cv::mean(binary)[0] < 128) cv::bitwise_not(binary, binary);
    std::vector<uchar> bmp;
    cv::imencode(".bmp", binary, bmp);
    Pix* pix = pixReadMem(bmp.data(), bmp.size());
    tesseract.api.SetImage(pix);
    char* text = tesseract.api.GetUTF8Text();
    benchmark::DoNotOptimize(text);
    delete[] text;
    pixDestroy(&pix);
  }
}
BENCHMARK(BM_Ocr_BarePath)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

std::string reading() {
  std::string text;
  const char* words[] = {"Agenda", "2024", "Kaffee", "Pause", "Übersicht", "der", "Themen", "a", "Straße", "12"};
  // Stops at the first length of 2000 or more, so the text can run over by part of a word. The
  // length is in bytes, and Ü and ß take two each in UTF-8, so there are somewhat fewer
  // characters.
  for (std::size_t i = 0; text.size() < 2000; ++i) {
    text += words[i % 10];
    // A line break follows words 0, 7, 14 and so on. As 7 and 10 share no factor, the breaks move
    // through the whole word list instead of always following the same word.
    text += i % 7 == 0 ? "\n" : " ";
  }
  return text;
}

void BM_Text_Rules(benchmark::State& state) {
  const std::string text = reading();
  const std::vector<std::string> exclusion = {"break", "Pause"};
  const std::vector<std::string> inclusion = {"Agenda"};
  for (auto _ : state) {
    // Built anew in each pass, so conversion to UTF-16 and post-processing are timed together with
    // the four rules.
    tavo::detection::ocr::OCRDetectorResult result(
        tavo::detection::ocr::postProcess(tavo::detection::ocr::toUtf16(text)));
    benchmark::DoNotOptimize(result.getDetectedKeywords(exclusion));
    benchmark::DoNotOptimize(result.getDetectedKeywords(inclusion));
    benchmark::DoNotOptimize(result.isLotsOfDigits(20));
    benchmark::DoNotOptimize(result.isLotsOfWords(70));
  }
}
BENCHMARK(BM_Text_Rules)->Unit(benchmark::kMicrosecond);

void BM_Text_Bare(benchmark::State& state) {
  const std::string text = reading();
  for (auto _ : state) {
    int digits = 0;
    int spaces = 0;
    for (char c : text) {
      // Each comparison adds 0 or 1, so the floor is a single pass over the bytes without any
      // decoding.
      digits += c >= '0' && c <= '9';
      spaces += c == ' ' || c == '\n';
    }
    benchmark::DoNotOptimize(digits + spaces);
  }
}
BENCHMARK(BM_Text_Bare)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
