#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tavo::detection {

// What text reading found on a slide: the presentation analyser reports it, automatic cutting weighs it.
struct PresentationReaderState {
  bool hasExclusionKeyword = false;
  bool hasInclusionKeyword = false;
  bool hasLotsOfNumbers = false;
  bool hasLotsOfWords = false;
  std::optional<std::string> currentText;

  bool operator==(const PresentationReaderState&) const = default;
  std::string toString() const;
  nlohmann::json toJson() const;
};

}  // namespace tavo::detection
