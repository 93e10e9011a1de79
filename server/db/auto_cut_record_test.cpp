/*
 * Follows the automatic-cutting settings between the record, the project row and JSON. The fixture
 * tests go in both directions: defaults written by a new project, columns changed by SQL and read
 * back, and a full save and reload. The remaining tests need no database and cover the JSON text,
 * the names of the enumerations and the default lock times.
 */
#include "db/auto_cut_record.h"

#include <gtest/gtest.h>

#include "db/entity_json.h"
#include "db/json_text.h"
#include "db/repository_test_fixture.h"

namespace tavo::db {
namespace {

using AutoCutRecordTest = testing::RepositoryTest;

TEST_F(AutoCutRecordTest, NewProjectStoresTheRecordsDefaults) {
  storeProject("Show");
  // Joining the columns into one text checks all thirteen at once. In SQL a NULL operand makes the
  // whole concatenation NULL, so an unset column can't go unnoticed.
  auto row = queryValue<std::string>(
      "SELECT autocut_style || ',' || autocut_stage || ',' || autocut_pres || ',' || autocut_pip || ',' ||"
      " autocut_spkr || ',' || autocut_aud || ',' || autocut_keep_spkr || ',' || autocut_keep_pres || ',' ||"
      " autocut_preset_delay || ',' || autocut_locked_time || ',' || autocut_stage_policy || ',' ||"
      " autocut_disable_on_manual_cut || ',' || autocut_wait_for_head_tracking_readiness FROM project");
  // In order: style 1 (BALANCED), five enabled areas, two keep flags off, 200 ms, 4.0 s, policy 0
  // (PREEMPTIVE), no disabling on a manual cut, waiting for head tracking.
  EXPECT_EQ(row, "1,1,1,1,1,1,0,0,200,4.0,0,0,1");
}

// The record holds what the row holds: replacing a locked time of 0 and clamping is the effective
// configuration's business, so a migrated row still shows 0 here.
TEST_F(AutoCutRecordTest, StoredValuesReadAsStored) {
  // `assignment` changes the row through SQL, and `expect` makes the same change to a default
  // record.
  struct Case {
    const char* assignment;
    std::function<void(AutoCutDBO&)> expect;
  };
  const std::vector<Case> cases = {
      {"autocut_style = 2", [](AutoCutDBO& r) { r.setStyle(AutoCutStyle::GAMER); }},
      {"autocut_style = 0", [](AutoCutDBO& r) { r.setStyle(AutoCutStyle::GRANDPA); }},
      {"autocut_stage_policy = 1",
       [](AutoCutDBO& r) { r.setStageSchedulingPolicy(AutoCutStageSchedulingPolicy::ON_DEMAND); }},
      {"autocut_locked_time = 0", [](AutoCutDBO& r) { r.setLockedTime(0); }},
      {"autocut_locked_time = 90.5", [](AutoCutDBO& r) { r.setLockedTime(90.5); }},
      {"autocut_preset_delay = -5", [](AutoCutDBO& r) { r.setPresetDelay(-5); }},
      {"autocut_preset_delay = 5000", [](AutoCutDBO& r) { r.setPresetDelay(5000); }},
      {"autocut_pip = FALSE, autocut_keep_spkr = TRUE",
       [](AutoCutDBO& r) {
         r.setPipEnabled(false);
         r.setKeepSpeaker(true);
       }},
      {"autocut_disable_on_manual_cut = TRUE, autocut_wait_for_head_tracking_readiness = FALSE",
       [](AutoCutDBO& r) {
         r.setDisableOnManualCut(true);
         r.setWaitForHeadTrackingReadiness(false);
       }},
  };
  auto id = *storeProject("Show").getId();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.assignment);
    // Puts back every column that a case touches, so no case sees the values of the one before. A
    // new case that sets another column must add it here.
    execute(
        "UPDATE project SET autocut_style = 1, autocut_stage_policy = 0, autocut_locked_time = 4,"
        " autocut_preset_delay = 200, autocut_pip = TRUE, autocut_keep_spkr = FALSE,"
        " autocut_disable_on_manual_cut = FALSE, autocut_wait_for_head_tracking_readiness = TRUE");
    execute("UPDATE project SET " + std::string(c.assignment));
    AutoCutDBO expected;
    c.expect(expected);
    // The whole record is compared, so a value that lands in the wrong field fails too.
    EXPECT_EQ(projects_.findById(id)->getAutoCut(), expected);
  }
}

