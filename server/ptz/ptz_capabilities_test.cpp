/*
 * Checks that capability<T>() finds a capability a controller class also derives from, and gives
 * null for the others.
 */
#include "ptz/ptz_capabilities.h"

#include <gtest/gtest.h>

#include "ptz/testing/recording_ptz_controller.h"

namespace tavo::ptz {
namespace {

// A camera kind with one capability beyond the contract.
class RawCommandCamera final : public testing::RecordingPTZController, public RawCommandCapability {
 public:
  runtime::Stream<std::string> sendRawCommand(const std::string& command, std::string_view endpoint) override {
    // Recorded at the call, so the test need not subscribe to the returned stream.
    sent = std::string(endpoint) + ":" + command;
    return runtime::Stream<std::string>::empty();
  }
  std::string sent;
};

TEST(PTZCapability, AKindAnswersOnlyTheCapabilitiesItHas) {
  testing::RecordingPTZController plain;
  PTZController& plainContract = plain;
  EXPECT_EQ(plainContract.capability<RawCommandCapability>(), nullptr);
  EXPECT_EQ(plainContract.capability<FocusStateCapability>(), nullptr);

  RawCommandCamera camera;
  PTZController& contract = camera;
  auto* raw = contract.capability<RawCommandCapability>();
  // The capability is a second base class, so the lookup casts across from PTZController and must
  // land on that same subobject.
  ASSERT_EQ(raw, static_cast<RawCommandCapability*>(&camera));
  (void)raw->sendRawCommand("#APC", "PTZ");
  EXPECT_EQ(camera.sent, "PTZ:#APC");
  EXPECT_EQ(contract.capability<ViscaPositionCapability>(), nullptr);
}

}  // namespace
}  // namespace tavo::ptz
