/*
 * Checks the OBSBOT HTTP client in two ways: the response filter and the address builder on their
 * own, and the requests against a fake camera. The request tests set the camera's next answer,
 * wait on the returned future for at most two seconds, and then look at the value, the error or
 * the request the camera recorded.
 */
#include "ptz/visca/obsbot/rest/obsbot_rest_ptz_client.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/fake_obsbot_camera.h"

namespace tavo::ptz::visca::obsbot {
namespace {

using namespace std::chrono_literals;

TEST(ObsbotJsonResponseFilterTest, MarksOnlyUntypedBodiesAsJson) {
  net::HttpResponse untyped;
  untyped.body = "{}";
  ObsbotJsonResponseFilter::apply(untyped);
  EXPECT_EQ(untyped.headers.get("Content-Type"), "application/json");
  net::HttpResponse typed = untyped;
  // Assigning the headers drops the JSON mark copied from the first response, so text/plain is all
  // the filter finds.
  typed.headers = {{"Content-Type", "text/plain"}};
  ObsbotJsonResponseFilter::apply(typed);
  EXPECT_EQ(typed.headers.get("Content-Type"), "text/plain");
  net::HttpResponse empty;
  ObsbotJsonResponseFilter::apply(empty);
  EXPECT_FALSE(empty.headers.contains("Content-Type"));
}

TEST(ObsbotRestPTZClientTest, TheBaseAddressIsAlwaysPort80) {
  EXPECT_EQ(ObsbotRestPTZClient::baseUriFor("192.168.1.20"), "http://192.168.1.20:80");
  // The brackets keep the colons of an IPv6 address apart from the one before the port.
  EXPECT_EQ(ObsbotRestPTZClient::baseUriFor("fe80::1"), "http://[fe80::1]:80");
}

TEST(ObsbotRestPTZClientTest, ReadsAndWritesTheFocusResourcesOnTheCamera) {
  tavo::testing::FakeObsbotCamera camera;
  ObsbotRestPTZClient client(camera.baseUri());
  // The unknown member "extra" must not make the read fail.
  camera.setFocusAnswer("mode", R"({"mode":"mf","extra":[1,2]})");
  EXPECT_EQ(client.getFocusMode().get(2s).mode, "mf");
  EXPECT_EQ(client.getFocusMotorPosition().get(2s).position, 46);
  EXPECT_EQ(client.getFocusWindowCenter().get(2s), (FocusWindowCenter{0.5, 0.5}));
  // An absent mode reads as no value, not as an error.
  camera.setFocusAnswer("trackmode", "{}");
  EXPECT_EQ(client.getFocusTrackMode().get(2s).mode, std::nullopt);

  client.setFocusMotorPosition({25}).get(2s);
  auto put = camera.requests().back();
  EXPECT_EQ(put.method, "PUT");
  EXPECT_EQ(put.path, "/camera/sdk/image/af/motorposition");
  EXPECT_EQ(put.contentType, "application/json");
  EXPECT_EQ(put.body, R"({"position":25})");

  // A 204 has no body to parse; setZoom hands over the answer itself, so the status can still be
  // checked.
  auto zoom = client.setZoom({12.0, 10}).get(2s);
  EXPECT_EQ(zoom.status, 204);
  EXPECT_EQ(camera.requests().back().body, R"({"ratio":12.0,"speed":10})");
}

TEST(ObsbotRestPTZClientTest, ErrorsOfTheCameraFailTheRequest) {
  tavo::testing::FakeObsbotCamera camera;
  ObsbotRestPTZClient client(camera.baseUri());
  camera.setMovement({.status = 500});
  auto failed = client.setGimbalControl({});
  // Waiting first tells a request that never ends from one that ends with the error.
  ASSERT_TRUE(failed.waitFor(2s));
  EXPECT_THROW(failed.get(), ObsbotHttpStatusError);
  camera.setFocusAnswer("mode", "");
  EXPECT_THROW(client.getFocusMode().get(2s), std::invalid_argument);
  camera.setFocusAnswer("windowcenter", R"({"x":"left"})");
  EXPECT_THROW(client.getFocusWindowCenter().get(2s), std::invalid_argument);
}

}  // namespace
}  // namespace tavo::ptz::visca::obsbot
