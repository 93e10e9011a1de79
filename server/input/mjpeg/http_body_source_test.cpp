#include "input/mjpeg/http_body_source.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "input/mjpeg/mjpeg_errors.h"
#include "testing/fake_mjpeg_camera.h"

namespace tavo::input {
namespace {

using ::testing::StartsWith;
using testing_support::FakeMjpegCamera;
using Clock = std::chrono::steady_clock;

std::shared_ptr<net::HttpClient> client(std::chrono::milliseconds readTimeout = std::chrono::seconds(5)) {
  net::HttpClientOptions options;
  options.readTimeout = readTimeout;
  return std::make_shared<net::HttpClient>(options);
}

std::string readSome(ByteSource& source, std::size_t size) {
  std::string bytes;
  std::uint8_t buffer[4096];
  while (bytes.size() < size) {
    auto got = source.read(buffer, std::min(sizeof buffer, size - bytes.size()));
    if (got == 0) break;
    bytes.append(reinterpret_cast<char*>(buffer), got);
  }
  return bytes;
}

TEST(HttpBodySourceTest, ReadsTheBodyAsItArrivesAndEndsWithTheResponse) {
  FakeMjpegCamera camera(FakeMjpegCamera::with([](auto& o) {
    o.framesPerSecond = 200;
    o.framesBeforeEnd = 3;
  }));
  auto body = HttpBodySource::open(client(), {"GET", camera.url(), {}, {}});
  EXPECT_EQ(body->head().status, 200);
  EXPECT_THAT(readSome(*body, 1 << 20), StartsWith("--boundary\r\nContent-Type: image/jpeg\r\n"));
  std::uint8_t byte;
  EXPECT_EQ(body->read(&byte, 1), 0u);
}

TEST(HttpBodySourceTest, ErrorStatusesFailTheOpen) {
  for (auto [status, message] : {std::pair{401, "HTTP 401 Unauthorized"}, std::pair{404, "HTTP 404 Not Found"},
                                 std::pair{500, "HTTP 500 Internal Server Error"}}) {
    FakeMjpegCamera camera(FakeMjpegCamera::with([&](auto& o) { o.status = status; }));
    try {
      HttpBodySource::open(client(), {"GET", camera.url(), {}, {}});
      ADD_FAILURE() << "no failure for " << status;
    } catch (const HttpStatusError& e) {
      EXPECT_EQ(e.status(), status);
      EXPECT_STREQ(e.what(), message);
    }
  }
}

TEST(HttpBodySourceTest, NoCameraFailsWithTheClientsError) {
  std::string url;
  {
    FakeMjpegCamera gone;
    url = gone.url();
  }
  EXPECT_THROW(HttpBodySource::open(client(), {"GET", url, {}, {}}), net::HttpError);
}

TEST(HttpBodySourceTest, StalledCameraTimesOutOrIsClosed) {
  FakeMjpegCamera camera(FakeMjpegCamera::with([](auto& o) { o.framesBeforeStall = 1; }));
  auto slow = HttpBodySource::open(client(std::chrono::milliseconds(150)), {"GET", camera.url(), {}, {}});
  readSome(*slow, 100);
  try {
    readSome(*slow, 1 << 20);
    ADD_FAILURE() << "no time-out";
  } catch (const net::HttpError& e) {
    EXPECT_EQ(e.kind(), net::HttpError::Kind::timeout);
  }

  auto body = HttpBodySource::open(client(), {"GET", camera.url(), {}, {}});
  readSome(*body, 100);
  auto start = Clock::now();
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    body->close();
  });
  EXPECT_THROW(readSome(*body, 1 << 20), MjpegReadError);
  closer.join();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
}  // namespace tavo::input
