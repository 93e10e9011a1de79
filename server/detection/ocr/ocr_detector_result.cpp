/*
 * Holds one reading's text with its words, split once at construction, and answers the keyword,
 * digit and word questions from them.
 */
#include "detection/ocr/ocr_detector_result.h"

#include <algorithm>

#include "detection/ocr/ocr_text.h"

namespace tavo::detection::ocr {

// The words are split from the member, as the parameter has been moved from; text_ must stay
// declared before words_.
OCRDetectorResult::OCRDetectorResult(std::u16string text) : text_(std::move(text)), words_(splitWords(text_)) {}

std::string OCRDetectorResult::utf8Text() const {
  return toUtf8(text_);
}

std::vector<std::string> OCRDetectorResult::getDetectedKeywords(const std::vector<std::string>& keywords) const {
  std::vector<std::u16string> lowerWords;
  for (const auto& word : words_) {
    if (word.size() >= kMinWordLength) lowerWords.push_back(toLowerCase(word));
  }
  std::vector<std::string> detected;
  for (const auto& keyword : keywords) {
    const auto lowerKeyword = toLowerCase(toUtf16(keyword));
    // Below 2 means equal or one edit apart: "agnda" matches "agenda" by one insertion.
    if (std::any_of(lowerWords.begin(), lowerWords.end(),
                    [&](const std::u16string& word) { return computeDistance(word, lowerKeyword) < 2; })) {
      detected.push_back(keyword);
    }
  }
  return detected;
}

bool OCRDetectorResult::isLotsOfDigits(std::int32_t digitThreshold) const {
  const auto digits = std::count_if(text_.begin(), text_.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
  return digits > digitThreshold;
}

bool OCRDetectorResult::isLotsOfWords(std::int32_t textThreshold) const {
  // Compared as signed numbers, so a negative threshold is exceeded even by no words.
  return static_cast<std::int64_t>(words_.size()) > textThreshold;
}

}  // namespace tavo::detection::ocr
