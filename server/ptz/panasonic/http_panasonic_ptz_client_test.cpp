/*
 * Runs the HTTP client against a fake camera and checks the query it sends, the reply it passes
 * on, its laziness, its failures and the hosts it refuses. Overrides on the fake camera set the
 * odd replies, and its request log shows what arrived.
 */
#include "ptz/panasonic/http_panasonic_ptz_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net/http_client.h"
#include "testing/fake_panasonic_camera.h"

namespace tavo::ptz::panasonic {
namespace {

using testing::FakePanasonicCamera;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string replyOf(runtime::Stream<std::string> stream) {
  return stream.first().get(10s).value_or("<none>");
}

TEST(HttpPanasonicPTZClientTest, SendsTheCommandAsTheCgiQueryAndAnswersTheBodyUnchanged) {
  FakePanasonicCamera camera;
  // The trailing line break shows that the body is not trimmed.
  camera.setOverride("#GZ", {.reply = "gz5a5\r\n"});
  HttpPanasonicPTZClient client(camera.host());
  EXPECT_EQ(replyOf(client.sendPtzCommand("#APC", 1)), "aPC80008000");
  EXPECT_EQ(replyOf(client.sendCamCommand("QID", 1)), "OID:AW-UE150");
  EXPECT_EQ(replyOf(client.sendPtzCommand("#GZ", 1)), "gz5a5\r\n");
  // Raw texts pass as one value, whatever they hold.
  EXPECT_EQ(replyOf(client.sendPtzCommand("#APC&res=5", 1)), "ER1:#APC&res=5");

  auto requests = camera.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].path, "/cgi-bin/aw_ptz");
  EXPECT_EQ(requests[0].rawQuery, "cmd=%23APC&res=1");
  EXPECT_EQ(requests[0].accept, "text/plain;charset=UTF-8");
  EXPECT_EQ(requests[1].path, "/cgi-bin/aw_cam");
  EXPECT_EQ(requests[1].rawQuery, "cmd=QID&res=1");
  // The & and = inside the command arrive escaped, so its "res=5" stays part of cmd and the real
  // res is still 1.
  EXPECT_EQ(requests[3].rawQuery, "cmd=%23APC%26res%3D5&res=1");
  EXPECT_EQ(requests[3].cmd, "#APC&res=5");
  EXPECT_EQ(requests[3].res, "1");
}

TEST(HttpPanasonicPTZClientTest, NothingLeavesBeforeSubscription) {
  FakePanasonicCamera camera;
  HttpPanasonicPTZClient client(camera.host());
  auto stream = client.sendPtzCommand("#GZ", 1);
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(camera.requests().empty());
  EXPECT_EQ(replyOf(stream), "gz555");
  EXPECT_EQ(replyOf(stream), "gz555");  // each subscription is a request of its own
  EXPECT_EQ(camera.requests().size(), 2u);
}

TEST(HttpPanasonicPTZClientTest, TransportFailuresFailTheStream) {
  FakePanasonicCamera camera;
  camera.setOverride("#GZ", {.status = 500});
  camera.setOverride("#APC", {.silent = true});
  HttpPanasonicPTZClient client(camera.host());
  try {
    replyOf(client.sendPtzCommand("#GZ", 1));
    FAIL();
  } catch (const net::HttpError& error) {
    EXPECT_THAT(error.what(), HasSubstr("HTTP status 500"));
  }

  // The silent camera lets the default timeout of 2000 ms run out. The lower bound allows 100 ms
  // of timer slack, the upper one a slow machine.
  auto start = Clock::now();
  EXPECT_THROW(replyOf(client.sendPtzCommand("#APC", 1)), net::HttpError);
  auto waited = Clock::now() - start;
  EXPECT_GE(waited, 1900ms);
  EXPECT_LT(waited, 6s);

  // Takes the host while the camera still runs; the request then meets a stopped server.
  HttpPanasonicPTZClient notFound(camera.host());
  camera.stop();
  EXPECT_THROW(replyOf(notFound.sendPtzCommand("#GZ", 1)), net::HttpError);
}

TEST(HttpPanasonicPTZClientTest, RefusesAHostThatIsNoBareAuthority) {
  // In turn: empty, with a path, with user info, with a port above 65535, with a query.
  for (std::string host : {"", "cam/cgi-bin", "user@cam", "cam:99999", "cam?x"}) {
    try {
      HttpPanasonicPTZClient client(host);
      ADD_FAILURE() << host;
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(error.what(), "Invalid camera host: " + host);
    }
  }
  EXPECT_EQ(HttpPanasonicPTZClient("[::1]:8080").baseAddress(), "http://[::1]:8080");
}

}  // namespace
}  // namespace tavo::ptz::panasonic
