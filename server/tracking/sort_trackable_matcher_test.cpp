/*
 * Runs the matcher frame by frame on synthetic poses and checks which entities, identities and
 * mix-ups result. The fixture plays the tracker's part: it owns the three lists, passes them to
 * each match() and adds the created entities afterwards, so every step builds on the ones before.
 * Person positions are chosen so that critical boxes just touch, overlap slightly or stay apart. A
 * counting entity and its factory cover the calls made without identities and mix-ups.
 */
#include "tracking/sort_trackable_matcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tracking/person.h"
#include "tracking/person_factory.h"
#include "tracking/testing/tracking_fakes.h"

namespace tavo::tracking {
namespace {

using detection::pose::Pose;
using testing::SyntheticPerson;

// One nominal step of 1/30 s in nanoseconds, rounded down.
constexpr std::int64_t kFrame = 33'333'333;

// An entity that only counts its updates, as a horse track would be kept.
class CountingEntity final : public TrackedEntity {
 public:
  explicit CountingEntity(std::int32_t id) : id_(id) {}
  std::int32_t getId() const override { return id_; }
  // The matcher reports a miss by passing a null detection, which is what separates the two
  // counts.
  void update(const detection::Trackable* detection, std::int64_t) override { (detection ? seen : missed)++; }
  std::string toString() const override { return "CountingEntity"; }
  void draw(cv::Mat&) const override {}

  int seen = 0;
  int missed = 0;

 private:
  std::int32_t id_;
};

class CountingFactory final : public TrackableFactory {
 public:
  std::shared_ptr<TrackedEntity> createTrackable(std::int32_t id, std::shared_ptr<Identity> identity) const override {
    // Holds only for calls to match() without an identity list; with one, every new entity is
    // given an identity.
    EXPECT_EQ(identity, nullptr);
    return std::make_shared<CountingEntity>(id);
  }
};

class SortTrackableMatcherTest : public ::testing::Test {
 protected:
  // One step with these people; the entities created are kept. Every match is handed its identity's mix-up as
  // it stands at that moment, also while later matches of the step merge or start mix-ups.
  void step(std::int64_t nanos, const std::vector<SyntheticPerson>& people) {
    poses.clear();
    for (const SyntheticPerson& person : people) poses.push_back(testing::syntheticPose(person));
    std::vector<const detection::Trackable*> trackables;
    // Pointers are taken only once all poses are in, because a growing vector would move them.
    for (const Pose& pose : poses) trackables.push_back(&pose);
    const auto onMatch = [](const std::shared_ptr<TrackedEntity>& entity, const detection::Trackable&,
                            const IdentityMixUp* mixUp) {
      const auto person = std::dynamic_pointer_cast<Person>(entity);
      // Leaves only the lambda, so the step itself goes on after a failure.
      ASSERT_NE(person, nullptr);
      EXPECT_EQ(mixUp, person->getIdentity()->mixUp().get()) << "person " << person->getId();
    };
    // match() reads `entities` by reference while it runs, so the new ones are appended only after
    // it has returned.
    for (auto& created : matcher.match(entities, trackables, &identities, &mixUps, nanos, PersonFactory(), onMatch)) {
      entities.push_back(created);
    }
  }
  std::vector<std::int32_t> mixUpMembers(std::size_t index) const {
    std::vector<std::int32_t> numbers;
    for (const auto& identity : mixUps.at(index)->getIdentities()) numbers.push_back(identity->id());
    return numbers;
  }

