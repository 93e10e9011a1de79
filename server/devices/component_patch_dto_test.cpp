#include "devices/component_patch_dto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "devices/raw_component_settings.h"
#include "devices/testing/fake_component.h"

namespace tavo::devices {
namespace {

using testing::FakeSettings;

// The document's keys in the order the stored form and REST use.
const std::vector<std::string> kKeys{"audioInput",
                                     "deckLinkInput",
                                     "dummyInput",
                                     "mjpegInput",
                                     "ndiInput",
                                     "webcamInput",
                                     "personTracker",
                                     "horseTracker",
                                     "presentationAnalyzer",
                                     "audioAnalyzer",
                                     "autoMoveDirector",
                                     "headTrackingDirector",
                                     "lectureDirector",
                                     "camSyncDirector",
                                     "horseTrackingDirector",
                                     "simulatedCropController",
                                     "panasonicController",
                                     "canonController",
                                     "birdDogController",
                                     "sonyCGIController",
                                     "sonyViscaController",
                                     "marshallViscaController",
                                     "telycamViscaController",
                                     "zCamViscaController",
                                     "obsbotViscaController",
                                     "unrealEngineController",
                                     "recorder",
                                     "audienceAutoCut",
                                     "audioAutoCut",
                                     "presentationAutoCut",
                                     "speakerAutoCut",
                                     "stageAutoCut",
                                     "vMixFramer",
                                     "positionalTrigger"};

std::vector<std::string> keysOf(const nlohmann::ordered_json& json) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  return keys;
}

// Records whose own keys are deliberately not sorted, with nested values and numbers of both kinds.
nlohmann::ordered_json recordFor(std::size_t index) {
  auto record = nlohmann::ordered_json::object();
  record["zeta"] = static_cast<int>(index);
  record["alpha"] = {{"y", 7.0}, {"b", {1, 2.5, "three"}}};
  record["mid"] = index % 2 == 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(true);
  return record;
}

TEST(ComponentPatchDtoTest, FullDocumentRoundTripsInKeyOrderWithRecordsUntouched) {
  auto document = nlohmann::ordered_json::object();
  for (std::size_t i = 0; i < kKeys.size(); ++i) document[kKeys[i]] = recordFor(i);
  const auto text = document.dump();

  // The reader must not depend on the order it meets the keys in.
  auto shuffledKeys = kKeys;
  std::shuffle(shuffledKeys.begin(), shuffledKeys.end(), std::mt19937(42));
  auto shuffled = nlohmann::ordered_json::object();
  for (const auto& key : shuffledKeys) shuffled[key] = document[key];

  RawSettingsReader reader;
  auto read = ComponentPatchDto::fromJson(nlohmann::ordered_json::parse(shuffled.dump()), reader);
  EXPECT_EQ(read.toJson().dump(), text);
  EXPECT_EQ(keysOf(read.toJson()), kKeys);
  EXPECT_TRUE(read == ComponentPatchDto::fromJson(document, reader));
}

TEST(ComponentPatchDtoTest, TypedAndRawRecordsMixInOneDocument) {
  ComponentFactory readers;
  readers.registerSettingsReader(ComponentId::PERSON_TRACKER, FakeSettings::reader(ComponentId::PERSON_TRACKER));
  auto json = nlohmann::ordered_json::parse(R"({"personTracker":{"value":"p"},"recorder":{"file":"out.avi"}})");
  auto document = ComponentPatchDto::fromJson(json, readers);
  ASSERT_NE(dynamic_cast<const FakeSettings*>(document.get(ComponentId::PERSON_TRACKER).get()), nullptr);
  ASSERT_NE(dynamic_cast<const RawComponentSettings*>(document.get(ComponentId::RECORDER).get()), nullptr);
  auto written = document.toJson();
  EXPECT_EQ(written["personTracker"].dump(), R"({"value":"p"})");
  EXPECT_EQ(written["recorder"].dump(), R"({"file":"out.avi"})");
}

TEST(ComponentPatchDtoTest, EmptyObjectReadsAllEmptyAndWritesAllNulls) {
  auto document = ComponentPatchDto::fromJson(nlohmann::ordered_json::object(), RawSettingsReader());
  EXPECT_TRUE(document == ComponentPatchDto());
  auto written = document.toJson();
  EXPECT_EQ(keysOf(written), kKeys);
  for (const auto& [key, value] : written.items()) EXPECT_TRUE(value.is_null()) << key;
  EXPECT_TRUE(document.checkValid());
}

TEST(ComponentPatchDtoTest, ReadsOnlyExactKeysAndIgnoresOthers) {
  auto json = nlohmann::ordered_json::parse(
      R"({"MjpegInput":{"a":1},"mjpeginput":{"a":2},"extra":3,"ndiInput":null,"mjpegInput":{"a":4}})");
  auto document = ComponentPatchDto::fromJson(json, RawSettingsReader());
  ASSERT_NE(document.get(ComponentId::INPUT_MJPEG), nullptr);
  EXPECT_EQ(document.get(ComponentId::INPUT_MJPEG)->toJson().dump(), R"({"a":4})");
  EXPECT_EQ(document.get(ComponentId::INPUT_NDI), nullptr);
  EXPECT_FALSE(document.toJson().contains("extra"));
}

TEST(ComponentPatchDtoTest, RejectsValuesThatAreNotDocuments) {
  RawSettingsReader reader;
  for (const char* text : {"[]", "\"text\"", "3", R"({"ndiInput":5})", R"({"recorder":[1]})"}) {
    EXPECT_THROW(ComponentPatchDto::fromJson(nlohmann::ordered_json::parse(text), reader), std::invalid_argument)
        << text;
  }
}

SettingsPtr fake(ComponentId kind, std::string value = "x") {
  return FakeSettings::of(kind, std::move(value));
}

TEST(ComponentPatchDtoTest, ValidityAllowsOnePerGroup) {
  using enum ComponentId;
  struct Case {
    const char* name;
    std::vector<ComponentId> kinds;
    bool valid;
  };
  const std::vector<Case> cases{
      {"nothing", {}, true},
      {"two inputs", {INPUT_NDI, INPUT_WEBCAM}, false},
      {"tracker and presentation analyser", {PERSON_TRACKER, PRESENTATION_ANALYZER}, false},
      {"two trackers", {PERSON_TRACKER, HORSE_TRACKER}, false},
      {"two directors", {DIRECTOR_LECTURE, DIRECTOR_CAM_SYNC}, false},
      {"two controllers", {CONTROLLER_CANON, CONTROLLER_UNREAL_ENGINE}, false},
      {"two automatic-cutting roles", {AUTO_CUT_AUDIO, AUTO_CUT_STAGE}, false},
      {"one of each",
       {INPUT_NDI, CONTROLLER_CANON, DIRECTOR_HEAD_TRACKING, PERSON_TRACKER, AUTO_CUT_SPEAKER, AUDIO_ANALYZER, RECORDER,
        FRAMER_VMIX, POSITIONAL_TRIGGER},
       true},
  };
  for (const auto& test : cases) {
    ComponentPatchDto document;
    for (auto kind : test.kinds) document = document.with(kind, fake(kind));
    EXPECT_EQ(document.checkValid(), test.valid) << test.name;
  }
}

TEST(ComponentPatchDtoTest, EqualityAndHashFollowRecordValues) {
  ComponentPatchDto a = ComponentPatchDto().with(ComponentId::INPUT_NDI, fake(ComponentId::INPUT_NDI, "n"));
  ComponentPatchDto b = ComponentPatchDto().with(ComponentId::INPUT_NDI, fake(ComponentId::INPUT_NDI, "n"));
  EXPECT_TRUE(a == b);
  EXPECT_EQ(a.hashCode(), b.hashCode());
  EXPECT_FALSE(a == b.with(ComponentId::INPUT_NDI, fake(ComponentId::INPUT_NDI, "m")));
  EXPECT_FALSE(a == ComponentPatchDto());
  EXPECT_FALSE(a == a.with(ComponentId::RECORDER, fake(ComponentId::RECORDER, "")));

  // Raw records compare by value, whatever order their keys came in.
  auto raw1 =
      std::make_shared<RawComponentSettings>(ComponentId::RECORDER, nlohmann::ordered_json::parse(R"({"a":1,"b":2})"));
  auto raw2 =
      std::make_shared<RawComponentSettings>(ComponentId::RECORDER, nlohmann::ordered_json::parse(R"({"b":2,"a":1})"));
  auto c = ComponentPatchDto().with(ComponentId::RECORDER, raw1);
  auto d = ComponentPatchDto().with(ComponentId::RECORDER, raw2);
  EXPECT_TRUE(c == d);
  EXPECT_EQ(c.hashCode(), d.hashCode());
}

TEST(ComponentPatchDtoTest, TextFormListsEveryKeyAndMasksPasswords) {
  auto cgi = std::make_shared<RawComponentSettings>(
      ComponentId::CONTROLLER_SONY_CGI,
      nlohmann::ordered_json::parse(R"({"host":"10.0.0.9","user":"admin","pass":"hunter2"})"));
  auto document = ComponentPatchDto()
                      .with(ComponentId::INPUT_NDI, fake(ComponentId::INPUT_NDI, "cam"))
                      .with(ComponentId::CONTROLLER_SONY_CGI, cgi);
  auto text = document.toString();
  EXPECT_EQ(text.rfind("ComponentPatchDto[audioInput=null, deckLinkInput=null, dummyInput=null, mjpegInput=null, "
                       "ndiInput=NDIInputComponentSettings[value=cam], webcamInput=null",
                       0),
            0u);
  EXPECT_NE(text.find("sonyCGIController=SonyCGIControllerSettings"), std::string::npos);
  EXPECT_NE(text.find("10.0.0.9"), std::string::npos);
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  EXPECT_TRUE(text.ends_with(", vMixFramer=null, positionalTrigger=null]"));
}

}  // namespace
}  // namespace tavo::devices
