#include "devices/component_kinds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "devices/component_feedback.h"
#include "devices/component_id.h"
#include "devices/component_patch_dto.h"
#include "live/gui_update.h"
#include "live/state_dto.h"

namespace tavo::devices {

using live::AudioLevelStateDto;
using live::CropFrameDto;
using live::GUIUpdate;
using live::GUIUpdateType;
using live::PositionalTriggerStateDto;
namespace {

TEST(ComponentIdTest, ParsesOnlyExactConstantNames) {
  EXPECT_EQ(parseComponentId("INPUT_NDI"), ComponentId::INPUT_NDI);
  EXPECT_EQ(parseComponentId("CONTROLLER_Z_CAM_VISCA"), ComponentId::CONTROLLER_Z_CAM_VISCA);
  for (const char* text : {"input_ndi", "Input_Ndi", " INPUT_NDI", "INPUT_NDI ", "", "NDIInputComponent"}) {
    EXPECT_THROW(parseComponentId(text), std::invalid_argument) << text;
  }
}

TEST(ComponentIdTest, EveryKindRoundTripsThroughItsNameAndJson) {
  std::set<std::string_view> keys;
  for (auto id : allComponentIds()) {
    EXPECT_EQ(parseComponentId(componentIdName(id)), id);
    nlohmann::ordered_json json = id;
    EXPECT_EQ(json.get<ComponentId>(), id);
    keys.insert(settingsKey(id));
  }
  EXPECT_EQ(keys.size(), kComponentIdCount);
  EXPECT_THROW(nlohmann::ordered_json("recorder").get<ComponentId>(), std::invalid_argument);
}

// A kind missing from a derived order would silently never be written or applied.
TEST(ComponentIdTest, EveryDerivedOrderNamesEveryKindOnce) {
  const std::pair<const char*, const std::array<ComponentId, kComponentIdCount>*> orders[] = {
      {"document", &kDocumentOrder}, {"apply", &kApplyOrder}, {"patch members", &ComponentPatchDto::keyOrder()}};
  for (const auto& [name, order] : orders) {
    SCOPED_TRACE(name);
    std::set<ComponentId> kinds(order->begin(), order->end());
    EXPECT_EQ(kinds.size(), kComponentIdCount);
    EXPECT_TRUE(isPermutationOfAllKinds(*order));
  }
  for (std::size_t i = 0; i < kComponentIdCount; ++i) {
    EXPECT_EQ(getBaseClass(kApplyOrder[i]) == BaseKind::INPUT, i < kInputKindCount) << componentIdName(kApplyOrder[i]);
  }
}

TEST(ComponentIdTest, BaseKindsGroupTheKindsIntoTenSlots) {
  std::map<BaseKind, int> kindsPerSlot;
  for (auto id : allComponentIds()) ++kindsPerSlot[getBaseClass(id)];
  const std::map<BaseKind, int> expected{{BaseKind::INPUT, 6},       {BaseKind::AUDIO_ANALYZER, 1},
                                         {BaseKind::TRACKER, 2},     {BaseKind::PRESENTATION_ANALYZER, 1},
                                         {BaseKind::DIRECTOR, 5},    {BaseKind::CONTROLLER, 11},
                                         {BaseKind::RECORDER, 1},    {BaseKind::AUTO_CUT, 5},
                                         {BaseKind::VMIX_FRAMER, 1}, {BaseKind::POSITIONAL_TRIGGER, 1}};
  EXPECT_EQ(kindsPerSlot, expected);
  EXPECT_EQ(getBaseClass(ComponentId::INPUT_AUDIO), BaseKind::INPUT);
  EXPECT_EQ(getBaseClass(ComponentId::PRESENTATION_ANALYZER), BaseKind::PRESENTATION_ANALYZER);
  EXPECT_EQ(baseKindName(BaseKind::TRACKER), "TrackerComponent");
}

TEST(ComponentIdTest, OrdinalAndDocumentOrdersDifferOnlyWhereTheyShould) {
  // Ordinal order puts the audio analyser before the trackers and horse tracking before lecture; the document
  // puts it after the presentation analyser and horse tracking last among directors.
  const auto& ordinal = allComponentIds();
  EXPECT_EQ(ordinal[6], ComponentId::AUDIO_ANALYZER);
  EXPECT_EQ(ordinal[12], ComponentId::DIRECTOR_HORSE_TRACKING);
  const auto& document = ComponentPatchDto::keyOrder();
  EXPECT_EQ(document[9], ComponentId::AUDIO_ANALYZER);
  EXPECT_EQ(document[14], ComponentId::DIRECTOR_HORSE_TRACKING);
  EXPECT_EQ(std::set(document.begin(), document.end()).size(), kComponentIdCount);
}

TEST(ComponentFeedbackTest, MissingAndEmptyMessagesDiffer) {
  ComponentFeedback missing{ComponentState::ERROR, std::nullopt};
  EXPECT_EQ(missing, (ComponentFeedback{ComponentState::ERROR, std::nullopt}));
  EXPECT_NE(missing, (ComponentFeedback{ComponentState::ERROR, ""}));
  EXPECT_NE(missing, (ComponentFeedback{ComponentState::WARN, std::nullopt}));
  EXPECT_EQ(missing.toString(), "ComponentFeedback[state=ERROR, message=null]");
  EXPECT_EQ((ComponentFeedback{ComponentState::RUNNING, "ok"}).toString(),
            "ComponentFeedback[state=RUNNING, message=ok]");
}

TEST(ComponentFeedbackTest, JsonWritesStateNameAndNullMessage) {
  nlohmann::ordered_json json = ComponentFeedback{ComponentState::LOADING, std::nullopt};
  EXPECT_EQ(json.dump(), R"({"state":"LOADING","message":null})");
  EXPECT_EQ(json.get<ComponentFeedback>(), (ComponentFeedback{ComponentState::LOADING, std::nullopt}));
  EXPECT_THROW(nlohmann::ordered_json::parse(R"({"state":"loading"})").get<ComponentFeedback>(), std::invalid_argument);
}

TEST(GUIUpdateTest, ComponentsUpdatedNeedsADeviceId) {
  EXPECT_THROW(GUIUpdate::of(GUIUpdateType::COMPONENTS_UPDATED), std::invalid_argument);
  EXPECT_EQ(GUIUpdate::of(GUIUpdateType::DEVICES_UPDATED).deviceId, std::nullopt);
  EXPECT_EQ(GUIUpdate::forDevice(GUIUpdateType::COMPONENTS_UPDATED, 4).deviceId, 4);
}

TEST(StateDtoTest, WritesTargetAndFieldsWithSilenceAsFiniteLevel) {
  EXPECT_EQ(toJson(AudioLevelStateDto{3, -std::numeric_limits<double>::infinity()}).dump(),
            R"({"target":"audioLevel","deviceId":3,"level":-200.0})");
  EXPECT_EQ(toJson(PositionalTriggerStateDto{3, "2"}).dump(),
            R"({"target":"positionalTrigger","deviceId":3,"switcherInput":"2"})");
  EXPECT_EQ(toJson(CropFrameDto::empty(5)).dump(),
            R"({"target":"frame","deviceId":5,"x1":0.0,"y1":0.0,"x2":0.0,"y2":0.0})");
}

}  // namespace
}  // namespace tavo::devices
