/*
 * Checks the texts, types, device ids, payloads and equality of the automatic cutting events. A
 * table runs each event through the base class interface, as consumers see it. The presentation
 * event, with its ranked suffixes and nested payload, and the value equality of audio events have
 * tests of their own.
 */
#include "autocut/events/auto_cut_event.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace tavo::autocut {
namespace {

using detection::VideoCutState;
using detection::audio::AudioLabel;

TEST(AutoCutEventTest, TextsTypesAndDevices) {
  struct Case {
    // Held through the base pointer, so the calls below go through virtual dispatch. An event
    // class that does not override deviceId must therefore report -1.
    std::shared_ptr<const AutoCutEvent> event;
    std::string msg;
    std::string text;
    AutoCutEventType type;
    std::int64_t deviceId;
  };
  const std::vector<Case> cases = {
      {std::make_shared<AudioEvent>(AudioLabel::SPEECH, 3, true), "Detected speech (dominant)",
       "AudioEvent{label=SPEECH, deviceId=3, dominantSpeaker=true}", AutoCutEventType::AUDIO_CHANGED, 3},
      {std::make_shared<AudioEvent>(AudioLabel::CHILD_SPEECH_KID_SPEAKING, 4, false),
       "Detected child_speech_kid_speaking",
       "AudioEvent{label=CHILD_SPEECH_KID_SPEAKING, deviceId=4, dominantSpeaker=false}",
       AutoCutEventType::AUDIO_CHANGED, 4},
      {std::make_shared<CutEvent>(AutoCutSwitcherState{"2", "Stage left", false}), "Cutting to Stage left",
       "CutEvent{switcherDescriptor=2, cameraName='Stage left'}", AutoCutEventType::CUT, -1},
      {std::make_shared<CutEvent>(AutoCutSwitcherState{std::nullopt, "Unknown Input", true}),
       "Cutting to Unknown Input", "CutEvent{switcherDescriptor=null, cameraName='Unknown Input'}",
       AutoCutEventType::CUT, -1},
      {std::make_shared<DebugEvent>("Stage.FREE -> No change"), "Stage.FREE -> No change",
       "DebugEvent{msg=Stage.FREE -> No change}", AutoCutEventType::DEBUG, -1},
      {std::make_shared<HeadTrackingReadinessEvent>(3, true), "Head tracking readiness ready",
       "HeadTrackingReadinessEvent{deviceId=3, ready=true}", AutoCutEventType::HEAD_TRACKING_READINESS_CHANGED, 3},
      {std::make_shared<HeadTrackingReadinessEvent>(3, false), "Head tracking readiness not ready",
       "HeadTrackingReadinessEvent{deviceId=3, ready=false}", AutoCutEventType::HEAD_TRACKING_READINESS_CHANGED, 3},
      {std::make_shared<OverlayStateChangedEvent>(true), "Overlay active. Blocking cuts.",
       "OverlayStateChangedEvent{overlayActive=true}", AutoCutEventType::OVERLAY_STATE_CHANGED, -1},
      {std::make_shared<OverlayStateChangedEvent>(false), "No overlay active. Allowing cuts.",
       "OverlayStateChangedEvent{overlayActive=false}", AutoCutEventType::OVERLAY_STATE_CHANGED, -1},
      {std::make_shared<PersonTrackingEvent>(false, true, 5), "Person lost",
       "PersonTrackingEvent{trackingPerson=false, speakerFocus=true, deviceId=5}",
       AutoCutEventType::PERSON_TRACKING_CHANGED, 5},
      {std::make_shared<PresetAppliedEvent>(6, 42), "Preset #42", "PresetAppliedEvent{deviceId=6, presetId=42}",
       AutoCutEventType::PRESET_APPLIED, 6},
      {std::make_shared<StateEvent>(true), "AutoCut is now running", "StateEvent{running=true}",
       AutoCutEventType::STATE_CHANGED, -1},
      {std::make_shared<StateEvent>(false), "AutoCut is now stopped", "StateEvent{running=false}",
       AutoCutEventType::STATE_CHANGED, -1},
  };
  for (const auto& c : cases) {
    // The expected text names the failing row, since all rows share the same four checks.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.event->getMsg(), c.msg);
    EXPECT_EQ(c.event->toString(), c.text);
    EXPECT_EQ(c.event->getType(), c.type);
    EXPECT_EQ(c.event->deviceId(), c.deviceId);
  }
}

TEST(AutoCutEventTest, PresentationTextsTakeOneSuffix) {
  // All four flags are set, so the expected text depends purely on the ranking: the exclusion
  // keyword must win over the other three.
  PresentationReaderState both{true, true, true, true, "Q&A"};
  // Only the last-ranked flag is set, which takes the chain through to its final branch.
  PresentationReaderState words{false, false, false, true, std::nullopt};
  struct Case {
    VideoCutState detection;
    std::optional<PresentationReaderState> reader;
    std::string msg;
  };
  // The reader state counts for CUT alone: ANIMATION and BLACK get the state with every flag set
  // and still show no suffix.
  for (const auto& [detection, reader, msg] :
       {Case{VideoCutState::CUT, both, "Slide changed [Exclusion Keyword Detected]"},
        Case{VideoCutState::CUT, words, "Slide changed [Lots of Words Detected]"},
        Case{VideoCutState::CUT, std::nullopt, "Slide changed"},
        Case{VideoCutState::ANIMATION, both, "Presentation or video playing"},
        Case{VideoCutState::BLACK, both, "No change"}, Case{VideoCutState::NONE, std::nullopt, "No change"}}) {
    EXPECT_EQ(PresentationChangedEvent(2, detection, reader).getMsg(), msg);
  }
  PresentationChangedEvent event(2, VideoCutState::CUT, words);
  EXPECT_EQ(event.toString(),
            "PresentationChangedEvent{deviceId=2, detection=CUT, readerState=PresentationReaderState["
            "hasExclusionKeyword=false, hasInclusionKeyword=false, hasLotsOfNumbers=false, hasLotsOfWords=true, "
            "currentText=null]}");
  // Each call of payload() builds a new value, so this compares two separate objects member by
  // member, not one with itself.
  EXPECT_EQ(event.payload(), event.payload());
  // rfind with position 0 can match only at the start, which makes it a prefix test; the reader
  // state's full text is already covered by the check on toString above.
  EXPECT_EQ(event.payload().toString().rfind("Payload[detection=CUT, readerState=PresentationReaderState[", 0), 0u);
  // Compared as parsed JSON, so spacing and member order do not matter. The absent currentText
  // must appear as an explicit null.
  EXPECT_EQ(*event.getPayload(), nlohmann::json::parse(R"({"detection": "CUT", "readerState": {
      "hasExclusionKeyword": false, "hasInclusionKeyword": false, "hasLotsOfNumbers": false,
      "hasLotsOfWords": true, "currentText": null}})"));
}

TEST(AutoCutEventTest, PayloadsAndAudioEquality) {
  AudioEvent first(AudioLabel::SPEECH, 3, true);
  // Lets the wall clock move on, so that the two events differ in their instant and the equality
  // below shows that the instant is ignored.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  AudioEvent later(AudioLabel::SPEECH, 3, true);
  EXPECT_NE(first.timestamp(), later.timestamp());
  EXPECT_EQ(first, later);
  EXPECT_EQ(first.hashCode(), later.hashCode());
  // Same label and device, but a change of dominance alone must make a new event; otherwise a
  // producer that drops repeats would lose it.
  EXPECT_FALSE(first == AudioEvent(AudioLabel::SPEECH, 3, false));
  // The payload is a bare JSON boolean, not an object.
  EXPECT_EQ(*first.getPayload(), true);
  // An event class without a payload answers with an empty optional, which is distinct from a JSON
  // null.
  EXPECT_EQ(PresetAppliedEvent(1, 2).getPayload(), std::nullopt);
}

}  // namespace
}  // namespace tavo::autocut