TEST_F(AutoCutRecordTest, EveryFieldSurvivesASaveAndReload) {
  // Each of the thirteen fields gets a value other than its default; a field left out of saving or
  // loading would come back as the default and break the comparison.
  AutoCutDBO changed;
  changed.setStyle(AutoCutStyle::GRANDPA);
  changed.setStageEnabled(false);
  changed.setPresentationEnabled(false);
  changed.setPipEnabled(false);
  changed.setSpeakerEnabled(false);
  changed.setAudienceEnabled(false);
  changed.setKeepSpeaker(true);
  changed.setKeepPresentation(true);
  changed.setPresetDelay(1999);
  // 30.25 has an exact binary form, so the comparison after reloading doesn't hinge on rounding.
  changed.setLockedTime(30.25);
  changed.setStageSchedulingPolicy(AutoCutStageSchedulingPolicy::ON_DEMAND);
  changed.setDisableOnManualCut(true);
  changed.setWaitForHeadTrackingReadiness(false);

  auto id = *storeProject("Show").getId();
  // Loading, changing and saving share one transaction; the check below then loads the project
  // anew.
  inTransaction([&] {
    auto project = projects_.findById(id);
    project->setAutoCut(changed);
    projects_.save(*project);
  });
  EXPECT_EQ(projects_.findById(id)->getAutoCut(), changed);
}

TEST(AutoCutRecordJsonTest, ThirteenKeysInOrderWithEnumerationsByName) {
  // Compared as text, which fixes the key order and the way numbers are written, such as 4.0
  // rather than 4.
  EXPECT_EQ(writeJsonText(toJson(AutoCutDBO{})),
            R"({"style":"BALANCED","stageEnabled":true,"presentationEnabled":true,"pipEnabled":true,)"
            R"("speakerEnabled":true,"audienceEnabled":true,"keepSpeaker":false,"keepPresentation":false,)"
            R"("presetDelay":200,"lockedTime":4.0,"stageSchedulingPolicy":"PREEMPTIVE","disableOnManualCut":false,)"
            R"("waitForHeadTrackingReadiness":true})");

  AutoCutDBO migrated;
  migrated.setStyle(AutoCutStyle::GAMER);
  migrated.setLockedTime(0);
  migrated.setStageSchedulingPolicy(AutoCutStageSchedulingPolicy::ON_DEMAND);
  auto json = toJson(migrated);
  EXPECT_EQ(json["style"], "GAMER");
  // The stored 0 is passed on as it is, not replaced by the 3 seconds that GAMER defaults to.
  EXPECT_EQ(json["lockedTime"], 0.0);
  EXPECT_EQ(json["stageSchedulingPolicy"], "ON_DEMAND");
}

TEST(AutoCutStyleTest, DefaultLockedTimesAndNames) {
  const std::vector<std::tuple<AutoCutStyle, float, std::string_view>> cases = {
      {AutoCutStyle::GRANDPA, 5.0F, "GRANDPA"},
      {AutoCutStyle::BALANCED, 4.0F, "BALANCED"},
      {AutoCutStyle::GAMER, 3.0F, "GAMER"}};
  for (const auto& [style, seconds, name] : cases) {
    EXPECT_EQ(getDefaultLockedTime(style), seconds) << name;
    EXPECT_EQ(records::enumFromName<AutoCutStyle>(name), style);
    // The array is indexed by ordinal, so its order must match the enumeration's.
    EXPECT_EQ(kAutoCutStyles[static_cast<std::size_t>(style)], style);
  }
  // Names are matched case-sensitively, and an unknown one gives an empty result.
  EXPECT_FALSE(records::enumFromName<AutoCutStyle>("balanced"));
  EXPECT_EQ(records::enumFromName<AutoCutStageSchedulingPolicy>("ON_DEMAND"), AutoCutStageSchedulingPolicy::ON_DEMAND);
}

}  // namespace
}  // namespace tavo::db
