#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "live/gui_update.h"
#include "live/state_dto.h"

namespace tavo::live {
namespace {

TEST(GUIUpdateTest, OneArgumentFormChecksWhatTheTypeNeeds) {
  struct Case {
    GUIUpdateType type;
    std::optional<std::string> error;
  };
  const std::string sourceId = "Source id must be set for COMPONENTS_UPDATED";
  const std::vector<Case> cases = {
      {GUIUpdateType::COMPONENTS_UPDATED, sourceId},
      {GUIUpdateType::QUICK_EDIT_PROTECTION_STARTED, sourceId},
      {GUIUpdateType::QUICK_EDIT_PROTECTION_ENDED, sourceId},
      {GUIUpdateType::ERROR, "Message must be set for NewMessage"},
      {GUIUpdateType::DEVICES_UPDATED, std::nullopt},
      {GUIUpdateType::AUTO_CUT_SPEAKER_OVERRIDE_UPDATED, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(guiUpdateTypeName(c.type)));
    if (c.error) {
      try {
        GUIUpdate::of(c.type);
        ADD_FAILURE() << "no error";
      } catch (const std::invalid_argument& error) {
        EXPECT_EQ(error.what(), *c.error);
      }
    } else {
      auto update = GUIUpdate::of(c.type);
      EXPECT_EQ(update.deviceIdOrZero(), 0);
      EXPECT_EQ(update.message, std::nullopt);
    }
  }
  // The other forms check nothing.
  EXPECT_EQ(GUIUpdate::withMessage(GUIUpdateType::ERROR, "VISCA port busy").message, "VISCA port busy");
  EXPECT_EQ(GUIUpdate::forDevice(GUIUpdateType::QUICK_EDIT_PROTECTION_STARTED, 4).deviceId, 4);
}

TEST(GUIUpdateTest, EqualityAndHashIgnoreTheMessage) {
  auto first = GUIUpdate::withMessage(GUIUpdateType::ERROR, "one");
  auto second = GUIUpdate::withMessage(GUIUpdateType::ERROR, "two");
  EXPECT_EQ(first, second);
  EXPECT_EQ(first.hashCode(), second.hashCode());
  EXPECT_NE(GUIUpdate::forDevice(GUIUpdateType::COMPONENTS_UPDATED, 1),
            GUIUpdate::forDevice(GUIUpdateType::COMPONENTS_UPDATED, 2));
  // No device and device 0 are the same on the wire, so they are the same notification.
  EXPECT_EQ(GUIUpdate::of(GUIUpdateType::DEVICES_UPDATED), GUIUpdate::forDevice(GUIUpdateType::DEVICES_UPDATED, 0));
}

TEST(AudioLabelEventDtoTest, FromPredictionsKeepsEveryEntryAndRefusesDuplicates) {
  EXPECT_TRUE(AudioLabelEventDto::fromPredictions(3, {}).labels.empty());

  auto a = AudioLabelEventDto::fromPredictions(3, {{"SPEECH", 0.8f}, {"MUSIC", 0.15f}});
  auto b = AudioLabelEventDto::fromPredictions(3, {{"MUSIC", 0.15f}, {"SPEECH", 0.8f}});
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.labels, (std::map<std::string, float>{{"MUSIC", 0.15f}, {"SPEECH", 0.8f}}));

  // The 0.1 threshold is the producer's, not the factory's.
  EXPECT_EQ(AudioLabelEventDto::fromPredictions(3, {{"NOISE", 0.05f}}).labels.at("NOISE"), 0.05f);
  EXPECT_THROW(AudioLabelEventDto::fromPredictions(3, {{"SPEECH", 0.8f}, {"SPEECH", 0.2f}}), std::invalid_argument);
}

TEST(StateRecordTest, EqualRecordsHaveEqualHashesAndNameTheirComponents) {
  AdaptiveShotSizeStateDto shot{4, 0.25, true};
  EXPECT_EQ(shot, (AdaptiveShotSizeStateDto{4, 0.25, true}));
  EXPECT_EQ(shot.hashCode(), (AdaptiveShotSizeStateDto{4, 0.25, true}).hashCode());
  EXPECT_NE(shot, (AdaptiveShotSizeStateDto{4, 0.25, false}));
  EXPECT_EQ(shot.toString(), "AdaptiveShotSizeStateDto[deviceId=4, score=0.25, reduced=true]");

  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ((AudioLevelStateDto{3, nan}), (AudioLevelStateDto{3, nan}));
  EXPECT_EQ((AudioLevelStateDto{3, -20.5}).hashCode(), (AudioLevelStateDto{3, -20.5}).hashCode());
  EXPECT_EQ((AudioLevelStateDto{3, -20.5}).toString(), "AudioLevelStateDto[deviceId=3, level=-20.5]");

  auto labels = AudioLabelEventDto::fromPredictions(3, {{"SPEECH", 0.8f}, {"MUSIC", 0.15f}});
  EXPECT_EQ(labels.hashCode(), AudioLabelEventDto::fromPredictions(3, {{"MUSIC", 0.15f}, {"SPEECH", 0.8f}}).hashCode());
  EXPECT_EQ(labels.toString(), "AudioLabelEventDto[deviceId=3, labels={MUSIC=0.15, SPEECH=0.8}]");
}

}  // namespace
}  // namespace tavo::live
