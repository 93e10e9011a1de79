/*
 * Checks device discovery and the start-up of the audio service against a scripted PortAudio,
 * without real hardware. The discovery tests share a fixture that wires the script through the
 * service into the discoverer and captures the log. The remaining tests give the service their own
 * openers, to tell a library that is already loaded from a real failure.
 */
#include "audio/audio_discoverer.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "audio/testing/scripted_port_audio.h"
#include "input/testing/captured_log.h"

namespace tavo::audio {
namespace {

using testing::ScriptedPortAudio;

class AudioDiscovererTest : public ::testing::Test {
 protected:
  std::shared_ptr<ScriptedPortAudio> api = std::make_shared<ScriptedPortAudio>();
  // The opener reads api through the fixture and the discoverer keeps a reference to the service,
  // so the three members must stay in this order.
  PortAudioService service{[this] { return std::static_pointer_cast<PortAudioApi>(api); }};
  AudioDiscoverer discoverer{service};
  input::testing::CapturedLog log;
};

TEST_F(AudioDiscovererTest, NoDeviceGivesAnEmptyList) {
  EXPECT_TRUE(discoverer.discover().empty());
  EXPECT_EQ(log.matching("Discovering audio sources...").size(), 1u);
}

// Of the six devices, index 1 drops out for having no input, and indexes 2 and 4 for their host
// API's type. Indexes 0, 3 and 5 remain, in that order.
TEST_F(AudioDiscovererTest, ListsInputDevicesOncePerHostApiExceptTheTwoWindowsOnes) {
  api->addHostApi("ALSA");
  api->addHostApi("Windows DirectSound", paDirectSound);
  api->addHostApi("JACK Audio Connection Kit", paJACK);
  api->addHostApi("Windows WDM-KS", paWDMKS);
  api->setDefaultHostApi(0);
  api->addDevice({"Mic", 0, 2});
  api->addDevice({"Speaker", 0, 0});
  api->addDevice({"Mic", 1, 2});
  api->addDevice({"Mic", 2, 8});
  api->addDevice({"Mic", 3, 2});
  api->addDevice({"Line in", 0, 1});

  auto found = discoverer.discover();
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0], AudioInputDescriptor("Mic", "ALSA", 2, true));
  EXPECT_EQ(found[1], AudioInputDescriptor("Mic", "JACK Audio Connection Kit", 8, false));
  EXPECT_EQ(found[2], AudioInputDescriptor("Line in", "ALSA", 1, true));  // every device of the default API

  // A second listing goes through the same service and must not initialize the library again.
  discoverer.discover();
  EXPECT_EQ(log.matching("Initializing PortAudio").size(), 1u);
  auto names = api->callNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "initialize"), 1);
}

TEST_F(AudioDiscovererTest, AFailingLibraryQueryReachesTheCaller) {
  api->failCall("getDeviceCount", paNotInitialized);
  api->setErrorText(paNotInitialized, "PortAudio not initialized");
  EXPECT_THROW(discoverer.discover(), PortAudioError);
}

TEST(PortAudioServiceOpenerTest, AnAlreadyLoadedLibraryIsReusedAndAnyOtherFailureReachesTheCaller) {
  input::testing::CapturedLog log;
  auto api = std::make_shared<ScriptedPortAudio>();
  int opens = 0;
  PortAudioService reused([&]() -> std::shared_ptr<PortAudioApi> {
    ++opens;
    try {
      throw std::runtime_error("cannot link");
    } catch (...) {
      // The link error becomes the nested cause, while the outer text says that the library is
      // already loaded. The opener returns no API here, yet the service must count as initialized.
      std::throw_with_nested(AudioLibraryError("Native library portaudio already loaded in another loader"));
    }
  });
  reused.ensureInitialized();
  EXPECT_TRUE(reused.isInitialized());
  reused.ensureInitialized();
  // The second call must not run the opener again.
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(log.matching("already loaded").size(), 1u);

  api->failCall("initialize", paInternalError);
  PortAudioService failing([api] { return std::static_pointer_cast<PortAudioApi>(api); });
  // A failing initialization reaches the caller as an AudioLibraryError and leaves the service
  // uninitialized.
  EXPECT_THROW(failing.ensureInitialized(), AudioLibraryError);
  EXPECT_FALSE(failing.isInitialized());
}

TEST(PortAudioServiceOpenerTest, TheAlreadyLoadedTestWalksNestedCauses) {
  // Builds an exception whose cause is a second one: the inner error is being handled when the
  // outer is thrown, so throw_with_nested attaches it.
  auto nested = [](const char* outer, const char* inner) {
    try {
      try {
        throw std::runtime_error(inner);
      } catch (...) {
        std::throw_with_nested(std::runtime_error(outer));
      }
    } catch (...) {
      return std::current_exception();
    }
  };
  EXPECT_TRUE(PortAudioService::isAlreadyLoadedError(nested("link failed", "library already loaded in loader X")));
  // The outer message matches despite its capital letter, so the comparison ignores case.
  EXPECT_TRUE(PortAudioService::isAlreadyLoadedError(nested("Already loaded", "whatever")));
  EXPECT_FALSE(PortAudioService::isAlreadyLoadedError(nested("link failed", "no such file")));
  // An error without message counts for nothing, but its cause still does.
  EXPECT_TRUE(PortAudioService::isAlreadyLoadedError(nested("", "already loaded")));
  // A null pointer holds no error and must give false, not be rethrown.
  EXPECT_FALSE(PortAudioService::isAlreadyLoadedError(nullptr));
}

}  // namespace
}  // namespace tavo::audio
