#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavo::detection::ocr {

// A language that text recognition reads, by its Tesseract data name.
enum class OCRLanguage { DEU, ENG, FRA, SPA };

inline constexpr std::array kOCRLanguages{OCRLanguage::DEU, OCRLanguage::ENG, OCRLanguage::FRA, OCRLanguage::SPA};

// "DEU", ...
std::string_view toString(OCRLanguage language);
// "deu", ...: Tesseract finds the language's data by it.
std::string_view getLanguage(OCRLanguage language);
// The constant named exactly `name`, else none.
std::optional<OCRLanguage> ocrLanguageFromName(std::string_view name);
// "[DEU, ENG]".
std::string toString(const std::vector<OCRLanguage>& languages);
// The codes joined by "+" in list order ("deu+eng"); empty for no languages.
std::string getLangString(const std::vector<OCRLanguage>& languages);

}  // namespace tavo::detection::ocr
