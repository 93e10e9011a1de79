/*
 * Exercises NdiLibrary with a path that does not exist, with the directory variable set and unset,
 * and with a scripted library loaded through dlopen like the real one. The scripted library takes
 * its scenario and its log file from environment variables. These belong to the whole process, so
 * the tests that set variables unset them at their end.
 */
#include "ndi/ndi_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "core/stopwatch.h"
#include "http/temp_dir.h"
#include "input/ndi/ndi_discoverer.h"
#include "input/testing/captured_log.h"

namespace tavo::ndi {
namespace {

using nlohmann::json;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::SizeIs;

std::vector<std::string> readLines(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Two different uses, one expected warning: the second throws from the remembered failure without
// another attempt to load.
TEST(NdiLibraryTest, WithoutTheRuntimeEveryUseFailsAndOneWarningSaysWhy) {
  input::testing::CapturedLog log;
  NdiLibrary missing("/nonexistent/libndi.so.5");
  EXPECT_THROW(missing.version(), NdiUnavailableError);
  EXPECT_THROW(missing.createFinder(), NdiUnavailableError);
  EXPECT_THAT(log.matching("NDI runtime not available: /nonexistent/libndi.so.5"), SizeIs(1));
}

TEST(NdiLibraryTest, TheDirectoryVariableChoosesTheFile) {
  ::setenv(NdiLibrary::kDirectoryVariable, "/opt/ndi", 1);
  EXPECT_EQ(NdiLibrary::defaultPath(), "/opt/ndi/libndi.so.5");
  ::unsetenv(NdiLibrary::kDirectoryVariable);
  EXPECT_EQ(NdiLibrary::defaultPath(), "libndi.so.5");
}

// The loaded runtime's texts, frames and calls, through the scripted library in real time.
TEST(NdiLibraryTest, DiscoveryThroughTheLoadedRuntimeSeesValidTextsAndReleasesEverything) {
  http::testing::TempDir dir;
  auto logFile = dir.path() / "ndi.log";
  // The first three bytes are "CAM"; 0xFF can never occur in UTF-8, so the name must come out with
  // U+FFFD in its place.
  json invalidName = {{"nameBytes", {67, 65, 77, 0xFF}},
                      {"webControl", "http://127.0.0.1/"},
                      {"script", {{{"metadata", "<ntk a=\"\xC3\xA9\"/>"}}}}};
  json scenario = {{"sources", {invalidName}}};
  ::setenv("TAVO_FAKE_NDI_SCENARIO", scenario.dump().c_str(), 1);
  ::setenv("TAVO_FAKE_NDI_LOG", logFile.c_str(), 1);
  // The constructor only stores the path. The library is loaded inside discover(), when both
  // variables are already set.
  auto runtime = std::make_shared<NdiLibrary>(std::string(TAVO_FAKE_NDI_RUNTIME_DIR) + "/libndi.so.5");
  core::Stopwatch clock;
  auto found = input::NDIDiscoverer(runtime, clock).discover({});
  ASSERT_THAT(found, SizeIs(1));
  EXPECT_EQ(found[0].name(), "CAM\xEF\xBF\xBD");
  EXPECT_EQ(found[0].webControl(), "http://127.0.0.1/");
  EXPECT_EQ(found[0].metadata(), "<ntk a=\"\xC3\xA9\"/>");

  // The numbers in the expected create line are ColorFormat::FASTEST (100) and
  // Bandwidth::METADATA_ONLY (-10).
  auto lines = readLines(logFile);
  // The runtime is handed back its own bytes.
  EXPECT_THAT(lines, Contains("recv_create_v3 source=\"CAM\xFF\" color_format=100 bandwidth=-10 allow_video_fields=0"));
  EXPECT_THAT(lines, Contains("recv_destroy unfreed=0"));
  EXPECT_THAT(lines, Contains("find_destroy"));
  ::unsetenv("TAVO_FAKE_NDI_SCENARIO");
  ::unsetenv("TAVO_FAKE_NDI_LOG");
}

}  // namespace
}  // namespace tavo::ndi
