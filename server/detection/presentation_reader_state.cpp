/*
 * Writes the state as text and as a JSON object. Both carry the same five fields under the same
 * names, so a new field has to be added to each.
 */
#include "detection/presentation_reader_state.h"

#include "core/java_text.h"

namespace tavo::detection {

std::string PresentationReaderState::toString() const {
  return core::RecordText("PresentationReaderState")
      .add("hasExclusionKeyword", hasExclusionKeyword)
      .add("hasInclusionKeyword", hasInclusionKeyword)
      .add("hasLotsOfNumbers", hasLotsOfNumbers)
      .add("hasLotsOfWords", hasLotsOfWords)
      .add("currentText", currentText)
      .str();
}

// A missing text becomes JSON null, so the key currentText is present in every object.
nlohmann::json PresentationReaderState::toJson() const {
  return {{"hasExclusionKeyword", hasExclusionKeyword},
          {"hasInclusionKeyword", hasInclusionKeyword},
          {"hasLotsOfNumbers", hasLotsOfNumbers},
          {"hasLotsOfWords", hasLotsOfWords},
          {"currentText", currentText ? nlohmann::json(*currentText) : nlohmann::json()}};
}

}  // namespace tavo::detection
