#include "decklink/decklink_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "testing/fake_decklink_bridge.h"

namespace tavo::decklink {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing_support::FakeDeckLinkBridge;

json device(const std::string& model, const std::string& display, std::int64_t id) {
  return {{"model", model}, {"display", display}, {"persistentId", id}};
}

class DeckLinkCaptureTest : public ::testing::Test {
 protected:
  void use(json scenario, const char* variant = "full") {
    native.reset();
    bridge.reset();  // its destructor clears the environment the next one sets
    bridge = std::make_unique<FakeDeckLinkBridge>(std::move(scenario), variant);
    native = std::make_unique<DeckLinkNative>(LibrarySearch{std::nullopt, bridge->workingDirectory(), "Linux"});
  }
  std::unique_ptr<DeckLinkCapture> open(std::int64_t id = 4242) {
    return DeckLinkCapture::forPersistentId(
        *native, [](auto...) {}, id);
  }

  std::unique_ptr<FakeDeckLinkBridge> bridge;
  std::unique_ptr<DeckLinkNative> native;
};

TEST_F(DeckLinkCaptureTest, ListsTheCardsItIsToldOf) {
  json broken = device("", "", 7);
  broken["modelBytes"] = {68, 76, 255, 120};
  broken["display"] = "Cam B";
  broken["fullSlot"] = true;
  struct Case {
    json scenario;
    std::vector<DeckLinkDevice> devices;
  };
  const std::string fullSlot = "Cam B" + std::string(DeckLinkCapture::kNameSlot - 5, 'A');
  const std::string replaced = "DL\xEF\xBF\xBDx" + std::string(DeckLinkCapture::kNameSlot - 4, 'A');
  const Case cases[] = {
      {{{"probe", 0}}, {}},
      {{{"devices", {device("Mini Recorder", "Cam A", 4242)}}}, {{0, "Mini Recorder", "Cam A", 4242}}},
      {{{"devices", {device("M", "A", 1), device("M", "B", 2)}}, {"fill", 1}}, {{0, "M", "A", 1}}},
      {{{"devices", {device("M", "A", 1), device("M", "B", 2)}}, {"probe", 1}, {"fill", 5}}, {{0, "M", "A", 1}}},
      {{{"devices", {broken}}}, {{0, replaced, fullSlot, 7}}},
  };
  for (const auto& c : cases) {
    use(c.scenario);
    EXPECT_EQ(DeckLinkCapture::listDevices(*native), c.devices) << c.scenario.dump();
  }
  use({{"probe", 0}});
  DeckLinkCapture::listDevices(*native);
  EXPECT_THAT(bridge->log("list_devices"), ElementsAre("list_devices probe"));
}

TEST_F(DeckLinkCaptureTest, ListingFailuresNameTheNativeCode) {
  struct Case {
    json scenario;
    const char* variant;
    std::string cause;
  };
  const Case cases[] = {
      {{{"probe", -3}}, "full", "Failed to query DeckLink devices. Native error code: -3"},
      {{{"devices", {device("M", "A", 1)}}, {"fill", -4}},
       "full",
       "Failed to read DeckLink device metadata. Native error code: -4"},
      {json::object(), "no_list", "Native DeckLink bridge does not export symbol: list_devices"},
  };
  for (const auto& c : cases) {
    use(c.scenario, c.variant);
    try {
      DeckLinkCapture::listDevices(*native);
      FAIL() << c.cause;
    } catch (const DeckLinkOperationException& e) {
      EXPECT_STREQ(e.what(), "Failed to list DeckLink devices.");
      EXPECT_EQ(rootMessage(e.cause()), c.cause);
    }
  }
}

TEST_F(DeckLinkCaptureTest, SessionsAreOpenedSetAndClosedInTheBridgesOrder) {
  use({{"devices", {device("M", "Cam A", 4242)}}});
  auto capture = open();
  capture->setOutputFormat(OutputFormat::BGR);
  capture->setFrameLimitFps(30);
  capture->start();
  EXPECT_TRUE(capture->isStarted());
  capture->close();
  EXPECT_THAT(bridge->log(),
              ElementsAre("create_decklink_session_by_persistent_id 4242", "set_frame_callback_for_session",
                          "set_output_format_for_session 2", "set_frame_limit_fps_for_session 30.0",
                          "start_capture_for_session", "stop_capture_for_session", ::testing::StartsWith("frames "),
                          "release_decklink_session_handle"));
}

TEST_F(DeckLinkCaptureTest, FrameLimitsThatAreNotPositiveAndFiniteMeanNoLimit) {
  use({{"devices", {device("M", "Cam A", 4242)}}});
  auto capture = open();
  const double rates[] = {std::nan(""), std::numeric_limits<double>::infinity(), 0, -5};
  for (double rate : rates) {
    capture->setFrameLimitFps(rate);
    EXPECT_EQ(capture->getFrameLimitFps(), 0.0);
  }
  capture->setFrameLimitFps(30);
  EXPECT_EQ(capture->getFrameLimitFps(), 30.0);
  EXPECT_THAT(bridge->log("set_frame_limit"),
              ElementsAre("set_frame_limit_fps_for_session 0.0", "set_frame_limit_fps_for_session 0.0",
                          "set_frame_limit_fps_for_session 0.0", "set_frame_limit_fps_for_session 0.0",
                          "set_frame_limit_fps_for_session 30.0"));
  EXPECT_THROW(capture->setOutputFormat(std::nullopt), std::invalid_argument);
  EXPECT_EQ(capture->getOutputFormat(), OutputFormat::UYVY);
  capture->close();
  // Never started: only the release reached the bridge.
  EXPECT_THAT(bridge->log("st"), IsEmpty());
}

TEST_F(DeckLinkCaptureTest, RefusalsBecomeTheBindingsErrors) {
  use({{"devices", {device("M", "Cam A", 4242)}}, {"startCode", -3}});
  try {
    DeckLinkCapture(
        *native, [](auto...) {}, 2);
    FAIL();
  } catch (const DeckLinkInitializationException& e) {
    EXPECT_STREQ(e.what(), "Failed to init decklink session for device index: 2");
    EXPECT_FALSE(e.cause());
  }
  auto capture = open();
  try {
    capture->start();
    FAIL();
  } catch (const DeckLinkOperationException& e) {
    EXPECT_STREQ(e.what(), "Failed to start capture: -3");
    EXPECT_FALSE(e.cause());
  }
  EXPECT_FALSE(capture->isStarted());
  capture->close();

  use({{"devices", {device("M", "Cam A", 4242)}}}, "no_limit");
  auto limited = open();
  try {
    limited->setFrameLimitFps(30);
    FAIL();
  } catch (const DeckLinkOperationException& e) {
    EXPECT_STREQ(e.what(), "Failed to set DeckLink frame limit: 30.0");
    EXPECT_THAT(rootMessage(e.cause()), ::testing::HasSubstr("set_frame_limit_fps_for_session"));
  }
  limited->close();
}

TEST_F(DeckLinkCaptureTest, SixtyFourSessionsAtATimeAndTheirEntryPointsComeBack) {
  use({{"devices", {device("M", "Cam A", 4242)}}});
  const int free = DeckLinkCapture::freeCallbackSlots();
  std::vector<std::unique_ptr<DeckLinkCapture>> captures;
  for (int i = 0; i < free; ++i) captures.push_back(open());
  EXPECT_EQ(DeckLinkCapture::freeCallbackSlots(), 0);
  try {
    open();
    FAIL();
  } catch (const DeckLinkInitializationException& e) {
    EXPECT_STREQ(e.what(), "Failed to init decklink session for persistent ID: 4242");
  }
  for (auto& capture : captures) capture->close();
  EXPECT_EQ(DeckLinkCapture::freeCallbackSlots(), free);
  EXPECT_EQ(free, DeckLinkCapture::kCallbackSlots);
}

}  // namespace
}  // namespace tavo::decklink
