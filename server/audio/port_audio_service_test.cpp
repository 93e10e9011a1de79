/*
 * Runs the service against the real dynamic loader and checks its state and log lines, so the
 * second test needs the default PortAudio library installed.
 */
#include "audio/port_audio_service.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "core/logging.h"

namespace tavo::audio {
namespace {

class PortAudioServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { core::setExtraLogSink(std::make_shared<spdlog::sinks::ostream_sink_mt>(log_)); }
  // The sink writes into log_ by reference, so it is taken out before the fixture and its stream
  // are destroyed.
  void TearDown() override { core::setExtraLogSink(nullptr); }

  // Counts occurrences in everything logged since SetUp. The search resumes one character after
  // each hit, so overlapping matches would count too.
  int count(const std::string& text) const {
    int found = 0;
    auto all = log_.str();
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++found;
    return found;
  }

  std::ostringstream log_;
};

TEST_F(PortAudioServiceTest, AMissingLibraryFailsWithTheLineTheLauncherLooksFor) {
  PortAudioService audio("libportaudio-that-is-not-there.so.2");
  try {
    audio.ensureInitialized();
    FAIL() << "expected AudioLibraryError";
  } catch (const AudioLibraryError& error) {
    EXPECT_NE(std::string(error.what()).find("No portaudio native library found"), std::string::npos);
  }
  EXPECT_FALSE(audio.isInitialized());
  EXPECT_EQ(count("No portaudio native library found"), 1);
  // Still not initialised, so the next call tries again rather than pretending success.
  EXPECT_THROW(audio.ensureInitialized(), AudioLibraryError);
  // The count covers both attempts: each failed load logs its own line.
  EXPECT_EQ(count("No portaudio native library found"), 2);
}

TEST_F(PortAudioServiceTest, TheInstalledLibraryIsInitialisedOnce) {
  PortAudioService audio;
  audio.ensureInitialized();
  audio.ensureInitialized();
  EXPECT_TRUE(audio.isInitialized());
  // The second call returns before its first log line, so a count of 1 shows that the work was not
  // repeated.
  EXPECT_EQ(count("Initializing PortAudio"), 1);
  EXPECT_EQ(count("PortAudio initialized"), 1);
}

}  // namespace
}  // namespace tavo::audio
