#pragma once

#include <string>

#include "detection/audio/audio_label.h"
#include "devices/component.h"
#include "runtime/stream.h"

namespace tavo::devices {

// The current sound label of a device with the level of the block that brought it.
struct AudioAnalyzerResult {
  detection::audio::AudioLabel label = detection::audio::AudioLabel::SILENCE;
  double level = 0.0;

  // "AudioAnalyzerResult[label=SPEECH, level=0.5]".
  std::string toString() const;
  // Levels compared by value, NaN equal to itself.
  friend bool operator==(const AudioAnalyzerResult& a, const AudioAnalyzerResult& b);
};

// What the audio analyser of a device offers the other components: one result per audio block on the thread
// that brought it, and the label it holds now.
class AudioAnalyzerRole : public virtual Component {
 public:
  static constexpr std::string_view kRoleName = "AudioAnalyzerComponent";

  virtual runtime::Stream<AudioAnalyzerResult> getUpdates() const = 0;
  // Any thread.
  virtual detection::audio::AudioLabel currentLabel() const = 0;
};

}  // namespace tavo::devices
