/*
 * Applies the defaults and lower bounds of the analyser's settings, and holds the single compiled
 * copy of their record template. Both constructors end in the same initialiser list, so the
 * fallback rules stand in one place.
 */
#include "components/detectors/presentation_analyzer_settings.h"

namespace tavo::components {

using detection::ocr::OCRLanguage;

PresentationAnalyzerSettings::PresentationAnalyzerSettings()
    : PresentationAnalyzerSettings(true, std::nullopt, std::nullopt, std::nullopt, kDefaultLotsOfTextThreshold,
                                   kDefaultLotsOfDigitsThreshold) {}

// Thresholds have a floor but no ceiling: a text threshold of 0 or -5 becomes 70, while 1 stays 1.
PresentationAnalyzerSettings::PresentationAnalyzerSettings(bool ocrEnabled,
                                                           std::optional<std::vector<OCRLanguage>> languages,
                                                           std::optional<std::vector<std::string>> inclusionKeywords,
                                                           std::optional<std::vector<std::string>> exclusionKeywords,
                                                           std::int32_t lotsOfTextThreshold,
                                                           std::int32_t lotsOfDigitsThreshold)
    : ocrEnabled_(ocrEnabled),
      languages_(languages.value_or(std::vector<OCRLanguage>{OCRLanguage::DEU, OCRLanguage::ENG})),
      inclusionKeywords_(inclusionKeywords.value_or(std::vector<std::string>{})),
      exclusionKeywords_(exclusionKeywords.value_or(std::vector<std::string>{"break", "Pause"})),
      lotsOfTextThreshold_(lotsOfTextThreshold < 1 ? kDefaultLotsOfTextThreshold : lotsOfTextThreshold),
      lotsOfDigitsThreshold_(lotsOfDigitsThreshold < 1 ? kDefaultLotsOfDigitsThreshold : lotsOfDigitsThreshold) {}

}  // namespace tavo::components

// Partner of the `extern template` line in the header, without which linking would fail. It stands
// outside tavo::components because a template must be instantiated from a namespace that encloses
// its own.
template class tavo::devices::ShapedSettings<tavo::components::PresentationAnalyzerSettings,
                                             tavo::devices::ComponentId::PRESENTATION_ANALYZER>;
