/*
 * Checks the sharing, replacement and failure rules of InputManager with scripted inputs that need
 * no real source. Each test asks the fixture's manager for inputs by descriptor name, then looks
 * at the returned pointers, the registered list and the captured log lines. The connections object
 * is shared by the descriptors of a test, so switches set on it also govern later connects.
 */
#include "devices/input_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "devices/testing/log_capture.h"
#include "input/dummy/dummy_input.h"
#include "input/dummy/dummy_input_descriptor.h"
#include "input/input_errors.h"
#include "input/testing/scripted_video_input.h"

namespace tavo::devices {
namespace {

using input::testing::ScriptedInputDescriptor;
using input::testing::ScriptedVideoInput;

class InputManagerTest : public ::testing::Test {
 protected:
  // Builds a new descriptor on each call, so two requests for "cam" can share an input only
  // through matches(), not through the descriptor's identity.
  ScriptedInputDescriptor descriptor(const std::string& name) { return ScriptedInputDescriptor(name, connections); }

  InputManager manager;
  std::shared_ptr<ScriptedInputDescriptor::Connections> connections =
      std::make_shared<ScriptedInputDescriptor::Connections>();
  testing::LogCapture log;
};

TEST_F(InputManagerTest, EqualDescriptorsShareOneInput) {
  EXPECT_TRUE(manager.getInputs().empty());
  auto first = manager.getInput<ScriptedVideoInput>(descriptor("cam"));
  // Drops the lines of the first connect, so that a "Connected to" found below could come only
  // from the second request.
  log.clear();
  auto second = manager.getInput<ScriptedVideoInput>(descriptor("cam"));
  EXPECT_EQ(first, second);
  EXPECT_EQ(manager.getInputs().size(), 1u);
  EXPECT_TRUE(log.contains("Found existing input for ScriptedInputDescriptor[name=cam]"));
  EXPECT_FALSE(log.contains("Connected to"));

  auto other = manager.getInput<ScriptedVideoInput>(descriptor("stage"));
  EXPECT_NE(other, first);
  EXPECT_EQ(manager.getInputs(), (std::vector<std::shared_ptr<input::Input>>{first, other}));
}

TEST_F(InputManagerTest, AClosedInputIsReplacedWhenItsSourceIsAskedForAgain) {
  auto first = manager.getInput<ScriptedVideoInput>(descriptor("cam"));
  auto stage = manager.getInput<ScriptedVideoInput>(descriptor("stage"));
  first->close();
  EXPECT_EQ(manager.getInputs().size(), 2u) << "closed inputs stay listed until asked for";
  log.clear();

  auto second = manager.getInput<ScriptedVideoInput>(descriptor("cam"));
  EXPECT_NE(second, first);
  // The replacement is appended, not put in the old slot: cam, stage becomes stage, new cam.
  EXPECT_EQ(manager.getInputs(), (std::vector<std::shared_ptr<input::Input>>{stage, second}));
  EXPECT_THAT(log.lines(), ::testing::Contains(::testing::HasSubstr("Found existing input for")));
  EXPECT_THAT(log.lines(),
              ::testing::Contains("Found input ScriptedVideoInput[name=cam] already closed, opening new input"));
  EXPECT_THAT(log.lines(), ::testing::Contains("Connected to ScriptedVideoInput[name=cam]"));
}

TEST_F(InputManagerTest, ASourceThatConnectsNothingFailsAndLeavesTheListAlone) {
  manager.getInput<ScriptedVideoInput>(descriptor("cam"));
  connections->connectNothing = true;
  EXPECT_THAT(
      [&] { manager.getInput<ScriptedVideoInput>(descriptor("stage")); },
      ::testing::ThrowsMessage<input::InputIOError>("Could not connect to source ScriptedInputDescriptor[name=stage]"));
  connections->connectNothing = false;
  // An exception of connect() itself must arrive with its own type and message, not turned into an
  // InputIOError.
  connections->connectFailure = [] { throw std::runtime_error("driver failure"); };
  EXPECT_THAT([&] { manager.getInput<ScriptedVideoInput>(descriptor("stage")); },
              ::testing::ThrowsMessage<std::runtime_error>("driver failure"));
  // Just "cam" is left: both failures happened before the input would have been registered.
  EXPECT_EQ(manager.getInputs().size(), 1u);
}

TEST_F(InputManagerTest, OnlyInputsOfExactlyTheAskedClassAreFound) {
  // Shares the name "cam" with the scripted descriptor below, so the look-ups cannot be told apart
  // by name.
  input::DummyInputDescriptor dummy("cam");
  manager.getInput(dummy, typeid(input::DummyInput));
  EXPECT_EQ(manager.findExistingInput(dummy, typeid(ScriptedVideoInput)), nullptr);
  EXPECT_EQ(manager.findExistingInput(descriptor("cam"), typeid(input::DummyInput)), nullptr);
  EXPECT_NE(manager.findExistingInput(dummy, typeid(input::DummyInput)), nullptr);
}

TEST_F(InputManagerTest, ConcurrentRequestsForOneSourceConnectItOnce) {
  // The 20 ms pause widens the window in which the second request can arrive while the first is
  // still connecting.
  connections->prepare = [](ScriptedVideoInput&) { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
  std::shared_ptr<ScriptedVideoInput> a, b;
  std::thread other([&] { a = manager.getInput<ScriptedVideoInput>(descriptor("cam")); });
  b = manager.getInput<ScriptedVideoInput>(descriptor("cam"));
  // The other thread writes `a`, so it may be read only after the join.
  other.join();
  EXPECT_EQ(a, b);
  EXPECT_EQ(connections->count(), 1u);
}

}  // namespace
}  // namespace tavo::devices
