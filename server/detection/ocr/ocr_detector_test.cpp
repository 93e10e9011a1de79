/*
 * Runs the detector against real Tesseract and rendered slides, covering the folder search, the
 * restart rules, reading and preprocessing. Slides and system language data are found through the
 * macros TAVO_OCR_SLIDES_DIR and TAVO_SYSTEM_TESSDATA. A temporary assets folder with English
 * alone makes a start with German fail predictably.
 */
#include "detection/ocr/ocr_detector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "detection/ocr/ocr_text.h"

namespace tavo::detection::ocr {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

cv::Mat slide(const std::string& name) {
  auto image = cv::imread(std::string(TAVO_OCR_SLIDES_DIR) + "/" + name + ".png", cv::IMREAD_COLOR);
  // imread reports a missing or unreadable file by an empty picture, so it is turned into an
  // exception that names the slide.
  if (image.empty()) throw std::runtime_error("missing slide " + name);
  return image;
}

// An assets folder whose tessdata holds English only.
class EnglishAssets {
 public:
  EnglishAssets() {
    std::string pattern = (fs::temp_directory_path() / "tavo-ocr-XXXXXX").string();
    // mkdtemp replaces the six X in place, so it needs a writable string, and gives each instance
    // a folder of its own.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    fs::create_directory(root_ / "tessdata");
    fs::copy_file(fs::path(TAVO_SYSTEM_TESSDATA) / "eng.traineddata", root_ / "tessdata" / "eng.traineddata");
  }
  ~EnglishAssets() {
    std::error_code ignored;
    // The error code form keeps a failed clean-up from throwing out of the destructor.
    fs::remove_all(root_, ignored);
  }
  const fs::path& path() const { return root_; }

 private:
  fs::path root_;
};

TEST(OcrDetectorTest, TessdataComesFromTheAssetsFolderFirst) {
  EnglishAssets assets;
  EXPECT_EQ(OCRDetector::findTessdata(assets.path().string()), assets.path() / "tessdata");
  // Absent or blank, only the fixed places and the system's data are looked at.
  EXPECT_EQ(OCRDetector::findTessdata("  "), fs::path(TAVO_SYSTEM_TESSDATA));
  // This and the check above need a working folder where none of the fixed relative places holds a
  // readable tessdata, as those come before the system's.
  EXPECT_EQ(OCRDetector::findTessdata(std::nullopt), fs::path(TAVO_SYSTEM_TESSDATA));
}

// The steps share one detector and build on each other, so their order matters.
TEST(OcrDetectorTest, LanguagesDecideWhetherTesseractStartsAgain) {
  EnglishAssets assets;
  OCRDetector detector(assets.path().string());
  detector.initializeIfNecessary({});
  EXPECT_FALSE(detector.isInitialized()) << "no languages asked, none held: nothing to do";
  EXPECT_THROW(detector.initialize({}), std::invalid_argument);

  EXPECT_EQ(detector.predict(slide("agenda_light")), OCRDetectorResult(u"")) << "uninitialised";
  // An uninitialised predict returns before it records anything.
  EXPECT_FALSE(detector.getLastResult());

  // German is missing from this tessdata.
  EXPECT_THAT([&] { detector.initialize({OCRLanguage::DEU}); },
              ::testing::ThrowsMessage<TesseractFailedToInitializeException>("Could not initialize tesseract."));
  EXPECT_FALSE(detector.isInitialized());

  // The failed start recorded no languages, so "eng" still differs from the empty string and
  // Tesseract is started.
  detector.initializeIfNecessary({OCRLanguage::ENG});
  EXPECT_TRUE(detector.isInitialized());
  EXPECT_EQ(detector.currentLanguages(), std::vector<OCRLanguage>{OCRLanguage::ENG});

  detector.close();
  EXPECT_FALSE(detector.isInitialized());
  EXPECT_TRUE(detector.currentLanguages().empty());
  detector.initializeIfNecessary({OCRLanguage::ENG});
  EXPECT_TRUE(detector.isInitialized()) << "a closed detector starts again";
  EXPECT_NE(OCRDetector(std::nullopt).serial(), detector.serial());
}

TEST(OcrDetectorTest, ReadsRenderedSlides) {
  // Without an assets folder the data normally come from the system, which must then have both
  // German and English.
  OCRDetector detector(std::nullopt);
  detector.initialize({OCRLanguage::DEU, OCRLanguage::ENG});
  struct Case {
    const char* slide;
    const char* text;
  };
  // The dark slide passes through the inversion and the full HD one through the scaling. Only a
  // substring is asked for, so other recognised text does not matter.
  for (const auto& c : {Case{"agenda_light", "Agenda 2024"}, Case{"agenda_dark", "Agenda 2024"},
                        Case{"agenda_full_hd", "Agenda 2024"}, Case{"kaffee", "Kaffee Pause"}}) {
    const auto result = detector.predict(slide(c.slide));
    EXPECT_THAT(result.utf8Text(), HasSubstr(c.text)) << c.slide;
    EXPECT_EQ(detector.getLastResult(), result);
  }
  const auto digits = detector.predict(slide("digits"));
  // The threshold itself is not enough: at least 21 digits must be read.
  EXPECT_TRUE(digits.isLotsOfDigits(20)) << digits.utf8Text();
  EXPECT_EQ(detector.predict(slide("agenda_light")).getDetectedKeywords({"agenda", "pause"}),
            std::vector<std::string>{"agenda"});
}

TEST(OcrDetectorTest, PreprocessingShrinksLargePicturesAndGivesDarkTextOnWhite) {
  const auto fullHd = OCRDetector::preprocess(slide("agenda_full_hd"));
  EXPECT_EQ(fullHd.cols, 1000);
  // 1080 * 1000 / 1920 is 562.5, which cvRound takes to the even neighbour, 562.
  EXPECT_EQ(fullHd.rows, cvRound(1080 * 1000.0 / 1920));
  // A larger side of exactly 1000 is the limit that is not scaled.
  EXPECT_EQ(OCRDetector::preprocess(cv::Mat(800, 1000, CV_8UC3, cv::Scalar(255, 255, 255))).size(),
            cv::Size(1000, 800));
  for (const char* name : {"agenda_light", "agenda_dark"}) {
    // Both slides must come out mostly white, whichever ground they started with.
    EXPECT_GT(cv::mean(OCRDetector::preprocess(slide(name)))[0], 128) << name;
  }
}

}  // namespace
}  // namespace tavo::detection::ocr
