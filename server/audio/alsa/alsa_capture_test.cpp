/*
 * Feeds raw sample files through ALSA capture devices and checks that the devices are listed and
 * that samples come back unchanged, in order and in their own channel. The fixture adds a mono and
 * a 128-channel device before it initializes the audio service. The test then discovers them and
 * reads each through capture(), which closes the input from inside the subscription once enough
 * blocks have come.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/audio_discoverer.h"
#include "audio/audio_input.h"
#include "audio/audio_input_descriptor.h"
#include "audio/port_audio_service.h"
#include "runtime/virtual_time_scheduler.h"
#include "testing/alsa_capture_devices.h"

namespace tavo::audio {
namespace {

// Blocks read from `descriptor`'s device until `count` have come.
std::vector<AudioBlock> capture(const AudioInputDescriptor& descriptor, std::size_t count) {
  auto input = std::dynamic_pointer_cast<AudioInput>(descriptor.connect());
  if (!input) throw std::runtime_error("The device did not connect: " + descriptor.toString());
  auto scheduler = std::make_shared<runtime::VirtualTimeScheduler>();
  std::vector<AudioBlock> blocks;
  runtime::Observer<AudioBlock> observer;
  observer.onNext = [&](const AudioBlock& block) {
    blocks.push_back(block);
    // Ends the input's read loop, which checks for closing between reads. The size is compared
    // after the push, so a count of 0 would never match.
    if (blocks.size() == count) input->close();
  };
  // The blocks are returned straight afterwards, so this relies on subscribe() returning only when
  // the capture has ended.
  auto subscription = input->getStream(scheduler->clock(), scheduler).subscribe(observer);
  return blocks;
}

class AlsaCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Three blocks, one more than the test reads. Dividing by 8192, a power of two, keeps each
    // value exact in a float and below 1.
    std::vector<float> mono(2600 * 3);
    for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = static_cast<float>(i) / 8192.0f;
    devices.addDevice("tavomono", devices.writeRaw("mono.raw", mono), 1);
    std::vector<float> wide(2600 * 2 * 128);
    for (std::size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<float>(i);
    devices.addDevice("tavowide", devices.writeRaw("wide.raw", wide), 128);
    service.ensureInitialized();
  }

  testing::AlsaCaptureDevices devices;
  PortAudioService service;
};

TEST_F(AlsaCaptureTest, FileDevicesAreListedAndTheirSamplesComeBackExactly) {
  AudioDiscoverer discoverer(service);
  std::vector<AudioInputDescriptor> ours;
  for (const auto& found : discoverer.discover()) {
    if (found.name().starts_with("tavo")) ours.push_back(found);
  }
  ASSERT_EQ(ours.size(), 2u);
  EXPECT_EQ(ours[0].toString(), "AudioInputDescriptor{name='tavomono', hostApi='ALSA', channels=1, isDefaultHostApi=true}");
  EXPECT_EQ(ours[1].channels(), 128);

  auto mono = capture(ours[0], 2);
  ASSERT_EQ(mono.size(), 2u);
  ASSERT_EQ(mono[0].size(), 1u);
  for (std::size_t s = 0; s < 2600; ++s) {
    ASSERT_EQ((*mono[0][0])[s], static_cast<float>(s) / 8192.0f) << s;
    ASSERT_EQ((*mono[1][0])[s], static_cast<float>(2600 + s) / 8192.0f) << s;
  }

  auto wide = capture(ours[1], 2);
  ASSERT_EQ(wide.size(), 2u);
  ASSERT_EQ(wide[1].size(), 128u);
  for (std::size_t c : {0u, 1u, 64u, 127u}) {
    EXPECT_EQ((*wide[0][c])[0], static_cast<float>(c));
    // Frame f of channel c holds f * 128 + c. The last one checked is 5199 * 128 + 127 = 665599,
    // which a float still holds exactly.
    EXPECT_EQ((*wide[1][c])[2599], static_cast<float>((2600 + 2599) * 128 + c));
  }
}

}  // namespace
}  // namespace tavo::audio
