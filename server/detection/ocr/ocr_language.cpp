/*
 * Translates languages between enum constants, upper-case names and Tesseract codes through one
 * table, and joins lists of them into text.
 */
#include "detection/ocr/ocr_language.h"

namespace tavo::detection::ocr {
namespace {

struct Names {
  OCRLanguage language;
  std::string_view name;
  std::string_view code;
};

// Indexed by the enum's value, so the rows must follow its declaration order; swapped rows would
// silently give another language's code.
constexpr std::array<Names, 4> kNames{{{OCRLanguage::DEU, "DEU", "deu"},
                                       {OCRLanguage::ENG, "ENG", "eng"},
                                       {OCRLanguage::FRA, "FRA", "fra"},
                                       {OCRLanguage::SPA, "SPA", "spa"}}};

}  // namespace

std::string_view toString(OCRLanguage language) {
  // A value outside the table makes at throw std::out_of_range.
  return kNames.at(static_cast<std::size_t>(language)).name;
}

std::string_view getLanguage(OCRLanguage language) {
  return kNames.at(static_cast<std::size_t>(language)).code;
}

std::optional<OCRLanguage> ocrLanguageFromName(std::string_view name) {
  for (const auto& names : kNames) {
    // Only names are compared, case included, so "deu" finds nothing.
    if (names.name == name) return names.language;
  }
  return std::nullopt;
}

std::string toString(const std::vector<OCRLanguage>& languages) {
  std::string text = "[";
  for (std::size_t i = 0; i < languages.size(); ++i) {
    if (i > 0) text += ", ";
    text += toString(languages[i]);
  }
  return text + "]";
}

// Order and duplicates are kept, so the same languages in another order give a different string.
std::string getLangString(const std::vector<OCRLanguage>& languages) {
  std::string text;
  for (std::size_t i = 0; i < languages.size(); ++i) {
    if (i > 0) text += '+';
    text += getLanguage(languages[i]);
  }
  return text;
}

}  // namespace tavo::detection::ocr
