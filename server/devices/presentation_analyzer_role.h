#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "detection/presentation_reader_state.h"
#include "detection/video_cut_state.h"
#include "devices/component.h"
#include "devices/device.h"
#include "runtime/stream.h"

namespace tavo::devices {

// What the presentation analyser publishes: its smoothed cut state and, when one was taken, the reading of the
// slide.
struct PresentationAnalysisState {
  detection::VideoCutState cutState = detection::VideoCutState::NONE;
  std::optional<detection::PresentationReaderState> readerState;

  bool operator==(const PresentationAnalysisState&) const = default;
  // "PresentationAnalysisState[cutState=CUT, readerState=null]".
  std::string toString() const {
    return "PresentationAnalysisState[cutState=" + std::string(detection::toString(cutState)) +
           ", readerState=" + (readerState ? readerState->toString() : std::string("null")) + "]";
  }
};

// The role of a device's presentation analyser: the presentation automatic-cutting role follows its states.
class PresentationAnalyzerRole : public virtual Component {
 public:
  static constexpr std::string_view kRoleName = "PresentationAnalyzerComponent";

  // Every change of the smoothed cut state, in the order of the changes, with the slide's reading where one was
  // made. A subscriber gets only later states; completes at uninstall.
  virtual runtime::Stream<PresentationAnalysisState> getUpdates() const = 0;
  // The smoothed cut state now.
  virtual detection::VideoCutState getCutState() const = 0;
};

inline std::shared_ptr<PresentationAnalyzerRole> presentationAnalyzerComponent(const Device& device) {
  return device.getComponent<PresentationAnalyzerRole>(BaseKind::PRESENTATION_ANALYZER);
}

}  // namespace tavo::devices
