#include "rest/devices/source_discovery_resource.h"

#include <gtest/gtest.h>

#include "input/webcam/testing/fake_camera_backend.h"

namespace tavo::rest {
namespace {

class ListedAudio final : public input::Discoverer<audio::AudioInputDescriptor> {
 public:
  std::vector<audio::AudioInputDescriptor> discover(const std::vector<std::shared_ptr<input::Input>>&) override {
    if (fail) throw std::runtime_error("PortAudio gone");
    return {{"USB Mic", "ALSA", 2, true}};
  }
  bool fail = false;
};

TEST(SourceDiscoveryResource, ListsAudioDevicesAndLocalCamerasWithPreviews) {
  devices::InputManager inputs;
  ListedAudio audio;
  auto backend = std::make_shared<input::testing::FakeCameraBackend>();
  backend->add(2, {});
  input::WebcamDiscoverer webcams(backend);
  SourceDiscoveryResource resource(inputs, audio, webcams);

  auto sound = resource.discoverAudioSources();
  EXPECT_EQ(sound.status, 200);
  EXPECT_EQ(sound.body, R"([{"name":"USB Mic","hostApi":"ALSA","channels":2,"isDefaultHostApi":true}])");

  auto cameras = nlohmann::json::parse(resource.discoverWebcamSources().body);
  ASSERT_EQ(cameras.size(), 1u);
  EXPECT_EQ(cameras[0]["descriptor"]["port"], 2);
  EXPECT_EQ(cameras[0]["backendName"], "FAKE");
  EXPECT_TRUE(cameras[0]["previewImage"].get<std::string>().starts_with("data:image/jpeg;base64,"));

  // A failing library is not mapped: the REST frame answers 500.
  audio.fail = true;
  EXPECT_THROW(resource.discoverAudioSources(), std::runtime_error);
}

}  // namespace
}  // namespace tavo::rest
