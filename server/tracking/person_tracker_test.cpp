/*
 * Feeds a PersonTracker synthetic poses at hand-picked nanosecond times and checks whom it tracks,
 * whom it targets and what it asks of the recognition services. The fixture's step and run helpers
 * pass one result and frame at a time to update, then tests read the tracker's state or answer the
 * recording and scripted fakes, which hold its requests until a test looks at them. Time comes
 * only from the frame stamps, so waits of seconds pass at once and limits can be met to the
 * nanosecond. Frames must be fed in rising time order, so most tests carry the next frame's time
 * in t.
 */
#include "tracking/person_tracker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "db/face_id_repository.h"
#include "db/test_support.h"
#include "ptz/testing/settable_ptz_state.h"
#include "runtime/virtual_time_scheduler.h"
#include "tracking/testing/tracking_fakes.h"

namespace tavo::tracking {
namespace {

using detection::embedding::Embedding;
using detection::pose::Pose;
using detection::pose::PoseEstimatorResult;
using ::testing::HasSubstr;
using testing::SyntheticPerson;

// Rounded down, so 30 frames span 999'999'990 ns, just short of a second. Tests of "more than a
// second" therefore first pass at the 31st gap, 1'033'333'323 ns.
constexpr std::int64_t kFrame = 33'333'333;
constexpr std::int64_t kSecond = 1'000'000'000;

Embedding unit(std::size_t axis) {
  return testing::unitEmbedding(axis);
}

using db::testing::LogCapture;

// Gives each test a new tracker wired to its own fakes, so ids start at 0 and no request is left
// over from another test.
class PersonTrackerTest : public ::testing::Test {
 protected:
  void step(std::int64_t nanos, const std::vector<SyntheticPerson>& people, const ptz::PTZState* state = nullptr) {
    stepWith(nanos, testing::syntheticResult(people), state);
  }
  void stepWith(std::int64_t nanos, std::shared_ptr<const PoseEstimatorResult> result,
                const ptz::PTZState* state = nullptr) {
    // Kept after the update so that a test can compare a task's image buffer with the frame it was
    // cut from.
    lastFrame = testing::syntheticFrame(nanos);
    tracker.update(result, lastFrame, state);
  }
  // Frames 1/30 s apart from `from` while `people` (of the frame index) are seen; the time of the next frame.
  std::int64_t run(std::int64_t from, int frames, const std::function<std::vector<SyntheticPerson>(int)>& people) {
    for (int i = 0; i < frames; ++i) step(from + i * kFrame, people(i));
    // One step past the last frame seen, so a following run or step continues without a gap:
    // run(0, 7, ...) feeds times 0 to 6 * kFrame and returns 7 * kFrame.
    return from + frames * kFrame;
  }
  std::int64_t run(std::int64_t from, int frames, const std::vector<SyntheticPerson>& people) {
    return run(from, frames, [&](int) { return people; });
  }
  std::vector<std::int32_t> personIds() const {
    std::vector<std::int32_t> ids;
    for (const auto& person : tracker.getPersons()) ids.push_back(person->getId());
    return ids;
  }
  std::int32_t targetId() const {
    const auto target = tracker.getTargetPerson();
    // Track ids start at 0, so -1 cannot be mistaken for a person.
    return target ? target->getId() : -1;
  }
  // The person whose head is nearest to x.
  std::shared_ptr<Person> personAt(float x) const {
    // Stays null when nobody is tracked, and callers dereference the result, so they need at least
    // one person. On equal distances the earlier person in the list is kept.
    std::shared_ptr<Person> nearest;
    for (const auto& person : tracker.getPersons()) {
      if (!nearest ||
          std::abs(person->getTrackingPoint().getX() - x) < std::abs(nearest->getTrackingPoint().getX() - x)) {
        nearest = person;
      }
    }
    return nearest;
  }

