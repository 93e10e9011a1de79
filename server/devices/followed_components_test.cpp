/*
 * Checks how components are stored, forgotten and stopped, with a tracker slot ahead of a
 * controller slot. The fixture's recording camera shows when a zero movement goes out: at the end
 * of the life of what forget() returns, not during the call itself.
 */
#include "devices/followed_components.h"

#include <gtest/gtest.h>

#include "devices/testing/fake_role_components.h"
#include "ptz/testing/recording_ptz_controller.h"

namespace tavo::devices {
namespace {

using testing::EventLog;
using testing::FakeComponent;
using testing::FakeControllerComponent;
using testing::FakePersonTrackerComponent;
using Followed = FollowedComponents<PersonTrackerRole, ControllerComponent>;

struct FollowedFixture : ::testing::Test {
  std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
  std::shared_ptr<FakePersonTrackerComponent> tracker =
      std::make_shared<FakePersonTrackerComponent>(ComponentId::PERSON_TRACKER, log);
  std::shared_ptr<FakeControllerComponent> controller =
      std::make_shared<FakeControllerComponent>(ComponentId::CONTROLLER_SONY_VISCA, log);
  std::shared_ptr<ptz::testing::RecordingPTZController> camera =
      std::make_shared<ptz::testing::RecordingPTZController>();
  std::shared_ptr<FakeComponent> other = std::make_shared<FakeComponent>(ComponentId::RECORDER, log);

  void SetUp() override { controller->setController(camera); }
};

TEST_F(FollowedFixture, EachComponentGoesIntoTheSlotOfItsRole) {
  Followed followed;
  // A recorder plays neither role, so both casts fail and no slot is touched.
  EXPECT_FALSE(followed.follow(*other));
  auto first = followed.follow(*controller);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->role, Followed::kRole<ControllerComponent>);
  EXPECT_TRUE(first->changed);
  // The slot already holds this very pointer, so storing it again reports no change.
  EXPECT_FALSE(followed.follow(*controller)->changed) << "the same component again";
  EXPECT_EQ(followed.follow(*tracker)->role, Followed::kRole<PersonTrackerRole>);

  auto [heldTracker, heldController] = followed.current();
  EXPECT_EQ(heldTracker, tracker);
  EXPECT_EQ(heldController, controller);
  EXPECT_FALSE(followed.followAs<PersonTrackerRole>(*controller)) << "not of that role";
}

TEST_F(FollowedFixture, AForgottenControllerStopsItsCameraUnlessTheFollowerDid) {
  Followed followed;
  (void)followed.follow(*tracker);
  (void)followed.follow(*controller);
  EXPECT_FALSE(followed.forget(*other));
  {
    // Held in a variable so that its end, and with it a possible stop, falls on the closing brace
    // of this block.
    auto forgotten = followed.forget(*tracker);
    ASSERT_TRUE(forgotten);
    EXPECT_EQ(forgotten.role(), Followed::kRole<PersonTrackerRole>);
  }
  EXPECT_TRUE(camera->movements().empty()) << "a tracker has no camera";
  EXPECT_FALSE(followed.forget(*tracker)) << "forgotten once";
  {
    auto forgotten = followed.forget(*controller);
    ASSERT_TRUE(forgotten);
    EXPECT_TRUE(camera->movements().empty()) << "stopped once the follower is done with it";
  }
  EXPECT_EQ(camera->movements(), (std::vector<ptz::PTZMovement>{ptz::PTZMovement(0, 0, 0)}));
  EXPECT_EQ(followed.current(), Followed::Current{});

  (void)followed.follow(*controller);
  // The temporary lives until the end of the statement, so cameraStopped() drops the controller
  // before the destructor looks for it. The one movement counted below is the zero movement of the
  // earlier forget().
  followed.forget(*controller).cameraStopped();
  EXPECT_EQ(camera->movements().size(), 1u) << "the follower stopped it itself";
}

TEST_F(FollowedFixture, TheFollowerChoosesHowTheCameraStops) {
  int stops = 0;
  // Takes the place of stopMoving, so the camera itself records nothing. The discarded result of
  // forget() ends within its own statement, which runs this callback once before the count is
  // read.
  Followed followed([&stops](ControllerComponent&) { ++stops; });
  (void)followed.follow(*controller);
  (void)followed.forget(*controller);
  EXPECT_EQ(stops, 1);
  EXPECT_TRUE(camera->movements().empty());
}

}  // namespace
}  // namespace tavo::devices
