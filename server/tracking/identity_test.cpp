/*
 * Checks how an identity collects re-identification embeddings, when it asks for the next one, how
 * a lost identity is given back to a person, and how a mix-up redirects embeddings and settles who
 * is who. Every time is a plain nanosecond number passed in by the test, so limits can be hit
 * exactly and then exceeded by one nanosecond. Creating a mix-up attaches it to its identities:
 * from then on addReIdEmbedding feeds the mix-up instead of the identity's own memory. The order
 * of calls inside a test therefore decides where an embedding lands.
 */
#include "tracking/identity.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "db/test_support.h"
#include "tracking/identity_mix_up.h"
#include "tracking/person.h"
#include "tracking/testing/tracking_fakes.h"

namespace tavo::tracking {
namespace {

using db::testing::LogCapture;
using detection::embedding::Embedding;
using ::testing::HasSubstr;

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kSecond = 1'000'000'000;

// Different axes give cosine 0 and the same axis gives 1, so expected costs and similarities come
// out as whole numbers.
Embedding unit(std::size_t axis) {
  return testing::unitEmbedding(axis);
}

// A unit vector at cosine `similarity` to unit(0).
Embedding at(double similarity) {
  return Embedding({static_cast<float>(similarity), static_cast<float>(std::sqrt(1 - similarity * similarity)), 0, 0});
}

// The person number equals the identity number, which is why expected texts read "I2 (P2,0e)".
// Embeddings are stamped 0, 1, 2 and so on, so a mix-up created later at a small time still finds
// them in the identity's own memory, not among those after the overlap.
std::shared_ptr<Identity> withEmbeddings(std::int32_t id, const std::vector<Embedding>& embeddings) {
  auto identity = std::make_shared<Identity>(id, id);
  for (std::size_t i = 0; i < embeddings.size(); ++i)
    identity->addReIdEmbedding(embeddings[i], static_cast<std::int64_t>(i));
  return identity;
}

TEST(IdentityTest, TheMemoryKeepsTheNewestFiveAndIsCertainFromThree) {
  Identity identity(4, 12);
  for (std::size_t i = 0; i < 2; ++i) identity.addReIdEmbedding(unit(i), static_cast<std::int64_t>(i));
  EXPECT_TRUE(identity.isUncertain());
  identity.addReIdEmbedding(unit(2), 2);
  EXPECT_FALSE(identity.isUncertain());
  // Times 3, 4 and 5 bring the total to six, one more than the memory holds, so just unit(0) is
  // pushed out.
  for (std::int64_t t = 3; t < 6; ++t) identity.addReIdEmbedding(unit(3), t);
  const auto kept = identity.getReIdEmbeddings();
  ASSERT_EQ(kept.size(), 5u);
  EXPECT_EQ(kept.front(), unit(1));  // the first one went
  EXPECT_EQ(identity.lastReIdEmbeddingTime(), 5);
  EXPECT_EQ(identity.toString(), "I4 (P12,5e)");
}

TEST(IdentityTest, RequestCadenceFollowsTheNumberOfEmbeddings) {
  struct Case {
    const char* name;
    std::size_t embeddings;
    std::int64_t sinceLast;
    float score;
    bool wanted;
  };
  // Below three embeddings the wait is 100 ms and the lowest score 0.2; from three on it is 2 s
  // and 0.5. The wait must be exceeded, while a score equal to its limit is enough, so the rows
  // sit on both sides of each limit.
  const Case cases[] = {
      {"two, 100 ms", 2, 100 * kMs, 0.2f, false},
      {"two, 100 ms + 1 ns", 2, 100 * kMs + 1, 0.2f, true},
      {"two, score 0.19", 2, 100 * kMs + 1, 0.19f, false},
      {"three, 100 ms + 1 ns", 3, 100 * kMs + 1, 0.5f, false},
      {"three, 2 s + 1 ns", 3, 2 * kSecond + 1, 0.5f, true},
      {"three, score 0.49", 3, 2 * kSecond + 1, 0.49f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Identity identity(0, 0);
    // All are stamped 0, so the time handed to shouldRequestReIdEmbedding is also the time since
    // the last embedding.
    for (std::size_t i = 0; i < c.embeddings; ++i) identity.addReIdEmbedding(unit(0), 0);
    const auto pose = testing::syntheticPose({.score = c.score});
    EXPECT_EQ(identity.shouldRequestReIdEmbedding(pose, c.sinceLast), c.wanted);
  }
  // Never given an embedding: at once, even on a clock that started at 0.
  EXPECT_TRUE(Identity(0, 0).shouldRequestReIdEmbedding(testing::syntheticPose({}), 0));
}

TEST(IdentityTest, InAMixUpTheCadenceCountsTheEmbeddingsAfterTheOverlap) {
  // Five own embeddings would mean the slow 2 s cadence. Only the one taken after the overlap at
  // 10 ms counts, so the 100 ms cadence applies: from 20 ms, a request is due just after 120 ms.
  auto member = withEmbeddings(0, {unit(0), unit(0), unit(0), unit(0), unit(0)});
  auto other = withEmbeddings(1, {});
  const auto mixUp = IdentityMixUp::create(member, other, 10 * kMs);
  const auto pose = testing::syntheticPose({});
  member->addReIdEmbedding(unit(1), 20 * kMs);
  EXPECT_EQ(member->getReIdEmbeddings().size(), 5u);  // the own memory is left alone
  EXPECT_EQ(mixUp->getEmbeddingCountAfterMixUp(*member), 1u);
  EXPECT_TRUE(member->isUncertain());
  EXPECT_FALSE(member->shouldRequestReIdEmbedding(pose, 120 * kMs));
  EXPECT_TRUE(member->shouldRequestReIdEmbedding(pose, 120 * kMs + 1));
}

TEST(IdentityTest, EmbeddingsTakenAtOrBeforeTheLastOverlapAreExcluded) {
  auto a = withEmbeddings(0, {});
  auto b = withEmbeddings(1, {});
  const auto mixUp = IdentityMixUp::create(a, b, 50);
  // An embedding stamped exactly at the overlap is dropped, yet its time is still recorded, so the
  // cadence waits from it as from one that was kept.
  a->addReIdEmbedding(unit(0), 50);
  EXPECT_EQ(mixUp->getEmbeddingCountAfterMixUp(*a), 0u);
  EXPECT_EQ(a->lastReIdEmbeddingTime(), 50);
  a->addReIdEmbedding(unit(0), 51);
  EXPECT_EQ(mixUp->getEmbeddingCountAfterMixUp(*a), 1u);
}

TEST(IdentityTest, AnEmbeddingForAMixUpThatDoesNotListTheIdentityIsRefused) {
  auto a = withEmbeddings(0, {});
  auto b = withEmbeddings(1, {});
  auto stranger = withEmbeddings(2, {});
  const auto mixUp = IdentityMixUp::create(a, b, 0);
  // Points the identity at the mix-up without making it a member, the state in which addEmbedding
  // must throw.
  stranger->setMixUp(mixUp);
  try {
    stranger->addReIdEmbedding(unit(0), 5);
    FAIL() << "accepted";
  } catch (const IdentityNotRegisteredError& error) {
    EXPECT_STREQ(error.what(), "Identity I2 (P2,0e) not registered");
  }
  // The refusal leaves no trace: the time stays at -1, so it may be recorded only once the mix-up
  // has accepted the embedding.
  EXPECT_EQ(stranger->lastReIdEmbeddingTime(), -1);
  EXPECT_TRUE(stranger->getReIdEmbeddings().empty());
}

TEST(IdentityTest, ReappearanceNeedsASimilarityAboveTheThreshold) {
  struct Case {
    double similarity;
    bool reappears;
  };
  // A similarity of 0.65 itself is refused; the next value shows that the limit is exclusive.
  for (const Case c : {Case{0.65, false}, Case{0.651, true}}) {
    SCOPED_TRACE(c.similarity);
    LogCapture log;
    auto old = withEmbeddings(0, {at(c.similarity), at(c.similarity), at(c.similarity), at(c.similarity)});
    // Losing its person is what makes an identity a candidate for reappearance.
    old->setPersonRemoved(1 * kSecond);
    auto present = withEmbeddings(1, {unit(0), unit(0)});  // its person is still there: never a candidate
    auto fresh = withEmbeddings(2, {unit(0), unit(0), unit(0)});
    const std::vector<std::shared_ptr<Identity>> registry = {old, present, fresh};
    Person person(7, fresh);
    // The constructor leaves the identity's person number at 2; setIdentity changes it to 7, which
    // the log texts below rely on.
    person.setIdentity(fresh, 0);

    EXPECT_EQ(fresh->checkForReappearance(person, registry, 3 * kSecond), c.reappears);
    EXPECT_TRUE(fresh->reappearanceChecked());
    if (c.reappears) {
      EXPECT_EQ(person.getIdentity(), old);
      EXPECT_EQ(old->personId(), 7);
      EXPECT_EQ(old->lostSince(), -1);
      EXPECT_EQ(old->getReIdEmbeddings().size(), 5u);  // four own and three moved: the newest five
      EXPECT_EQ(old->getReIdEmbeddings().back(), unit(0));
      EXPECT_EQ(fresh->personId(), -1);
      EXPECT_EQ(fresh->lostSince(), 3 * kSecond);
      EXPECT_EQ(person.lastIdentityChange(), 3 * kSecond);
      // Both identities are printed as they were before the move, still with P0 and four
      // embeddings for the old one, so the line must be built before anything changes hands.
      EXPECT_THAT(log.text(), HasSubstr("I2 (P7,3e) reappeared as I0 (P0,4e) (similarity : 0.651000"));
    } else {
      EXPECT_EQ(person.getIdentity(), fresh);
      EXPECT_THAT(log.text(), HasSubstr("I2 (P7,3e) failed reappearance check, highest scoring candidate was I0"));
    }
  }
}

TEST(IdentityTest, WithoutALostIdentityTheCheckFailsOnceWithNull) {
  LogCapture log;
  auto fresh = withEmbeddings(0, {unit(0), unit(0), unit(0)});
  Person person(3, fresh);
  person.setIdentity(fresh, 0);
  // The registry holds only the identity being checked, which is no candidate for itself. The
  // check still counts as done, so it is not repeated.
  EXPECT_FALSE(fresh->checkForReappearance(person, {fresh}, kSecond));
  EXPECT_TRUE(fresh->reappearanceChecked());
  EXPECT_THAT(log.text(), HasSubstr("candidate was null (similarity: -1.000000)"));

  auto young = withEmbeddings(1, {unit(0), unit(0)});
  EXPECT_FALSE(young->checkForReappearance(person, {young}, kSecond));
  EXPECT_FALSE(young->reappearanceChecked());  // too few embeddings: asked again later
}

TEST(IdentityMixUpTest, ALostMemberWithoutEmbeddingsLetsTheOtherBeSolvedAfterTwoSeconds) {
  auto a = withEmbeddings(0, {unit(0), unit(0), unit(0)});
  auto b = withEmbeddings(1, {unit(1), unit(1), unit(1)});
  const auto mixUp = IdentityMixUp::create(a, b, 0);
  // These go to the mix-up, as it already exists; the three own embeddings stay as the remembered
  // appearance.
  for (std::int64_t t = 1; t <= 3; ++t) a->addReIdEmbedding(unit(0), t);
  b->setPersonRemoved(kSecond);
  EXPECT_FALSE(mixUp->canBeSolved(3 * kSecond));  // b gone exactly 2 s
  EXPECT_TRUE(mixUp->canBeSolved(3 * kSecond + 1));
  // Rows are remembered appearances, columns current ones. a against itself has similarity 1, cost
  // -(1 + 1) = -2; b remembers another axis, similarity 0, cost -1.
  EXPECT_EQ(mixUp->buildCostMatrix({a, b}, {a}), (std::vector<std::vector<double>>{{-2.0}, {-1.0}}));

  auto person = std::make_shared<Person>(0, a);
  // Two identities compete for one person, and a wins with the lower cost of -2. b is left over
  // and restarts at the time of solving.
  mixUp->trySolve({person}, 3 * kSecond + 1);
  EXPECT_EQ(a->mixUp(), nullptr);
  EXPECT_EQ(person->getIdentity(), a);
  EXPECT_EQ(mixUp->getIdentities(), std::vector<std::shared_ptr<Identity>>{b});  // unplaced: stays
  EXPECT_EQ(mixUp->getLastOverlap(*b), 3 * kSecond + 1);
  EXPECT_EQ(mixUp->getLastOverlap(*a), 0);  // kept for the identity that left
}

TEST(IdentityMixUpTest, BlockingMembersAreRemovedOrDissolveTheMixUp) {
  auto a = withEmbeddings(0, {});
  auto b = withEmbeddings(1, {});
  auto c = withEmbeddings(2, {});
  const auto three = IdentityMixUp::create(a, b, 0);
  // c joins with a as its partner, which restarts a as well; both keep their last overlap at 0.
  three->addIdentity(c, a, 0);
  c->setPersonRemoved(kSecond);
  three->removeBlocking(6 * kSecond);
  EXPECT_EQ(three->getIdentities().size(), 3u);  // exactly 5 s
  three->removeBlocking(6 * kSecond + 1);
  EXPECT_EQ(three->getIdentities(), (std::vector<std::shared_ptr<Identity>>{a, b}));
  EXPECT_EQ(c->mixUp(), nullptr);

  // With c gone, removing b would leave a alone, and a mix-up of one has nothing to exchange, so a
  // is released too.
  b->setPersonRemoved(kSecond);
  three->removeBlocking(6 * kSecond + 1);  // only a would be left
  EXPECT_TRUE(three->isEmpty());
  EXPECT_EQ(a->mixUp(), nullptr);
}

TEST(IdentityMixUpTest, CostsRangeFromMinusTwoForAlikeToZeroWithoutAnAppearanceOnRecord) {
  auto known = withEmbeddings(0, {unit(0), unit(0), unit(0)});
  auto young = withEmbeddings(1, {unit(0), unit(0)});
  const auto mixUp = IdentityMixUp::create(known, young, 0);
  known->addReIdEmbedding(unit(0), 1);
  // This goes to the mix-up, so young's own memory stays at two, one short of what a row needs.
  // Its row costs 0 even against its own current appearance.
  young->addReIdEmbedding(unit(1), 1);
  EXPECT_DOUBLE_EQ(mixUp->calculateCost(*known, *known), -2.0);
  EXPECT_DOUBLE_EQ(mixUp->calculateCost(*known, *young), -1.0);
  EXPECT_DOUBLE_EQ(mixUp->calculateCost(*young, *known), 0.0);
  EXPECT_DOUBLE_EQ(mixUp->calculateCost(*young, *young), 0.0);
}

TEST(IdentityMixUpTest, MergingRestartsEveryMember) {
  auto a = withEmbeddings(0, {});
  auto b = withEmbeddings(1, {});
  auto c = withEmbeddings(2, {});
  auto d = withEmbeddings(3, {});
  const auto first = IdentityMixUp::create(a, b, 0);
  // Created in the order d, c to show that the merged members are still listed by ascending
  // number.
  const auto second = IdentityMixUp::create(d, c, 0);
  for (const auto& identity : {a, b, c, d}) identity->addReIdEmbedding(unit(0), 5);
  // The embeddings stamped 5 were valid for the overlap at 0 but predate the new one at 9, so
  // every count returns to zero.
  first->addAll(*second, 9);
  EXPECT_EQ(first->toString(), "MixUp{I0 (P0,0e): 0, I1 (P1,0e): 0, I2 (P2,0e): 0, I3 (P3,0e): 0}");
  for (const auto& identity : {a, b, c, d}) {
    EXPECT_EQ(identity->mixUp(), first);
    EXPECT_EQ(first->getLastOverlap(*identity), 9);
  }
}

TEST(IdentityMixUpTest, APartnerThatIsNoMemberIsReportedAndTheNewcomerStays) {
  LogCapture log;
  auto a = withEmbeddings(0, {});
  auto b = withEmbeddings(1, {});
  auto newcomer = withEmbeddings(2, {});
  auto stranger = withEmbeddings(3, {});
  const auto mixUp = IdentityMixUp::create(a, b, 0);
  // Only the partner is refused; the newcomer has joined regardless of the warning.
  mixUp->addIdentity(newcomer, stranger, 4);
  EXPECT_TRUE(mixUp->isMember(*newcomer));
  EXPECT_THAT(log.text(), HasSubstr("was notified that new identity I2 (P2,0e) overlapped with mix-up partner I3"));
}

}  // namespace
}  // namespace tavo::tracking
