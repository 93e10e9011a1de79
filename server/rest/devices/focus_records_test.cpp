#include "rest/devices/focus_records.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ptz/visca/obsbot/obsbot_values.h"

namespace tavo::rest {
namespace {

using Json = nlohmann::ordered_json;
namespace obsbot = ptz::visca::obsbot;

TEST(FocusDtoTest, JsonBothWays) {
  struct Case {
    const char* json;
    FocusDto dto;
    const char* written;
  };
  const Case cases[] = {
      {R"({"type":"MANUAL","position":0.25})", ManualFocusDto{0.25}, R"({"type":"MANUAL","position":0.25})"},
      {R"({"type":"MANUAL"})", ManualFocusDto{0}, R"({"type":"MANUAL","position":0.0})"},
      {R"({"position":0.5,"type":"MANUAL","extra":1})", ManualFocusDto{0.5}, R"({"type":"MANUAL","position":0.5})"},
      {R"({"type":"STATIC_AUTO","x":1.5})", StaticAutoFocusDto{1.5, 0, ptz::FocusTrackMode::GLOBAL},
       R"({"type":"STATIC_AUTO","x":1.5,"y":0.0,"trackMode":"GLOBAL"})"},
      {R"({"type":"STATIC_AUTO","x":0.1,"y":0.2,"trackMode":null})",
       StaticAutoFocusDto{0.1, 0.2, ptz::FocusTrackMode::GLOBAL},
       R"({"type":"STATIC_AUTO","x":0.1,"y":0.2,"trackMode":"GLOBAL"})"},
      {R"({"type":"CONTINUOUS_AUTO","x":0.5,"y":0.5,"trackMode":"FACE"})",
       ContinuousAutoFocusDto{0.5, 0.5, ptz::FocusTrackMode::FACE},
       R"({"type":"CONTINUOUS_AUTO","x":0.5,"y":0.5,"trackMode":"FACE"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto dto = focusDtoFromJson(Json::parse(c.json));
    EXPECT_EQ(dto, c.dto);
    EXPECT_EQ(toJson(dto).dump(), c.written);
  }
  for (const char* refused :
       {R"({"type":"BLURRY"})", R"({"position":0.5})", R"({"type":"MANUAL","position":"near"})",
        R"({"type":"STATIC_AUTO","trackMode":"EYES"})", R"({"type":"STATIC_AUTO","trackMode":3})", R"([1])"}) {
    EXPECT_THROW(focusDtoFromJson(Json::parse(refused)), std::invalid_argument) << refused;
  }
}

// A positional focus of another camera kind.
class PointFocus final : public ptz::PositionalAutoFocus {
 public:
  double x() const override { return 0.3; }
  double y() const override { return 0.4; }
  bool equals(const ptz::Focus&) const override { return false; }
  std::int32_t hashCode() const override { return 0; }
  std::string toString() const override { return "PointFocus"; }
};

class OtherFocus final : public ptz::AutoFocus {
 public:
  bool equals(const ptz::Focus&) const override { return false; }
  std::int32_t hashCode() const override { return 0; }
  std::string toString() const override { return "OtherFocus"; }
};

TEST(FocusDtoTest, FromAndToTheCameraRecords) {
  obsbot::ObsbotManualFocus manual(0.46);
  EXPECT_EQ(fromFocus(&manual), FocusDto(ManualFocusDto{0.46}));
  obsbot::StaticObsbotAutoFocus single(0.1, 0.2, std::nullopt);
  EXPECT_EQ(fromFocus(&single), FocusDto(StaticAutoFocusDto{0.1, 0.2, ptz::FocusTrackMode::GLOBAL}));
  obsbot::ContinuousObsbotAutoFocus continuous(0.5, 0.5, ptz::FocusTrackMode::FACE);
  EXPECT_EQ(fromFocus(&continuous), FocusDto(ContinuousAutoFocusDto{0.5, 0.5, ptz::FocusTrackMode::FACE}));
  PointFocus point;
  EXPECT_EQ(fromFocus(&point), FocusDto(StaticAutoFocusDto{0.3, 0.4, ptz::FocusTrackMode::GLOBAL}));
  OtherFocus other;
  try {
    fromFocus(&other);
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Unsupported focus value: OtherFocus");
  }
  EXPECT_THROW(fromFocus(nullptr), std::invalid_argument);

  EXPECT_TRUE(
      obsbot::obsbotFocusFromState(ContinuousAutoFocusDto{0.5, 0.5, ptz::FocusTrackMode::FACE})->equals(continuous));
  EXPECT_TRUE(obsbot::obsbotFocusFromState(ManualFocusDto{0.46})->equals(manual));
}

}  // namespace
}  // namespace tavo::rest
