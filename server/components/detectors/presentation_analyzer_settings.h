#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "detection/ocr/ocr_language.h"
#include "devices/shaped_settings.h"
#include "records/value_record.h"

template <>
struct tavo::records::EnumNames<tavo::detection::ocr::OCRLanguage> {
  using L = tavo::detection::ocr::OCRLanguage;
  static constexpr std::string_view kTypeName = "OCRLanguage";
  static constexpr std::array kValues{
      std::pair{L::DEU, std::string_view("DEU")}, std::pair{L::ENG, std::string_view("ENG")},
      std::pair{L::FRA, std::string_view("FRA")}, std::pair{L::SPA, std::string_view("SPA")}};
};

namespace tavo::components {

// Settings of a presentation analyser: whether slide changes are read, in which languages, and what a reading is
// asked (keywords to include or exclude, how many digits or words make a lot). Immutable; stored with the
// device, never patched by presets.
class PresentationAnalyzerSettings {
 public:
  static constexpr std::int32_t kDefaultLotsOfTextThreshold = 70;
  static constexpr std::int32_t kDefaultLotsOfDigitsThreshold = 20;

  PresentationAnalyzerSettings();
  // Absent lists take the defaults (an empty one stays empty); thresholds below 1 take theirs.
  PresentationAnalyzerSettings(bool ocrEnabled, std::optional<std::vector<detection::ocr::OCRLanguage>> languages,
                               std::optional<std::vector<std::string>> inclusionKeywords,
                               std::optional<std::vector<std::string>> exclusionKeywords,
                               std::int32_t lotsOfTextThreshold, std::int32_t lotsOfDigitsThreshold);

  bool ocrEnabled() const { return ocrEnabled_; }
  const std::vector<detection::ocr::OCRLanguage>& languages() const { return languages_; }
  const std::vector<std::string>& inclusionKeywords() const { return inclusionKeywords_; }
  const std::vector<std::string>& exclusionKeywords() const { return exclusionKeywords_; }
  std::int32_t lotsOfTextThreshold() const { return lotsOfTextThreshold_; }
  std::int32_t lotsOfDigitsThreshold() const { return lotsOfDigitsThreshold_; }

  // The lists as the stored form reads them, where they may be absent.
  std::optional<std::vector<detection::ocr::OCRLanguage>> storedLanguages() const { return languages_; }
  std::optional<std::vector<std::string>> storedInclusionKeywords() const { return inclusionKeywords_; }
  std::optional<std::vector<std::string>> storedExclusionKeywords() const { return exclusionKeywords_; }

 private:
  bool ocrEnabled_;
  std::vector<detection::ocr::OCRLanguage> languages_;
  std::vector<std::string> inclusionKeywords_;
  std::vector<std::string> exclusionKeywords_;
  std::int32_t lotsOfTextThreshold_;
  std::int32_t lotsOfDigitsThreshold_;
};

}  // namespace tavo::components

template <>
struct tavo::records::RecordShape<tavo::components::PresentationAnalyzerSettings> {
  using T = tavo::components::PresentationAnalyzerSettings;
  static constexpr std::string_view kName = "PresentationAnalyzerSettings";
  static constexpr auto fields() {
    return std::make_tuple(component("ocrEnabled", &T::ocrEnabled), component("languages", &T::storedLanguages),
                           component("inclusionKeywords", &T::storedInclusionKeywords),
                           component("exclusionKeywords", &T::storedExclusionKeywords),
                           component("lotsOfTextThreshold", &T::lotsOfTextThreshold),
                           component("lotsOfDigitsThreshold", &T::lotsOfDigitsThreshold));
  }
};

namespace tavo::components {

using PresentationAnalyzerSettingsRecord =
    devices::ShapedSettings<PresentationAnalyzerSettings, devices::ComponentId::PRESENTATION_ANALYZER>;

}  // namespace tavo::components

// Compiled once, in presentation_analyzer_settings.cpp: the record's JSON, text and hash code are not small.
extern template class tavo::devices::ShapedSettings<tavo::components::PresentationAnalyzerSettings,
                                                    tavo::devices::ComponentId::PRESENTATION_ANALYZER>;
