#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavo::detection::ocr {

// The post-processed text of one reading and the questions the presentation analyser asks of it. Immutable.
class OCRDetectorResult {
 public:
  // The shortest recognised word that may count as a keyword.
  static constexpr std::size_t kMinWordLength = 4;

  explicit OCRDetectorResult(std::u16string text);

  const std::u16string& text() const { return text_; }
  std::string utf8Text() const;

  // The keywords, unchanged and in their order (duplicates too), that a word of the text of at least four
  // characters matches within one edit, both lower-cased.
  std::vector<std::string> getDetectedKeywords(const std::vector<std::string>& keywords) const;
  // More ASCII digits than the threshold.
  bool isLotsOfDigits(std::int32_t digitThreshold) const;
  // More words than the threshold.
  bool isLotsOfWords(std::int32_t textThreshold) const;

  friend bool operator==(const OCRDetectorResult& a, const OCRDetectorResult& b) { return a.text_ == b.text_; }

 private:
  std::u16string text_;
  std::vector<std::u16string> words_;
};

}  // namespace tavo::detection::ocr
