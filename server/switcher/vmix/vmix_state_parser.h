#pragma once

#include <cstdint>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "switcher/data/switcher_types.h"

namespace tavo::switcher::vmix {

// One transition button of vMix: its number (1 to 4), the effect (also the name of the function that runs it)
// and the effect's duration.
struct VMixTransitionDefinition {
  std::int32_t number = 1;
  std::string effect;
  std::int64_t durationMillis = 0;

  bool operator==(const VMixTransitionDefinition&) const = default;
  std::string toString() const;
};

// One state document of vMix (its answer to "XML"), read once and asked what the vMix driver keeps: inputs,
// overlay channels, transition buttons, programme and preview of a mix, recording and streaming. Nothing
// outside the document is fetched and no entity of a document type definition is expanded.
class VMixStateParser {
 public:
  // std::invalid_argument when the text is no well-formed XML.
  explicit VMixStateParser(std::string_view xml);

  std::vector<SwitcherInput> getInputs() const;
  // At most eight channels per overlays element; numbers below 1 or unreadable are skipped with a warning.
  std::vector<std::int32_t> getAvailableOverlays() const;
  std::vector<VMixTransitionDefinition> getTransitions() const;
  // Mix 0 is the main mix; mix n is the element numbered n + 1.
  std::optional<std::string> getActiveInput(std::int32_t mix) const;
  std::optional<std::string> getPreviewInput(std::int32_t mix) const;
  bool isRecording() const;
  bool isStreaming() const;
  // The whole text of the first element of that name, none without one.
  std::optional<std::string> getProperty(std::string_view name) const;

 private:
  std::optional<std::string> busInput(std::int32_t mix, std::string_view bus) const;
  pugi::xml_node mixElement(std::int32_t mix) const;

  pugi::xml_document document_;
};

}  // namespace tavo::switcher::vmix
