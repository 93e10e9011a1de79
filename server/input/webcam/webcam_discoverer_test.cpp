/*
 * Runs discovery against scripted cameras and checks the entries, the log lines and the counts of
 * captures opened and released. The fake backend is shared by the discoverer and, in one test, by
 * real WebcamInput objects, so its counters see the openings of both. The last test needs no
 * camera and fixes the JSON and text forms of an entry.
 */
#include "input/webcam/webcam_discoverer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "core/base64.h"
#include "input/testing/captured_log.h"
#include "input/webcam/testing/fake_camera_backend.h"
#include "input/webcam/webcam_input.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::input {
namespace {

using ::testing::ElementsAre;
using testing::FakeCamera;
using testing::FakeCameraBackend;
using ::testing::StartsWith;

// The backend is declared before the discoverer because members are initialised in declaration
// order and the discoverer's constructor rejects a null backend.
class WebcamDiscovererTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeCameraBackend> backend = std::make_shared<FakeCameraBackend>();
  WebcamDiscoverer discoverer{backend};
  testing::CapturedLog log;
};

TEST_F(WebcamDiscovererTest, WithoutCamerasTriesAllEightIndexesAndFindsNothing) {
  EXPECT_TRUE(discoverer.discoverWithPreviews({}).empty());
  std::vector<std::string> lines = log.lines();
  EXPECT_THAT(lines, ElementsAre("Discovering webcams with previews", "OPENING PORT0", "OPENING PORT1", "OPENING PORT2",
                                 "OPENING PORT3", "OPENING PORT4", "OPENING PORT5", "OPENING PORT6", "OPENING PORT7"));
  EXPECT_EQ(backend->counts().created, 8);
  // Eight releases although nothing opened: a capture is let go even when its open returned false.
  EXPECT_EQ(backend->counts().released, 8);
}

TEST_F(WebcamDiscovererTest, ReportsEachCameraAsItRunsWithAPreviewInIndexOrder) {
  backend->add(0, FakeCamera{});
  FakeCamera ntsc;
  ntsc.width = 1280;
  ntsc.height = 720;
  ntsc.fps = 29.97;
  ntsc.backendName = "V4L2";
  // Index 1 stays empty, so the result also shows that a gap does not end the search.
  backend->add(2, ntsc);

  auto found = discoverer.discoverWithPreviews({});
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].descriptor, WebcamInputDescriptor(0, 640, 360, 30));
  EXPECT_EQ(found[0].backendName, "FAKE");
  ASSERT_TRUE(found[0].previewImage.has_value());
  EXPECT_THAT(*found[0].previewImage, StartsWith("data:image/jpeg;base64,"));
  // Decoding the preview back proves that the text after the prefix is a real JPEG of the camera's
  // size, which the prefix check alone would not show.
  auto jpeg = core::decodeBase64(found[0].previewImage->substr(std::string("data:image/jpeg;base64,").size()));
  ASSERT_TRUE(jpeg.has_value());
  auto decoded = cv::imdecode(*jpeg, cv::IMREAD_COLOR);
  EXPECT_EQ(decoded.cols, 640);
  EXPECT_EQ(decoded.rows, 360);
  EXPECT_EQ(found[1].descriptor, WebcamInputDescriptor(2, 1280, 720, 29)) << "the frame rate is cut, not rounded";
  EXPECT_EQ(found[1].backendName, "V4L2");
  // These come from index 7, the last one tried. The fake records the parameters before it looks
  // for a camera, so an open that fails still leaves them here: width (3), height (4) and rate
  // (5), each followed by the probe value.
  EXPECT_THAT(backend->counts().lastParams, ElementsAre(3, 640, 4, 360, 5, 30));
  EXPECT_EQ(backend->counts().released, 8);
}

TEST_F(WebcamDiscovererTest, ACameraWithoutFrameOrBackendNameIsStillListed) {
  FakeCamera mute;
  // The script replaces the grey default frame and reports that nothing was grabbed, so the
  // encoder is not called for this camera.
  mute.read = [](int, cv::Mat&) { return false; };
  mute.backendNameFails = true;
  backend->add(4, mute);

  auto found = discoverer.discoverWithPreviews({});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].descriptor, WebcamInputDescriptor(4, 640, 360, 30));
  EXPECT_FALSE(found[0].previewImage.has_value());
  EXPECT_FALSE(found[0].backendName.has_value());
  EXPECT_EQ(log.matching("Failed to get backend name").size(), 1u);
}

TEST_F(WebcamDiscovererTest, ACameraInUseIsReportedFromItsInputWithoutOpeningIt) {
  backend->add(1, FakeCamera{});
  auto scheduler = std::make_shared<runtime::VirtualTimeScheduler>();
  auto running = std::make_shared<WebcamInput>(1, 1920, 1080, 25, backend);
  // Building the stream is enough to make the input store its backend name, which is where the
  // "FAKE" expected below comes from.
  running->getStream(scheduler->clock(), scheduler, std::nullopt);  // opens the camera
  auto closed = std::make_shared<WebcamInput>(3, 640, 360, 30, backend);
  closed->close();
  backend->add(3, FakeCamera{});
  // Taken after the running input opened camera 1, so the difference counts the openings of
  // discovery alone: index 3 adds one and index 1 adds none.
  int openedBefore = backend->counts().opened;

  // The inputs are passed with port 3 ahead of port 1, yet the entries come back by index.
  auto found = discoverer.discoverWithPreviews({closed, running});
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], (WebcamDiscoveryDto{WebcamInputDescriptor(1, 1920, 1080, 25), std::nullopt, "FAKE"}));
  EXPECT_EQ(found[1].descriptor.port(), 3) << "a closed input holds no camera";
  EXPECT_TRUE(log.matching("OPENING PORT1").empty());
  EXPECT_EQ(backend->counts().opened, openedBefore + 1);
}

TEST_F(WebcamDiscovererTest, EncodesOnlyFramesWithPixelsAndWritesRecordForms) {
  EXPECT_FALSE(WebcamDiscoverer::encodeFrameAsBase64(cv::Mat()).has_value());
  WebcamDiscoveryDto dto{WebcamInputDescriptor(0, 640, 360, 30), std::nullopt, "V4L2"};
  // The conversion goes through the to_json overload for the entry, which nlohmann finds by the
  // argument's namespace. An ordered_json keeps insertion order, so the exact text can be
  // compared.
  nlohmann::ordered_json json = dto;
  EXPECT_EQ(json.dump(), R"({"descriptor":{"port":0,"frameWidth":640,"frameHeight":360,"fps":30},"previewImage":null,)"
                         R"("backendName":"V4L2"})");
  EXPECT_EQ(dto.toString(),
            "WebcamDiscoveryDto[descriptor=WebcamInputDescriptor[port=0, frameWidth=640, frameHeight=360, fps=30], "
            "previewImage=null, backendName=V4L2]");
}

}  // namespace
}  // namespace tavo::input