  SortTrackableMatcher matcher{sort::SortSettings::person()};
  SortTrackableMatcher::Entities entities;
  SortTrackableMatcher::Identities identities;
  SortTrackableMatcher::MixUps mixUps;
  std::vector<Pose> poses;
};

// At scale 1.25 the shoulders, 0.125 either side of the head, are the widest critical points.
SyntheticPerson at(float x) {
  return {.x = x, .scale = 1.25f};
}

TEST_F(SortTrackableMatcherTest, CriticalBoxesThatOnlyTouchMakeNoMixUpOverlappingOnesDo) {
  // The boxes span 0.125 to 0.375 and 0.375 to 0.625 in x. They share only the edge, which the
  // strict comparison does not count.
  step(0, {at(0.25f), at(0.5f)});
  EXPECT_TRUE(mixUps.empty());
  ASSERT_EQ(entities.size(), 2u);
  ASSERT_EQ(identities.size(), 2u);

  // The second box now starts at 0.365, an overlap of 0.01.
  step(kFrame, {at(0.25f), at(0.49f)});
  ASSERT_EQ(mixUps.size(), 1u);
  EXPECT_EQ(mixUpMembers(0), (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(mixUps[0]->getLastOverlap(*identities[0]), kFrame);

  step(2 * kFrame, {at(0.25f), at(0.49f)});  // the same pair again: the mix-up is refreshed
  EXPECT_EQ(mixUps.size(), 1u);
  EXPECT_EQ(mixUps[0]->getLastOverlap(*identities[1]), 2 * kFrame);
}

TEST_F(SortTrackableMatcherTest, MixUpsGrowAndMerge) {
  // Boxes are 0.25 wide, so centres 0.26 apart leave a gap and centres 0.24 apart, as in the next
  // step, overlap.
  step(0, {at(0.1f), at(0.36f), at(0.62f), at(0.88f)});
  ASSERT_TRUE(mixUps.empty());
  step(kFrame, {at(0.1f), at(0.34f), at(0.62f), at(0.86f)});  // 0 with 1, 2 with 3
  ASSERT_EQ(mixUps.size(), 2u);
  EXPECT_EQ(mixUpMembers(0), (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(mixUpMembers(1), (std::vector<std::int32_t>{2, 3}));

  // Only 1 and 2 overlap now, 0.23 apart; the other neighbours are 0.27 and 0.26 apart. Since each
  // already has a mix-up, the one of the earlier match absorbs the other, which leaves the list.
  step(2 * kFrame, {at(0.1f), at(0.37f), at(0.6f), at(0.86f)});  // 1 meets 2: one mix-up of four
  ASSERT_EQ(mixUps.size(), 1u);
  EXPECT_EQ(mixUpMembers(0), (std::vector<std::int32_t>{0, 1, 2, 3}));
  // 0 and 3 overlap nobody in this step, yet the merge gives them its time as well.
  for (const auto& identity : identities) {
    EXPECT_EQ(identity->mixUp(), mixUps[0]);
    EXPECT_EQ(mixUps[0]->getLastOverlap(*identity), 2 * kFrame);
  }

  // The newcomer is 0.12 from 1 and 0.11 from 2. Meeting 1 adds it to the mix-up; by the time it
  // is compared with 2 both are restarted members, and the pair is passed over.
  step(3 * kFrame, {at(0.1f), at(0.37f), at(0.6f), at(0.86f), at(0.49f)});
  ASSERT_EQ(mixUps.size(), 1u);  // a newcomer overlapping members joins them
  EXPECT_EQ(mixUpMembers(0), (std::vector<std::int32_t>{0, 1, 2, 3, 4}));
}

TEST_F(SortTrackableMatcherTest, AFrameWithoutDetectionsTellsEveryEntityItWasNotSeen) {
  step(0, {at(0.25f)});
  step(kFrame, {});
  ASSERT_EQ(entities.size(), 1u);
  const auto person = std::dynamic_pointer_cast<Person>(entities[0]);
  // The empty frame still ran a step, and its time was passed on with the null detection.
  EXPECT_EQ(person->getBody().notSeenSince(), kFrame);
  EXPECT_EQ(matcher.lastSortTime(), kFrame);
}

TEST_F(SortTrackableMatcherTest, ADetectionSortRefusesCreatesNothingAndOverlapsNothing) {
  // A pose scored too low for a track: id -1.
  step(0, {at(0.25f), {.x = 0.4f, .scale = 1.25f, .keyPointScore = 0.25f}});
  // The refused pose would span 0.275 to 0.525 and overlap the first, so it is the skipped id that
  // prevents the mix-up, not the distance.
  EXPECT_EQ(entities.size(), 1u);
  EXPECT_EQ(identities.size(), 1u);
  EXPECT_TRUE(mixUps.empty());
}

TEST_F(SortTrackableMatcherTest, WithoutIdentitiesOrMixUpsEntitiesAreOnlyCreatedAndUpdated) {
  const CountingFactory factory;
  std::vector<Pose> frame = {testing::syntheticPose(at(0.25f)), testing::syntheticPose(at(0.45f))};
  const std::vector<const detection::Trackable*> trackables = {&frame[0], &frame[1]};
  // The null callback becomes an empty std::function, which the matcher tests before calling. The
  // two poses overlap by 0.05, but without a mix-up list no pair is compared.
  SortTrackableMatcher::Entities tracks = matcher.match({}, trackables, nullptr, nullptr, 0, factory, nullptr);
  ASSERT_EQ(tracks.size(), 2u);
  int matched = 0;
  const auto onMatch = [&](const std::shared_ptr<TrackedEntity>&, const detection::Trackable&,
                           const IdentityMixUp* mixUp) {
    EXPECT_EQ(mixUp, nullptr);
    ++matched;
  };
  EXPECT_TRUE(matcher.match(tracks, {trackables[0]}, nullptr, nullptr, kFrame, factory, onMatch).empty());
  EXPECT_EQ(matched, 1);
  // Creation counts as well: a new entity is updated with its first detection in the same step.
  EXPECT_EQ(std::dynamic_pointer_cast<CountingEntity>(tracks[0])->seen, 2);
  EXPECT_EQ(std::dynamic_pointer_cast<CountingEntity>(tracks[1])->missed, 1);
  EXPECT_EQ(matcher.nextIdentityNumber(), 0);
}

TEST_F(SortTrackableMatcherTest, ResetRestartsTrackIdsButKeepsClockAndIdentityNumbers) {
  step(0, {at(0.25f), at(0.7f)});
  matcher.reset();
  // The new track gets id 0 again; were the old person 0 still listed, it would be updated and
  // nothing created.
  entities.clear();
  step(kFrame, {at(0.5f)});
  ASSERT_EQ(entities.size(), 1u);
  EXPECT_EQ(entities[0]->getId(), 0);
  // Identities are looked up by track id in the list, which reset() does not touch, so id 0 finds
  // the first identity again and no third number is used.
  EXPECT_EQ(std::dynamic_pointer_cast<Person>(entities[0])->getIdentity(), identities[0]);
  EXPECT_EQ(matcher.nextIdentityNumber(), 2);
  EXPECT_EQ(matcher.lastSortTime(), kFrame);
}

}  // namespace
}  // namespace tavo::tracking
