// Any bytes as vMix's XML state: the parser refuses them or answers every query.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "switcher/vmix/vmix_state_parser.h"

// Parses the input once and puts a series of queries to the result. std::invalid_argument from
// either counts as a refusal; any other exception escapes and fails the run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view xml(reinterpret_cast<const char*>(data), size);
  try {
    tavo::switcher::vmix::VMixStateParser state(xml);
    (void)state.getInputs();
    (void)state.getAvailableOverlays();
    (void)state.getTransitions();
    // Asked whether or not the XML mentions that many mixes.
    for (int mix = 0; mix < 3; ++mix) {
      (void)state.getActiveInput(mix);
      (void)state.getPreviewInput(mix);
    }
    (void)state.isRecording();
    (void)state.isStreaming();
    (void)state.getProperty("version");
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