  testing::RecordingFaceRecognitionService faces;
  testing::RecordingReIdService reIds;
  testing::ScriptedRealPersonCheck realPersonCheck;
  // Declared after the three fakes because it is built from them; members are destroyed in reverse
  // order, so the tracker also goes before them.
  PersonTracker tracker{faces, realPersonCheck, reIds};
  input::VideoFramePtr lastFrame;
};

TEST_F(PersonTrackerTest, ALonePersonBecomesTheTargetOnceItsBodyScorePassesTheCandidateScore) {
  // Ends as the number of frames fed, since the step uses the value before it is incremented. Six
  // frames give 1 - 0.92^6 = 0.394, still under 0.42, and the seventh gives 0.442. The bound of 20
  // ends the loop if no target ever comes.
  int frame = 0;
  while (tracker.getTargetPerson() == nullptr && frame < 20) step(frame++ * kFrame, {{.x = 0.5f}});
  // A body box opens at 0.08 of the boosted 1.0: 1 - 0.92^n passes 0.42 at the seventh frame.
  EXPECT_EQ(frame, 7);
  EXPECT_EQ(personIds(), std::vector<std::int32_t>{0});
  EXPECT_FALSE(tracker.isTargetManuallyDeselected());
}

TEST_F(PersonTrackerTest, TrackedPosesHaveTheirScoresRaisedInTheLastResult) {
  const auto result = testing::syntheticResult(
      {{.x = 0.3f, .score = 0.5f}, {.x = 0.7f, .score = 0.9f}, {.x = 0.5f, .score = 0.05f}});  // too weak to be tracked
  // The raised scores are read from getLastResult and not from the object passed in, because the
  // tracker must publish a changed copy: other holders may share the original.
  stepWith(0, result);
  const auto last = tracker.getLastResult();
  ASSERT_NE(last, nullptr);
  ASSERT_EQ(last->poses().size(), 3u);
  EXPECT_FLOAT_EQ(last->poses()[0].getScore(), 0.75f);
  EXPECT_FLOAT_EQ(last->poses()[1].getScore(), 1.0f);
  EXPECT_FLOAT_EQ(last->poses()[2].getScore(), 0.05f);
  EXPECT_FLOAT_EQ(result->poses()[0].getScore(), 0.5f);  // the shared result itself stays as it was
  EXPECT_EQ(tracker.getPersons().size(), 2u);
}

TEST_F(PersonTrackerTest, DetectionLimitsKeepAPersonOnTheLeftBorderAndDropOneOutside) {
  runtime::VirtualTimeScheduler scheduler;
  auto camera = std::make_shared<ptz::testing::SettablePTZState>(scheduler.clock(), scheduler);
  camera->setPosition(geometry::PTZPosition(0.0, 0.0, 1.0));
  // The person at x 0.5 stands at pan 0, exactly on one of the limits, which pins the comparison
  // as inclusive. The one at x 0.3 lies beyond it and must be left out before tracking.
  tracker.setDetectionLimits(geometry::BorderLimits(0.3, 0.0, 0.5, -0.5));  // the frame centre is at pan 0
  const auto result = testing::syntheticResult({{.x = 0.5f, .score = 0.5f}, {.x = 0.3f, .score = 0.5f}});
  stepWith(0, result, camera.get());

  ASSERT_EQ(tracker.getPersons().size(), 1u);
  EXPECT_NEAR(tracker.getPersons()[0]->getTrackingPoint().getX(), 0.5, 1e-6);
  EXPECT_FLOAT_EQ(tracker.getLastResult()->poses()[0].getScore(), 0.75f);
  EXPECT_FLOAT_EQ(tracker.getLastResult()->poses()[1].getScore(), 0.5f);  // outside: not tracked, not raised
  // The camera position of the tracked person is recorded at the end of the step.
  ASSERT_TRUE(tracker.getPersons()[0]->getPtzPosition().getCurrentPosition());
  EXPECT_NEAR(tracker.getPersons()[0]->getPtzPosition().getCurrentPosition()->pan(), 0.0, 1e-6);
}

TEST_F(PersonTrackerTest, EachStepClearsTheCameraPositionOfAPersonWithoutACameraOrMissed) {
  runtime::VirtualTimeScheduler scheduler;
  auto camera = std::make_shared<ptz::testing::SettablePTZState>(scheduler.clock(), scheduler);
  camera->setPosition(geometry::PTZPosition(0.0, 0.0, 1.0));
  // Looks the person up anew on each call, and at() throws if nobody is tracked, so a lost person
  // cannot pass for one without a position.
  const auto recorded = [this] { return tracker.getPersons().at(0)->getPtzPosition().getCurrentPosition(); };
  // The double braces mean one person with default values; the single empty braces further down
  // mean a frame with nobody in it.
  step(0, {{}}, camera.get());
  ASSERT_TRUE(recorded());
  step(33'333'333, {{}}, nullptr);
  EXPECT_FALSE(recorded());
  step(66'666'666, {{}}, camera.get());
  EXPECT_TRUE(recorded());
  // Missed, but not yet lost: the person stays without a position.
  step(99'999'999, {}, camera.get());
  ASSERT_EQ(tracker.getPersons().size(), 1u);
  EXPECT_FALSE(recorded());
}

TEST_F(PersonTrackerTest, EachFrameMoreThanOneNominalStepLateIsPrecededByAnEmptyStep) {
  step(0, {{}});
  step(33'333'333, {{}});
  EXPECT_EQ(tracker.matcher().lastSortTime(), 33'333'333);  // on time: no empty step

  // A second tracker is needed because the first has already moved past time 0.
  PersonTracker late(faces, realPersonCheck, reIds);
  late.update(testing::syntheticResult({{}}), testing::syntheticFrame(0), nullptr);
  // One nanosecond over the nominal step is enough to count as late. The expected sort time is two
  // steps of 33'333'333 and lies beyond this frame's own stamp, so the matcher's clock advances in
  // nominal steps and does not copy the frame time.
  late.update(testing::syntheticResult({{}}), testing::syntheticFrame(33'333'334), nullptr);
  EXPECT_EQ(late.matcher().lastSortTime(), 66'666'666);  // one empty step, then this frame's
}

TEST_F(PersonTrackerTest, APersonIsRemovedAtItsSecondMissedFrameAndTheTargetIsChosenAgainASecondLater) {
  const SyntheticPerson big{.x = 0.3f, .scale = 1.2f};
  const SyntheticPerson small{.x = 0.75f};
  // Seven frames are the fewest that lift a body score over the candidate score, so both people
  // qualify at the same frame and head height has to decide.
  std::int64_t t = run(0, 7, {big, small});
  // Holding the pointer keeps the person readable after the tracker has dropped it, which the
  // checks of its body and identity below rely on.
  const auto bigPerson = personAt(0.3f);
  ASSERT_EQ(tracker.getPersons().size(), 2u);
  EXPECT_EQ(tracker.getTargetPerson(), bigPerson);  // both candidates: the greater head height wins

  step(t, {small});
  EXPECT_EQ(tracker.getPersons().size(), 2u);  // missed once: still there
  EXPECT_EQ(bigPerson->getBody().notSeenSince(), t);
  t += kFrame;
  step(t, {small});
  EXPECT_EQ(tracker.getPersons().size(), 1u);
  EXPECT_EQ(tracker.getTargetPerson(), nullptr);
  EXPECT_EQ(tracker.getTargetLostAt(), t);
  EXPECT_EQ(bigPerson->getIdentity()->lostSince(), t);

  const std::int64_t lostAt = t;
  // Stops when the next frame would be a full second after the loss. The loop covers 30 frames,
  // the last at 999'999'990 ns, and none may pick a target although the small person has long been
  // a candidate; the frame after it, at 1'033'333'323 ns, must.
  while (t + kFrame - lostAt < kSecond) {
    t += kFrame;
    step(t, {small});
    ASSERT_EQ(tracker.getTargetPerson(), nullptr) << "at " << (t - lostAt) << " ns after the loss";
  }
  t += kFrame;
  step(t, {small});
  EXPECT_EQ(tracker.getTargetPerson(), personAt(0.75f));
  step(t + kFrame, {small});
  EXPECT_EQ(tracker.getTargetLostAt(), -1);  // cleared once a frame finds the target
}

TEST_F(PersonTrackerTest, AutomaticSelectionAmongCandidates) {
  struct Case {
    const char* name;
    std::vector<SyntheticPerson> people;
    float targetX;
  };
  // Together the rows fix the order of the rules: people facing the camera come first and are
  // ranked by head height, and only when every back is turned does the body score decide, with
  // ties going to the earlier person. In the third row the larger person at 0.7 loses to the one
  // at 0.25 for its turned back alone.
  const Case cases[] = {
      {"greater head height", {{.x = 0.25f}, {.x = 0.7f, .scale = 1.2f}}, 0.7f},
      {"equal body scores: the earlier person",
       {{.x = 0.25f, .backTurned = true}, {.x = 0.7f, .backTurned = true}},
       0.25f},
      {"a back turned to the camera does not count",
       {{.x = 0.25f}, {.x = 0.7f, .scale = 1.2f, .backTurned = true}},
       0.25f},
      {"all backs turned: the best body score",
       {{.x = 0.25f, .score = 0.6f, .backTurned = true}, {.x = 0.7f, .score = 0.9f, .backTurned = true}},
       0.7f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tracker for each row, so that no target, score or track id carries over from the row
    // before.
    PersonTracker fresh(faces, realPersonCheck, reIds);
    // Stops at the first target, so it is the initial choice that is tested and not a later change
    // of target.
    for (int frame = 0; frame < 20 && fresh.getTargetPerson() == nullptr; ++frame) {
      fresh.update(testing::syntheticResult(c.people), testing::syntheticFrame(frame * kFrame), nullptr);
    }
    ASSERT_NE(fresh.getTargetPerson(), nullptr);
    EXPECT_NEAR(fresh.getTargetPerson()->getTrackingPoint().getX(), c.targetX, 0.01);
  }
}

TEST_F(PersonTrackerTest, WithoutCandidatesTheBestPersonIsCheckedAfterMoreThanASecond) {
  LogCapture log;
  // Raised to 0.42, the body score approaches the candidate score but never passes it.
  const std::vector<SyntheticPerson> weak = {{.x = 0.3f, .score = 0.26f}, {.x = 0.7f, .score = 0.2f}};
  std::int64_t t = run(0, 31, weak);  // the last frame is 1.0 s after the first: not yet
  EXPECT_EQ(realPersonCheck.callCount(), 0u);
  step(t, weak);  // 1.033 s
  EXPECT_EQ(realPersonCheck.callCount(), 1u);

  struct Answer {
    std::function<void()> give;
    const char* logged;
  };
  // Three ways a check can end without a confirmed person: a refusal, a failure and no verdict.
  // Each must be logged, leave the target empty and let a later check be made.
  const Answer answers[] = {
      {[&] { realPersonCheck.answer(false); }, "Person 0 real person check: false"},
      {[&] { realPersonCheck.fail("pose service gone"); }, "Person 0 real person check failed: pose service gone"},
      {[&] { realPersonCheck.answer(std::nullopt); }, "Person 0 real person check: null"},
  };
  for (const Answer& answer : answers) {
    SCOPED_TRACE(answer.logged);
    answer.give();
    EXPECT_THAT(log.text(), HasSubstr(answer.logged));
    EXPECT_EQ(tracker.getTargetPerson(), nullptr);
    const std::size_t calls = realPersonCheck.callCount();
    // The first of the 32 frames starts a new wait and the last comes 31 gaps, 1'033'333'323 ns,
    // after it, so exactly one more check is made. It stays pending for the next answer, and the
    // one from the final pass is what answer(true) settles below.
    t = run(t + kFrame, 32, weak);  // one frame to start the wait, then more than a second
    EXPECT_EQ(realPersonCheck.callCount(), calls + 1);
  }
  realPersonCheck.answer(true);
  EXPECT_EQ(targetId(), 0);  // the better of the two
}

TEST_F(PersonTrackerTest, ACheckAnsweredAfterTheTrackerIsGoneTouchesNothing) {
  auto shortLived = std::make_unique<PersonTracker>(faces, realPersonCheck, reIds);
  // The last of these 32 frames is 1.033 s after the first, which is just enough for one check to
  // be asked for.
  for (int frame = 0; frame < 32; ++frame) {
    shortLived->update(testing::syntheticResult({{.score = 0.26f}}), testing::syntheticFrame(frame * kFrame), nullptr);
  }
  ASSERT_EQ(realPersonCheck.callCount(), 1u);
  // The check is still pending here. Whatever runs when the answer arrives has to notice that the
  // tracker is gone, since reaching for its members would be a use after free.
  shortLived.reset();
  EXPECT_TRUE(realPersonCheck.answer(true));
}

TEST_F(PersonTrackerTest, ManualModeChangesTheTargetOnlyByHand) {
  tracker.setTrackingMode(records::TrackingMode::MANUAL);
  const std::vector<SyntheticPerson> two = {{.x = 0.25f}, {.x = 0.75f}};
  // Ten frames are more than the seven a body score needs, so the missing target is due to the
  // mode and not to weak scores.
  std::int64_t t = run(0, 10, two);
  EXPECT_EQ(tracker.getTargetPerson(), nullptr);

  const std::int32_t right = personAt(0.75f)->getId();
  tracker.setTargetById(right);
  EXPECT_EQ(targetId(), right);
  EXPECT_FALSE(tracker.isTargetManuallyDeselected());
  tracker.setTargetById(99);
  EXPECT_EQ(targetId(), right);  // unknown: unchanged
  // Minus one is the explicit deselection and sets the flag, unlike an unknown id, which is
  // ignored.
  tracker.setTargetById(-1);
  EXPECT_EQ(tracker.getTargetPerson(), nullptr);
  EXPECT_TRUE(tracker.isTargetManuallyDeselected());
  // An unknown id must not withdraw the deselection either, or a stale id sent by hand would undo
  // it.
  tracker.setTargetById(99);
  EXPECT_TRUE(tracker.isTargetManuallyDeselected());
  t = run(t, 3, two);
  EXPECT_EQ(tracker.getTargetPerson(), nullptr);

  // ALL does not consult the deselection: the next frame picks a target.
  tracker.setTrackingMode(records::TrackingMode::ALL);
  step(t, two);
  EXPECT_NE(tracker.getTargetPerson(), nullptr);
  EXPECT_FALSE(tracker.isTargetManuallyDeselected());
}

TEST_F(PersonTrackerTest, SingleModeFollowsThePersonRecognisedAsTheTargetFace) {
  // The order matters at the end of the test: locals are destroyed in reverse, so the repository,
  // the store and the database go before the worker and the folder they use.
  db::testing::TempFolder folder;
  db::testing::Worker worker;
  auto database = db::Database::open(db::testing::testSettings(folder), worker.dispatcher());
  db::EntityStore entities(database->transactions(), database->sequences());
  db::FaceIdRepository repository(entities);
  std::vector<std::shared_ptr<db::FaceIdEntity>> stored;
  for (int i = 0; i < 2; ++i) {
    stored.push_back(std::make_shared<db::FaceIdEntity>());
    // Persisting gives the entity its id, which is dereferenced below to name the target face, so
    // it has to come before setTargetFaceId.
    database->transactions().inTransaction([&] { repository.persist(*stored.back()); });
  }
  tracker.setTrackingMode(records::TrackingMode::SINGLE);
  tracker.setFaceIdEnabled(true);  // off, each due request would clear the face identity
  tracker.setTargetFaceId(static_cast<std::int32_t>(*stored[1]->getId()));

  const std::vector<SyntheticPerson> two = {{.x = 0.25f}, {.x = 0.75f}};
  std::int64_t t = run(0, 10, two);
  EXPECT_EQ(tracker.getTargetPerson(), nullptr);
  // The wrong face is given first: being recognised is not enough, the face has to be the one set
  // as the target.
  personAt(0.25f)->setFaceId(stored[0]);
  t = run(t, 2, two);
  EXPECT_EQ(tracker.getTargetPerson(), nullptr);
  personAt(0.75f)->setFaceId(stored[1]);
  step(t, two);
  EXPECT_EQ(tracker.getTargetPerson(), personAt(0.75f));
}

TEST_F(PersonTrackerTest, LostIdentitiesOlderThanAMinuteGoOnlyAtACleanUpThatLosesSomeone) {
  const SyntheticPerson stays{.x = 0.75f};
  std::int64_t t = run(0, 3, {{.x = 0.25f}, stays});
  // Two frames without the left person are two misses, which remove it from the persons while its
  // identity is kept.
  t = run(t, 2, {stays});
  ASSERT_EQ(tracker.getPersons().size(), 1u);
  ASSERT_EQ(tracker.getIdentities().size(), 2u);
  // The run returned the next frame's time, so the second miss, and with it the loss, was one
  // frame earlier.
  const std::int64_t lostAt = t - kFrame;

  // One frame a second: the remaining person is seen throughout, nobody else is lost.
  while (t - lostAt <= 61 * kSecond) {
    // A gap of a second brings an empty step first, which is one miss for the remaining person;
    // being seen right after it keeps that person from reaching the second miss.
    t += kSecond;
    step(t, {stays});
  }
  EXPECT_EQ(tracker.getIdentities().size(), 2u);

  step(t + kFrame, {stays, {.x = 0.25f}});
  step(t + 2 * kFrame, {stays});
  step(t + 3 * kFrame, {stays});  // the newcomer is lost: the old identity goes with the clean-up
  // The newcomer's identity, number 2, has only just been lost and so stays beside that of the
  // remaining person. Identity 0, lost more than a minute ago, is the one that went.
  ASSERT_EQ(tracker.getIdentities().size(), 2u);
  EXPECT_EQ(tracker.getIdentities()[0], tracker.getPersons()[0]->getIdentity());
  EXPECT_EQ(tracker.getIdentities()[1]->id(), 2);
}

TEST_F(PersonTrackerTest, ResetKeepsTheIdentitiesAndANewTrackOfTheSameIdTakesItsIdentityBack) {
  std::int64_t t = run(0, 8, {{.x = 0.5f}});
  ASSERT_NE(tracker.getTargetPerson(), nullptr);
  const auto identity = tracker.getPersons()[0]->getIdentity();

  tracker.reset();
  EXPECT_TRUE(tracker.getPersons().empty());
  EXPECT_EQ(tracker.getTargetIdentity(), nullptr);
  EXPECT_EQ(tracker.getLastResult(), nullptr);
  EXPECT_EQ(tracker.getIdentities().size(), 1u);

  // Placed at 0.2 and not at 0.5, so the identity can only come back through the restarted track
  // id and not through the position.
  step(t, {{.x = 0.2f}});
  ASSERT_EQ(personIds(), std::vector<std::int32_t>{0});  // track ids restart at 0
  EXPECT_EQ(tracker.getPersons()[0]->getIdentity(), identity);
  // Still 1, so no second identity was made for the new track.
  EXPECT_EQ(tracker.matcher().nextIdentityNumber(), 1);
  EXPECT_EQ(identity->lostSince(), -1);
}

TEST_F(PersonTrackerTest, FaceRecognitionIsAskedForAtOnceThenEveryTwoSecondsWithAViewOfTheFrame) {
  tracker.setFaceIdEnabled(true);
  std::vector<std::int64_t> requested;
  // Frame 60 is at 1'999'999'980 ns, not yet more than 2 s, so the second request waits for frame
  // 61 and the third for 61 frames after that. 125 frames reach past 122 but not to 183.
  for (int frame = 0; frame < 125; ++frame) {
    step(frame * kFrame, {{.x = 0.5f}});
    // Read and cleared after each frame because the buffer comparison only holds against the frame
    // just processed. A cv::Mat cut out of another keeps the datastart of the whole buffer, which
    // is how a view is told from a copy.
    for (const auto& task : faces.tasks()) {
      requested.push_back(task.timestamp);
      EXPECT_EQ(task.face.datastart, lastFrame->frame().datastart);  // a view, not a copy
      EXPECT_TRUE(task.identityUnclear);
    }
    faces.clear();
  }
  // More than 2 s after the last request: frames 61 and 122.
  EXPECT_EQ(requested, (std::vector<std::int64_t>{0, 61 * kFrame, 122 * kFrame}));
  EXPECT_EQ(tracker.getPersons()[0]->lastFaceRecognitionRequest(), 122 * kFrame);
}

TEST_F(PersonTrackerTest, WithFaceRecognitionOffNoTaskIsMadeAndTheFaceIdentityIsCleared) {
  step(0, {{.x = 0.5f}});
  const auto person = tracker.getPersons()[0];
  person->setFaceId(std::make_shared<db::FaceIdEntity>());
  // A single frame is enough to clear the face identity: with recognition off, no two-second wait
  // holds this back.
  step(kFrame, {{.x = 0.5f}});
  EXPECT_TRUE(faces.tasks().empty());
  EXPECT_EQ(person->getFaceId(), nullptr);
}

TEST_F(PersonTrackerTest, ReIdCropsFollowTheIdentitysCadenceWhetherOrNotReIdIsEnabled) {
  tracker.setReIdEnabled(false);
  step(0, {{.x = 0.5f, .score = 0.5f}});
  ASSERT_EQ(reIds.tasks().size(), 1u);
  // Copied out of the list, since the fake is cleared further down while the values are still
  // being checked.
  const ReIdTask first = reIds.tasks()[0];
  EXPECT_NE(first.image.datastart, lastFrame->frame().datastart);  // a copy
  EXPECT_FLOAT_EQ(first.confidence, 0.75f);
  EXPECT_TRUE(first.identityUncertain);
  EXPECT_EQ(first.lastIdentityChange, 0);
  EXPECT_EQ(first.timestamp, 0);

  // The worker delivers at 0; the next crop is due more than 100 ms later.
  tracker.getPersons()[0]->getIdentity()->addReIdEmbedding(unit(0), 0);
  reIds.clear();
  // These frames are at 33, 67 and 99'999'999 ns after the embedding's time 0, the last one just
  // under 100 ms, so no crop is due. The next, at 133'333'332 ns, is the first beyond it.
  std::int64_t t = run(kFrame, 3, {{.x = 0.5f, .score = 0.5f}});
  EXPECT_TRUE(reIds.tasks().empty());
  step(t, {{.x = 0.5f, .score = 0.5f}});
  EXPECT_EQ(reIds.tasks().size(), 1u);
}

TEST_F(PersonTrackerTest, AnEmptyBodyBoxIsReportedAndSkipped) {
  LogCapture log;
  const Pose pose = testing::syntheticPose({.x = 0.5f});
  // Keeps the key points, so the pose is still tracked as a person, but its body box has no area
  // to cut a crop from.
  const Pose flat(pose.keyPoints(), detection::BoundingBox(0.5f, 0.5f, 0.1f, 0.9f, 0.9f), pose.frameAspectRatio());
  stepWith(0, std::make_shared<const PoseEstimatorResult>(std::vector<Pose>{flat}, cv::Size2d(640, 360)));
  EXPECT_TRUE(reIds.tasks().empty());
  EXPECT_THAT(log.text(), HasSubstr("Re-id failed: Body bounding box of Pose[keyPoints="));
  EXPECT_THAT(log.text(), HasSubstr("for person 0 is empty"));
  EXPECT_EQ(tracker.getPersons().size(), 1u);
}

// Two persons walk towards each other until their critical boxes overlap, then apart again.
std::vector<SyntheticPerson> crossing(int frame, float leftScale = 1.1f) {
  // The approach stops growing at frame 22 and the retreat starts there, so the offset peaks at
  // 0.22 with the heads at 0.42 and 0.58. They never pass each other, which means the left person
  // really is the left one throughout. At frame 34 the offset is back to 0.10, giving 0.30 and
  // 0.70.
  const int approach = std::min(frame, 22);
  const int retreat = std::max(0, frame - 22);
  const float offset = 0.01f * static_cast<float>(approach - retreat);
  return {{.x = 0.2f + offset, .scale = leftScale}, {.x = 0.8f - offset}};
}

TEST_F(PersonTrackerTest, AMixUpSolvedByAppearanceMovesTheIdentitiesAndTheTarget) {
  // Frames 0 to 7 end with the people at 0.27 and 0.73, well before they meet, so both identities
  // are still certain. The left one is slightly larger and therefore becomes the target.
  std::int64_t t = run(0, 8, [](int frame) { return crossing(frame); });
  const auto left = personAt(0.28f);
  const auto right = personAt(0.72f);
  const auto leftIdentity = left->getIdentity();
  const auto rightIdentity = right->getIdentity();
  ASSERT_EQ(tracker.getTargetPerson(), left);
  // Gives each identity a memory of its own on a separate axis before the meeting; without it
  // there would be nothing to compare the later looks with.
  for (int i = 0; i < 3; ++i) {
    leftIdentity->addReIdEmbedding(unit(0), i);
    rightIdentity->addReIdEmbedding(unit(1), i);
  }

  // The added 8 resumes the walk where the first run stopped. Frames 8 to 33 take the two through
  // the closest point at 22 and eleven frames apart again.
  t = run(t, 26, [](int frame) { return crossing(frame + 8); });
  ASSERT_EQ(tracker.getMixUps().size(), 1u);
  EXPECT_EQ(tracker.getPersons().size(), 2u);
  EXPECT_EQ(tracker.mixUpLabel(), "MixUp{I0 (P0,3e): 0, I1 (P1,3e): 0} (1)");
  EXPECT_EQ(left->drawLabel(), "0 I0!(3) (I0, I1)");  // checked: nobody was lost

  // After the overlap each now looks like the other.
  for (int i = 1; i <= 3; ++i) {
    leftIdentity->addReIdEmbedding(unit(1), t + i);
    rightIdentity->addReIdEmbedding(unit(0), t + i);
  }
  EXPECT_EQ(leftIdentity->getReIdEmbeddings().size(), 3u);  // the own memory waits for the solution
  step(t, crossing(34));
  EXPECT_TRUE(tracker.getMixUps().empty());
  EXPECT_EQ(left->getIdentity(), rightIdentity);
  EXPECT_EQ(right->getIdentity(), leftIdentity);
  EXPECT_EQ(leftIdentity->personId(), right->getId());
  // The target follows the identity and not the track: the left person was the target before, and
  // its identity now belongs to the right one.
  EXPECT_EQ(tracker.getTargetPerson(), right);
  EXPECT_EQ(right->lastIdentityChange(), t);
  EXPECT_EQ(tracker.mixUpLabel(), " (0)");
}

TEST_F(PersonTrackerTest, AMemberGoneForFiveSecondsWithoutEmbeddingsDissolvesTheMixUp) {
  std::int64_t t = run(0, 30, [](int frame) { return crossing(frame); });
  ASSERT_EQ(tracker.getMixUps().size(), 1u);
  // Held so that its emptiness can still be checked once the tracker has let go of it.
  const auto mixUp = tracker.getMixUps()[0];
  const auto stays = personAt(0.72f);
  t = run(t, 2, {crossing(30)[1]});
  ASSERT_EQ(tracker.getPersons().size(), 1u);
  const std::int64_t lostAt = t - kFrame;

  // Since t is the next frame's time, each frame fed here is at most 5 s after the loss and must
  // leave the mix-up in place. The 150th gap ends at 4'999'999'950 ns; the step after the loop, at
  // 5'033'333'283 ns, is the first one past the limit.
  while (t - lostAt <= 5 * kSecond) {
    t = run(t, 1, {crossing(30)[1]});
    ASSERT_EQ(tracker.getMixUps().size(), 1u);
  }
  step(t, {crossing(30)[1]});
  EXPECT_TRUE(tracker.getMixUps().empty());
  EXPECT_TRUE(mixUp->isEmpty());
  EXPECT_EQ(stays->getIdentity()->mixUp(), nullptr);
}

}  // namespace
}  // namespace tavo::tracking
