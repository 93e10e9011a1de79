/*
 * Runs MJPEGInput against a FakeMjpegCamera over HTTP and checks what a subscriber receives, which
 * requests reach the camera and which lines are logged. The fixture builds inputs with short
 * time-outs; recordInto carries a stream's signals from the executor's threads into a Received, on
 * whose condition variable the test thread waits. A Received is declared before its subscription
 * because the callbacks keep a reference to it. Address checks, matching and JSON need no camera
 * and run as plain tests without the fixture.
 */
#include "input/mjpeg/mjpeg_input.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>

#include "input/input_errors.h"
#include "input/mjpeg/mjpeg_input_descriptor.h"
#include "input/testing/captured_log.h"
#include "runtime/scheduled_thread_pool.h"
#include "testing/fake_mjpeg_camera.h"
#include "testing/sample_jpeg.h"

namespace tavo::input {
namespace {

using namespace std::chrono_literals;
using ::testing::AllOf;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;
using testing_support::FakeMjpegCamera;
using testing_support::sampleJpeg;
using Auth = FakeMjpegCamera::Options::Auth;
using Length = FakeMjpegCamera::Options::Length;

// Real time, but pauses are only counted, so that ten failed reads take no second.
class CountingPauseStopwatch : public core::Stopwatch {
 public:
  // The stream calls this on an executor thread while the test thread may call pauses(), so both
  // take the lock.
  void sleep(std::chrono::nanoseconds duration) override {
    std::lock_guard lock(mutex_);
    pauses_.push_back(duration);
  }
  // Returns a copy, so the caller can walk the list without holding the lock.
  std::vector<std::chrono::nanoseconds> pauses() const {
    std::lock_guard lock(mutex_);
    return pauses_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::chrono::nanoseconds> pauses_;
};

// What a subscriber of an input's stream saw, filled from the executor's threads.
struct Received {
  // Guards the fields below; the callbacks change them under it and then notify `changed`.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<VideoFramePtr> frames;
  std::string error;
  bool completed = false;

  // Waits until `ready` holds, or returns false once the limit has passed. The predicate is tested
  // before the first wait, so a signal that came before the call is not missed. It runs with the
  // mutex held and must not lock it again.
  template <typename Predicate>
  bool waitFor(Predicate ready, std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return ready(*this); });
  }
  // Takes no lock itself, so it belongs inside a waitFor predicate, which runs under the mutex.
  bool ended() const { return completed || !error.empty(); }
};

class MJPEGInputTest : public ::testing::Test {
 protected:
  std::shared_ptr<MJPEGInput> input(const std::string& address,
                                    std::optional<core::UserPassCredentials> credentials = {},
                                    MJPEGSourceType type = MJPEGSourceType::RAW) {
    auto options = MJPEGInput::cameraHttp();
    // These two limits appear in the expected messages: 2 s of silence gives "nothing came for 2
    // s", and the first picture limit of 3 s gives "within 3 s". Changing either one means
    // changing those texts too.
    options.readTimeout = 2s;
    return std::make_shared<MJPEGInput>(address, type, std::move(credentials), options, 3s);
  }

  // Records what the stream hands out into `received`; a failure that is no I/O error is marked as such.
  static runtime::Observer<VideoFramePtr> recordInto(Received& received) {
    runtime::Observer<VideoFramePtr> observer;
    observer.onNext = [&received](const VideoFramePtr& frame) {
      std::lock_guard lock(received.mutex);
      received.frames.push_back(frame);
      received.changed.notify_all();
    };
    observer.onError = [&received](std::exception_ptr error) {
      std::lock_guard lock(received.mutex);
      // Rethrowing is how the type behind an exception_ptr is found. The prefix for other
      // exceptions makes a comparison with the expected message fail even when the text itself
      // would be right.
      try {
        std::rethrow_exception(error);
      } catch (const InputIOError& e) {
        received.error = e.what();
      } catch (const std::exception& e) {
        received.error = std::string("not an I/O error: ") + e.what();
      }
      received.changed.notify_all();
    };
    observer.onComplete = [&received] {
      std::lock_guard lock(received.mutex);
      received.completed = true;
      received.changed.notify_all();
    };
    return observer;
  }

  // The observer refers to `received`, so `received` must live for as long as the stream can still
  // deliver.
  runtime::Subscription subscribe(const std::shared_ptr<MJPEGInput>& mjpeg, Received& received) {
    return mjpeg->getStream(stopwatch, executor, std::nullopt).subscribe(recordInto(received));
  }

  // The failure of opening the input's stream.
  std::string openFailure(const std::shared_ptr<MJPEGInput>& mjpeg) {
    // The connection is made inside getStream on this thread, so a failed open arrives as an
    // exception and not through an observer. Exceptions other than InputIOError pass through and
    // fail the test.
    try {
      mjpeg->getStream(stopwatch, executor, std::nullopt);
    } catch (const InputIOError& e) {
      return e.what();
    }
    return "opened";
  }

  // Lines since the `before`th that tell a failed read, which only the stream's failure says.
  std::vector<std::string> readFailuresLogged(std::size_t before) const {
    // Looks for lines that start with a qualified type name or contain "failed". The caller takes
    // `before` from log.lines().size() just before subscribing, so lines from earlier cases in the
    // same test are left out.
    std::vector<std::string> found;
    auto lines = log.lines();
    for (auto line = lines.begin() + static_cast<std::ptrdiff_t>(before); line < lines.end(); ++line) {
      if (line->starts_with("tavo::") || line->find("failed") != std::string::npos) found.push_back(*line);
    }
    return found;
  }

  // Members are destroyed in reverse order, so the stopwatch, which the stream takes by reference,
  // goes after the fixture's hold on the executor.
  CountingPauseStopwatch stopwatch;
  std::shared_ptr<runtime::ScheduledThreadPool> executor =
      std::make_shared<runtime::ScheduledThreadPool>(runtime::PoolOptions{.name = "input-video-mjpeg", .threads = 2});
  testing::CapturedLog log;
};

TEST_F(MJPEGInputTest, BuildsTheStreamUrlOfEachCameraKind) {
  struct Case {
    MJPEGSourceType type;
    std::string address;
    std::string url;
  };
  for (const auto& c : {
           Case{MJPEGSourceType::PANASONIC, "192.168.1.20",
                "http://192.168.1.20/cgi-bin/mjpeg?resolution=1280&framerate=25"},
           Case{MJPEGSourceType::SONY, "https://cam.local:8443/some/path", "http://cam.local:8443/image3"},
           Case{MJPEGSourceType::CANON, "canon-cam", "http://canon-cam/-wvhttp-01-/video.cgi?v=jpg"},
           Case{MJPEGSourceType::RAW, "https://cam/live.mjpg?x=1", "https://cam/live.mjpg?x=1"},
       }) {
    EXPECT_EQ(MJPEGInput(c.address, c.type, std::nullopt).getUrl(), c.url) << c.address;
  }
  // Everything from the first slash goes, so an address that starts with one leaves an empty text.
  EXPECT_EQ(MJPEGInput::stripURLToIP("/path"), "");
  EXPECT_EQ(MJPEGInput::stripURLToIP("proxy/http://cam"), "proxy");
}

TEST_F(MJPEGInputTest, StreamsFramesWithEveryKindOfLogin) {
  struct Case {
    const char* name;
    Auth auth;
    std::size_t requests;
  };
  // A digest camera takes two requests: the first carries Basic and is answered with 401, the
  // second answers the challenge. The other two kinds are served at the first request.
  for (const auto& c : {Case{"none", Auth::none, 1}, Case{"basic", Auth::basic, 1}, Case{"digest", Auth::digest, 2}}) {
    SCOPED_TRACE(c.name);
    FakeMjpegCamera camera(FakeMjpegCamera::with([&](auto& o) {
      o.auth = c.auth;
      o.frames = {sampleJpeg(320, 240), sampleJpeg(320, 240, true)};
    }));
    auto mjpeg = input(camera.url(), core::UserPassCredentials("admin", "secret"));
    Received received;
    auto subscription = subscribe(mjpeg, received);
    // Three frames are one more than the camera's list holds, so the stream has to go on past the
    // end of that list.
    ASSERT_TRUE(received.waitFor([](auto& r) { return r.frames.size() >= 3; }));

    // The stream is still running here; holding the lock keeps onNext from adding to the vector
    // while the loop walks it.
    std::lock_guard lock(received.mutex);
    for (const auto& frame : received.frames) {
      EXPECT_EQ(frame->frame().size(), cv::Size(320, 240));
      EXPECT_EQ(frame->frame().type(), CV_8UC3);
    }
    auto requests = camera.requests();
    ASSERT_THAT(requests, SizeIs(c.requests));
    // Basic goes out with the first request in all three cases, before any challenge and even when
    // the camera asks for no login.
    EXPECT_EQ(requests.front().headers.get("Authorization"), "Basic YWRtaW46c2VjcmV0");
    if (c.auth == Auth::digest) {
      EXPECT_THAT(*requests.back().headers.get("Authorization"), StartsWith("Digest "));
      EXPECT_THAT(log.matching("Request #"), ElementsAre("Request #0 threw: HTTP 401 Unauthorized"));
      // Retried after a failure of its stream, the camera's challenge is routine.
      auto retried = input(camera.url(), core::UserPassCredentials("admin", "secret"));
      // Set before the stream is opened, since the challenge is met while connecting. The log
      // still holds the line of the first input, so a size of 1 means the retried one added none.
      retried->setRetrying(true);
      Received again;
      auto second = subscribe(retried, again);
      ASSERT_TRUE(again.waitFor([](auto& r) { return !r.frames.empty(); }));
      EXPECT_THAT(log.matching("Request #"), SizeIs(1));
    }
  }
}

TEST_F(MJPEGInputTest, ErrorAnswersBecomeOperatorMessages) {
  struct Case {
    int status;
    bool credentials;
    std::string message;
  };
  for (const auto& c : {
           Case{401, true,
                "Received 'HTTP 401 Unauthorized' from source. Maybe the credentials are wrong? (user: 'admin')"},
           Case{401, false, "Received 'HTTP 401 Unauthorized' from source. Try adding authorization credentials."},
           Case{404, false, "Received 'HTTP 404 Not Found' from source. Check if the URL is valid: "},
           Case{500, false, "Received 'HTTP 500 Internal Server Error' from source."},
       }) {
    SCOPED_TRACE(c.message);
    FakeMjpegCamera camera(FakeMjpegCamera::with([&](auto& o) { o.status = c.status; }));
    auto mjpeg =
        input(camera.url(), c.credentials ? std::optional(core::UserPassCredentials("admin", "pw")) : std::nullopt);
    // The 404 hint ends with the stream URL, which holds the fake camera's port and is known only
    // once that camera exists.
    auto expected = c.status == 404 ? c.message + camera.url() : c.message;
    EXPECT_EQ(openFailure(mjpeg), expected);
    // Three tries whose error statuses lead to another request, plus the last one, whose failure
    // is passed on.
    EXPECT_THAT(camera.requests(), SizeIs(4));
  }
  // Checked after the loop, so a request line from any of the four cases would show. In the digest
  // login test such a line does appear, because there the open succeeds after it and no failure
  // tells of it.
  EXPECT_THAT(log.matching("Request #"), ::testing::IsEmpty())
      << "the failure says it, and its component logs it once however often it is retried";
}

// A redirect is not followed (mostly it leads to a login or settings page), and not read as a stream that sends
// no picture: the failure names where it leads, resolved on the address and without a login, as an address to set
// when this input can read it.
TEST_F(MJPEGInputTest, ARedirectNamesItsTarget) {
  struct Case {
    int status;
    std::string location;  // "@" stands for the camera's "http://127.0.0.1:<port>"
    std::string address;
    std::string target;
    bool readable;
  };
  // Relative targets are resolved against the address. From /cgi/stream?x=1, video.mjpg replaces
  // the last segment and drops the query, giving /cgi/video.mjpg. From /cgi/live/stream,
  // ../cam/stream?x=1 climbs from /cgi/live/ to /cgi/ and gives /cgi/cam/stream?x=1. A bare query
  // keeps the path, and a target starting with // takes over just the scheme.
  for (const auto& c : {
           Case{302, "/good", "@/stream", "@/good", true},
           Case{301, "http://10.0.0.9/live.mjpg", "@/stream", "http://10.0.0.9/live.mjpg", true},
           Case{307, "video.mjpg", "@/cgi/stream?x=1", "@/cgi/video.mjpg", true},
           Case{302, "/good", "http://admin:pw@127.0.0.1:@PORT/stream", "@/good", true},
           Case{302, "../cam/stream?x=1", "@/cgi/live/stream", "@/cgi/cam/stream?x=1", true},
           Case{302, "?page=login", "@/stream", "@/stream?page=login", true},
           Case{302, "//10.0.0.9/live", "@/stream", "http://10.0.0.9/live", true},
           Case{302, "http://admin:pw@10.0.0.9/live.mjpg", "@/stream", "http://10.0.0.9/live.mjpg", true},
           Case{302, "ftp://user:pw@10.0.0.1/x", "@/stream", "ftp://10.0.0.1/x", false},
           Case{303, "rtsp://10.0.0.1:554/live", "@/stream", "rtsp://10.0.0.1:554/live", false},
       }) {
    SCOPED_TRACE(c.location);
    FakeMjpegCamera camera(FakeMjpegCamera::with([&](auto& o) {
      o.status = c.status;
      o.location = c.location;
    }));
    auto withCamera = [&](std::string text) {
      if (auto at = text.find("@PORT"); at != std::string::npos) text.replace(at, 5, std::to_string(camera.port()));
      if (text.starts_with("@")) text.replace(0, 1, camera.url(""));
      return text;
    };
    auto head = "The source redirects to " + withCamera(c.target) + " (HTTP " + std::to_string(c.status) + ")";
    EXPECT_EQ(openFailure(input(withCamera(c.address))),
              head + (c.readable ? ": set that address"
                                 : ", which this input cannot read: give the http or https address of its MJPEG "
                                   "stream"));
    // Unlike an error status, a redirect is not tried again: the first answer already ends the
    // open.
    EXPECT_THAT(camera.requests(), SizeIs(1));
  }
}

TEST_F(MJPEGInputTest, WrongCredentialsFailAfterFourRequests) {
  FakeMjpegCamera camera(FakeMjpegCamera::with([](auto& o) { o.auth = Auth::digest; }));
  auto mjpeg = input(camera.url(), core::UserPassCredentials("admin", "wrong"));
  EXPECT_THAT(openFailure(mjpeg), EndsWith(" Maybe the credentials are wrong? (user: 'admin')"));
  // The answers to the digest challenge count among the four tries, so a wrong password costs no
  // more requests than a plain error status does.
  EXPECT_THAT(camera.requests(), SizeIs(4));
  EXPECT_EQ(camera.streamsStarted(), 0);
}

TEST_F(MJPEGInputTest, UnreachableCameraFailsTheOpen) {
  // The camera lives only in the inner block. Its URL is kept, and once the block ends nothing
  // serves that port, so the connect fails.
  std::string url;
  {
    FakeMjpegCamera gone;
    url = gone.url();
  }
  EXPECT_THAT(openFailure(input(url)), HasSubstr("failed"));
  for (const char* address : {"not a url", "ftp://127.0.0.1/stream", "rtsp://127.0.0.1:554/live"}) {
    // Such an address is refused with std::invalid_argument instead of an InputIOError.
    // openFailure does not catch that type, so getStream is called directly here.
    EXPECT_THROW(input(address)->getStream(stopwatch, executor, std::nullopt), std::invalid_argument) << address;
    EXPECT_FALSE(MJPEGInput::isValidAddress(std::string(address), MJPEGSourceType::RAW)) << address;
  }
  // The scheme is compared without regard to case.
  EXPECT_TRUE(MJPEGInput::isValidAddress(std::string("HTTPS://cam/live.mjpg"), MJPEGSourceType::RAW));
}

// An address is taken only when a stream can be opened from it; a known kind builds its URL on a host name or IP
// address, optionally with a port.
TEST(MJPEGInputAddressTest, OnlyAnAddressAStreamCanBeOpenedFromIsValid) {
  using Type = MJPEGSourceType;
  struct Case {
    Type type;
    std::optional<std::string> address;
    bool valid;
  };
  const Case cases[] = {
      {Type::RAW, "http://10.0.0.5/stream", true},
      {Type::RAW, "HTTPS://cam/live.mjpg", true},
      {Type::RAW, "http://admin:pw@cam.local:8080/video?x=1", true},
      {Type::RAW, "http://[::1]:8080/stream", true},
      {Type::RAW, "http://cam:/stream", true},  // an empty port is the default one
      {Type::RAW, "http:///stream", false},     // no host
      {Type::RAW, "http:/a/b", false},
      {Type::RAW, "http://127.0.0.1:0/x", false},
      {Type::RAW, "http://cam:http/x", false},
      {Type::RAW, "ftp://10.0.0.1/x", false},
      {Type::RAW, "10.0.0.5", false},
      {Type::RAW, std::nullopt, false},
      {Type::PANASONIC, "10.0.0.5", true},
      {Type::PANASONIC, "cam.local:8080", true},
      {Type::SONY, "https://cam.local:8443/some/path", true},
      {Type::CANON, "ftp://10.0.0.1/x", false},
      {Type::PANASONIC, "10.0.0.5:0", false},
      {Type::SONY, "cam era", false},
      {Type::SONY, "", false},
      {Type::CANON, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address.value_or("none") + " " + toString(c.type));
    EXPECT_EQ(MJPEGInput::isValidAddress(c.address, c.type), c.valid);
    MJPEGInputDescriptor descriptor(c.address, c.type, std::nullopt);
    if (c.valid) {
      EXPECT_NO_THROW(descriptor.requireOpenable());
    } else {
      // A missing address and an empty one share the same message. The others are quoted as
      // written: no refused address in the list has a login, so masking would leave them
      // unchanged.
      auto refusal = c.address.value_or("").empty() ? std::string(MJPEGInput::kNoAddress)
                                                    : "Not a valid camera URL: " + *c.address;
      EXPECT_THAT([&] { descriptor.requireOpenable(); }, ::testing::ThrowsMessage<std::invalid_argument>(refusal));
    }
  }
}

TEST_F(MJPEGInputTest, PassesAtMost32FramesASecond) {
  FakeMjpegCamera camera(FakeMjpegCamera::with([](auto& o) { o.framesPerSecond = 60; }));
  auto mjpeg = input(camera.url());
  Received received;
  auto subscription = subscribe(mjpeg, received);
  ASSERT_TRUE(received.waitFor([](auto& r) { return !r.frames.empty(); }));
  // Counting starts after the first frame has arrived, which rules out the time spent connecting.
  // That frame is taken off again below by the - 1.
  int sentBefore = camera.framesSent();
  std::this_thread::sleep_for(1s);
  subscription.cancel();

  std::lock_guard lock(received.mutex);
  int sent = camera.framesSent() - sentBefore;
  auto passed = static_cast<int>(received.frames.size()) - 1;
  // Of about 60 pictures due in the second, at least 45 must have been sent; otherwise the bound
  // on the passed frames would say little.
  EXPECT_GE(sent, 45);
  // Only the cap is a promise: a loaded machine may decode fewer pictures than every second one.
  EXPECT_LE(passed, sent / 2 + 6) << sent << " sent";
  EXPECT_GE(passed, 5) << sent << " sent";
  for (std::size_t i = 1; i < received.frames.size(); ++i) {
    // Timestamps are in nanoseconds, and the gap is a 32nd of a second. It must hold between all
    // neighbouring frames, not just on average.
    EXPECT_GE(received.frames[i]->timestamp() - received.frames[i - 1]->timestamp(), 31'250'000);
  }
}

TEST_F(MJPEGInputTest, BodiesWithoutUsableLengthsStillStream) {
  struct Case {
    const char* name;
    Length length;
    bool fill;
  };
  // None of the three length settings gives a usable size for a part. The "text" case also puts a
  // byte ahead of the picture, so the picture's start has to be found as well.
  for (const auto& c : {Case{"missing", Length::missing, false}, Case{"text", Length::text, true},
                        Case{"absurd", Length::tooLarge, false}}) {
    SCOPED_TRACE(c.name);
    FakeMjpegCamera camera(FakeMjpegCamera::with([&](auto& o) {
      o.length = c.length;
      o.fillByteBeforeImage = c.fill;
      o.frames = {sampleJpeg(160, 120)};
    }));
    auto mjpeg = input(camera.url());
    Received received;
    auto subscription = subscribe(mjpeg, received);
    // A second frame shows that the reader finds the next part after a picture whose length it was
    // not told.
    EXPECT_TRUE(received.waitFor([](auto& r) { return r.frames.size() >= 2; }));
  }
}

// The end of a stream that gave pictures: an ended body completes it at once, without reading it again; ten
// bad reads in a row, or a source gone silent, fail it with the reason, which its component logs (the input's own
// line of the failed read goes at DEBUG).
TEST_F(MJPEGInputTest, AStreamThatGavePicturesEndsAtItsEndOrFailsAfterTenBadReadsOrASilence) {
  struct Case {
    const char* name;
    std::function<void(FakeMjpegCamera::Options&)> camera;
    std::size_t pauses;
    std::string error;  // empty: the stream completes
  };
  // Begins with the JPEG start marker and ends with the end marker, so it is framed like a picture
  // but cannot be decoded.
  const std::string broken = "\xFF\xD8 not a picture \xFF\xD9";
  // Ten bad parts make 9 pauses: one follows each of the first nine failures, while the tenth
  // fails the stream at once. The other endings are not bad reads to be tried again, so they pause
  // not at all.
  for (const auto& c :
       {Case{"body ends", [](auto& o) { o.framesBeforeEnd = 3; }, 0, ""},
        Case{"ten bad parts",
             [&](auto& o) {
               o.frames = {
                   sampleJpeg(64, 48), broken, broken, broken, broken, broken, broken, broken, broken, broken, broken};
             },
             9, "The source sent 10 unreadable parts in a row: Invalid JPEG data (decoded image is empty)"},
        Case{"silent", [](auto& o) { o.framesBeforeStall = 1; }, 0, "The source stopped sending: nothing came for 2 s"},
        Case{"broken transfer", [](auto& o) { o.partsBeforeBrokenChunk = 1; }, 0, "The source's stream broke off: "}}) {
    SCOPED_TRACE(c.name);
    FakeMjpegCamera camera(FakeMjpegCamera::with([&](auto& o) {
      o.framesPerSecond = 10;  // far enough apart that pacing keeps every one
      // Runs after the default rate is set, so a case can override it.
      c.camera(o);
    }));
    // A stopwatch of its own for each case; the fixture's would add up the pauses of all of them.
    CountingPauseStopwatch clock;
    auto mjpeg = input(camera.url());
    auto before = log.lines().size();
    Received received;
    auto subscription = mjpeg->getStream(clock, executor, std::nullopt).subscribe(recordInto(received));
    ASSERT_TRUE(received.waitFor([](auto& r) { return r.ended(); }));

    EXPECT_THAT(received.frames, Not(::testing::IsEmpty()));
    // An expected text ending in ": " is only the beginning of the message. The rest comes from
    // the HTTP client, so it is checked no further than the request it names; the other messages
    // are compared whole.
    if (c.error.ends_with(": ")) {
      EXPECT_THAT(received.error, StartsWith(c.error + "GET " + camera.url() + " failed: "));
    } else {
      EXPECT_EQ(received.error, c.error);
    }
    EXPECT_EQ(received.completed, c.error.empty());
    EXPECT_THAT(clock.pauses(), AllOf(SizeIs(c.pauses), Each(std::chrono::nanoseconds(100ms))));
    // The line is written after the subscriber has been told, on the input's own thread.
    for (int i = 0; i < 200 && log.matching("Completed MJPEG stream at ").empty(); ++i) {
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_THAT(log.matching("Completed MJPEG stream at "), Not(::testing::IsEmpty()));
    EXPECT_THAT(readFailuresLogged(before), ::testing::IsEmpty()) << "its component logs the stream's failure";
    EXPECT_TRUE(mjpeg->isClosed());
  }
}

// A camera that sends a broken part now and then among good pictures keeps streaming; the log tells it once,
// naming the camera, counts the rest and says when they stop.
TEST_F(MJPEGInputTest, UnreadablePartsAmongPicturesAreToldOnceAndTheirEndIsSaid) {
  // At 100 a second: a broken part every tenth for half a second, then 3 s of good ones.
  std::vector<std::string> frames;
  // Nine good parts between broken ones stay far below the 100 in a row that count as recovery, so
  // the trouble is told as one episode with five broken parts.
  for (int i = 0; i < 5; ++i) {
    frames.insert(frames.end(), 9, sampleJpeg(64, 48));
    frames.push_back("\xFF\xD8junk\xFF\xD9");
  }
  // With the 50 parts before them one round of the list is 350 parts, or 3.5 s. The recovery line
  // is due after the 150th part, at about 1.5 s, and the 3 s wait below ends before the broken
  // parts come round again.
  frames.insert(frames.end(), 300, sampleJpeg(64, 48));
  FakeMjpegCamera camera(FakeMjpegCamera::with([&](auto& o) {
    o.framesPerSecond = 100;
    o.frames = frames;
  }));
  auto mjpeg = input(camera.url());
  Received received;
  auto subscription = subscribe(mjpeg, received);
  // The wait is meant to run out: it returns early, and fails the check, only if the stream ends.
  EXPECT_FALSE(received.waitFor([](auto& r) { return r.ended(); }, 3s)) << received.error;

  // "readable" is also part of "unreadable", so one search finds both lines, and ElementsAre
  // checks their order and that there are no others.
  EXPECT_THAT(log.matching("readable"),
              ElementsAre("The source at " + camera.url() +
                              " sent an unreadable part among its pictures (Invalid JPEG data (decoded image is "
                              "empty)); it is skipped, as are further ones, which are counted",
                          "The source at " + camera.url() + " sends readable parts again (5 unreadable ones skipped)"));
  EXPECT_THAT(log.matching("Invalid JPEG"), SizeIs(1));
}

// A response that ends, or keeps failing, before its first picture would do so again at once: the stream fails
// with the reason, for the component to show, log once and retry at its error pace.
TEST_F(MJPEGInputTest, ASourceThatSendsNoPictureSaysWhyWithoutReadingItsEndAgain) {
  struct Case {
    const char* name;
    std::function<void(FakeMjpegCamera::Options&)> camera;
    const char* error;
    std::size_t pauses;
  };
  // Makes a camera setup that answers with a page. The returned function owns a copy of the body
  // but just the pointer to the type, which is enough for the string literals passed here.
  auto page = [](const char* type, std::string body = "<html><body>Camera settings</body></html>") {
    return [type, body](FakeMjpegCamera::Options& o) {
      o.page = body;
      o.pageContentType = type;
    };
  };
  // A type such as text/html rules MJPEG out by itself, while image/jpeg, no type or
  // application/octet-stream gets the message that no picture came. Types are shown in lower case
  // and without parameters. The trickling picture sends a byte each 50 ms, well within the 2 s
  // silence limit, so the 3 s limit for the first picture is what ends it.
  const Case cases[] = {
      {"web page", page("text/html; charset=utf-8"), "The source does not send MJPEG (content type text/html)", 0},
      {"error text", page("Application/JSON", R"({"error": "busy"})"),
       "The source does not send MJPEG (content type application/json)", 0},
      {"page sent as a picture", page("image/jpeg"), "The source sent no picture (content type image/jpeg)", 0},
      {"page without a type", page(""), "The source sent no picture (no content type)", 0},
      {"bare bytes", page("application/octet-stream", std::string(4096, '\x07')),
       "The source sent no picture (content type application/octet-stream)", 0},
      {"a stream that ends at once", [](auto& o) { o.framesBeforeEnd = 0; },
       "The source sent no picture (content type multipart/x-mixed-replace)", 0},
      {"parts that are not pictures", [](auto& o) { o.frames = {"\xFF\xD8 not a picture \xFF\xD9"}; },
       "The source sent no picture (content type multipart/x-mixed-replace)", 9},
      {"a stream that goes silent at once", [](auto& o) { o.framesBeforeStall = 0; },
       "The source sent no picture and went silent for 2 s (content type multipart/x-mixed-replace)", 0},
      {"a picture that trickles in byte by byte", [](auto& o) { o.byteInterval = 50ms; },
       "The source sent no picture within 3 s (content type multipart/x-mixed-replace)", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMjpegCamera camera(FakeMjpegCamera::with([&](auto& o) {
      o.framesPerSecond = 50;
      c.camera(o);
    }));
    CountingPauseStopwatch clock;
    auto mjpeg = input(camera.url());
    auto before = log.lines().size();
    Received received;
    auto subscription = mjpeg->getStream(clock, executor, std::nullopt).subscribe(recordInto(received));
    // The slowest case runs into the 3 s limit for the first picture, so the wait is longer than
    // the usual 5 s to leave room for it.
    ASSERT_TRUE(received.waitFor([](auto& r) { return r.ended(); }, 6s));
    EXPECT_EQ(received.error, c.error);
    EXPECT_THAT(clock.pauses(), SizeIs(c.pauses)) << "the end is not read again";
    EXPECT_THAT(readFailuresLogged(before), ::testing::IsEmpty()) << "its component logs the stream's failure";
  }
}

// Retried by its component after such a failure, the input writes its connection's lines at DEBUG, pictures or
// not (a source may close after each one), until its component says it runs.
TEST_F(MJPEGInputTest, ARetriedSourceIsQuietUntilItsComponentSaysItRuns) {
  FakeMjpegCamera camera(FakeMjpegCamera::with([](auto& o) { o.page = "<html></html>"; }));
  {
    auto mjpeg = input(camera.url());
    // Set before subscribing, because the lines about connecting are written while the stream is
    // opened.
    mjpeg->setRetrying(true);
    Received received;
    auto subscription = subscribe(mjpeg, received);
    ASSERT_TRUE(received.waitFor([](auto& r) { return r.ended(); }));
    std::this_thread::sleep_for(100ms);  // the last lines come after the subscriber was told
    EXPECT_THAT(log.lines(), ::testing::IsEmpty());
  }
  // The same camera now sends pictures instead of the page, so the second input connects to a
  // source that works.
  camera.update([](auto& o) { o.page.clear(); });
  auto mjpeg = input(camera.url());
  mjpeg->setRetrying(true);
  Received received;
  auto subscription = subscribe(mjpeg, received);
  ASSERT_TRUE(received.waitFor([](auto& r) { return r.frames.size() >= 2; }));
  EXPECT_THAT(log.lines(), ::testing::IsEmpty());
  // Cleared before close(), so the closing line is written at the normal level. The line about
  // starting was due while the input still counted as retried and is not made up for later.
  mjpeg->setRetrying(false);
  mjpeg->close();
  EXPECT_THAT(log.matching("Starting camera at"), ::testing::IsEmpty());
  EXPECT_THAT(log.matching("Closing MJPEG source"), SizeIs(1)) << "it runs: the end is news again";
}

TEST_F(MJPEGInputTest, ClosingEndsAReadThatWaits) {
  // The camera sends one frame and then nothing, which leaves the next read waiting for bytes.
  FakeMjpegCamera camera(FakeMjpegCamera::with([](auto& o) { o.framesBeforeStall = 1; }));
  auto mjpeg = input(camera.url());
  Received received;
  auto subscription = subscribe(mjpeg, received);
  ASSERT_TRUE(received.waitFor([](auto& r) { return r.frames.size() == 1; }));
  auto start = std::chrono::steady_clock::now();
  mjpeg->close();
  ASSERT_TRUE(received.waitFor([](auto& r) { return r.ended(); }));
  // One second is below the read time-out of 2 s, so the silence limit cannot be what ended the
  // read.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  // Closing the input is an ordinary end: the subscriber is told of completion, not of an error.
  EXPECT_TRUE(received.completed);
  EXPECT_THAT(log.matching("Closing MJPEG source"), Not(::testing::IsEmpty()));
  EXPECT_THAT(log.matching("Closed MJPEG stream"), Not(::testing::IsEmpty()));
}

TEST_F(MJPEGInputTest, PasswordsNeverShowInTextsOrLogLines) {
  core::LogSettings settings;
  settings.file.clear();
  settings.console = false;
  // DEBUG brings in the lines that are otherwise held back, so they are searched for the password
  // too. The level applies beyond this test and is set back to info at its end.
  settings.level = spdlog::level::debug;
  core::configureLogging(settings);
  FakeMjpegCamera camera(FakeMjpegCamera::with([](auto& o) {
    // The digest challenge adds a refused request and a second login to what can be logged, and
    // the body ends after two frames so that the closing lines are written as well.
    o.auth = Auth::digest;
    o.password = "s3cr3t-pw";
    o.framesBeforeEnd = 2;
  }));
  // The password stands both in the address and in the credentials, and the texts must hide it in
  // both places.
  std::string address = "http://admin:s3cr3t-pw@" + camera.hostAndPort() + "/stream";
  MJPEGInputDescriptor descriptor(address, MJPEGSourceType::RAW, core::UserPassCredentials("admin", "s3cr3t-pw"));
  auto mjpeg = std::static_pointer_cast<MJPEGInput>(descriptor.connect());
  Received received;
  auto subscription = subscribe(mjpeg, received);
  ASSERT_TRUE(received.waitFor([](auto& r) { return r.ended(); }));

  auto texts = log.lines();
  texts.push_back(descriptor.toString());
  texts.push_back(descriptor.name());
  texts.push_back(mjpeg->toString());
  // camera.url() has no login, so an exact match shows that the login was taken out of the address
  // and the rest left as it was.
  ASSERT_THAT(log.matching("Starting camera at "), ElementsAre("Starting camera at " + camera.url()));
  EXPECT_THAT(texts, Each(Not(HasSubstr("s3cr3t-pw"))));
  EXPECT_EQ(descriptor.toString(), "MJPEGInputDescriptor[ip=" + camera.url() +
                                       ", type=RAW, credentials=UserPassCredentials[username=admin, password=****]]");
  settings.level = spdlog::level::info;
  core::configureLogging(settings);
}

// Two kinds of one address read two paths of the camera: only inputs that read the same stream URL are shared.
TEST(MJPEGInputDescriptorTest, MatchesOpenInputsOfTheSameStreamUrlAndLogin) {
  core::UserPassCredentials login("admin", "pw");
  MJPEGInputDescriptor descriptor("10.0.0.5", MJPEGSourceType::SONY, login);
  // MJPEGInput holds a mutex and so can be neither copied nor moved. The array below works because
  // each temporary in the braces initialises its member in place.
  struct Case {
    MJPEGInput input;
    bool matches;
  };
  Case cases[] = {{MJPEGInput("10.0.0.5", MJPEGSourceType::PANASONIC, login), false},
                  {MJPEGInput("http://10.0.0.5/index.html", MJPEGSourceType::SONY, login), true},
                  {MJPEGInput("http://10.0.0.5/image3", MJPEGSourceType::RAW, login), true},
                  {MJPEGInput("10.0.0.6", MJPEGSourceType::SONY, login), false},
                  {MJPEGInput("10.0.0.5", MJPEGSourceType::SONY, core::UserPassCredentials("admin", "other")), false},
                  {MJPEGInput("10.0.0.5", MJPEGSourceType::SONY, std::nullopt), false}};
  for (const auto& c : cases) EXPECT_EQ(descriptor.matches(c.input), c.matches) << c.input.toString();
  // Two missing logins count as equal.
  EXPECT_TRUE(MJPEGInputDescriptor("10.0.0.5", MJPEGSourceType::RAW, std::nullopt)
                  .matches(MJPEGInput("10.0.0.5", MJPEGSourceType::RAW, std::nullopt)));
  EXPECT_EQ(descriptor.name(), "MJPEG @10.0.0.5");
  auto connected = descriptor.connect();
  // An input matches as soon as it is built; no stream has to be opened first.
  EXPECT_TRUE(descriptor.matches(*connected));
}

TEST(MJPEGInputDescriptorTest, JsonCarriesAddressKindAndLogin) {
  MJPEGInputDescriptor descriptor("10.0.0.5", MJPEGSourceType::CANON, core::UserPassCredentials("admin", "pw"));
  nlohmann::ordered_json json = descriptor;
  // Comparing the dumped text also fixes the order of the keys, which ordered_json keeps as they
  // were inserted. The password is written in full, and the round trip below depends on it.
  EXPECT_EQ(json.dump(), R"({"ip":"10.0.0.5","type":"CANON","credentials":{"username":"admin","password":"pw"}})");
  EXPECT_EQ(mjpegInputDescriptorFromJson(json), descriptor);
  EXPECT_EQ(mjpegInputDescriptorFromJson(nlohmann::ordered_json::parse(R"({"ip":"cam"})")),
            MJPEGInputDescriptor("cam", MJPEGSourceType::RAW, std::nullopt));
  // A missing type falls back to RAW, as just checked, but an unknown name is refused and not
  // replaced by a default.
  EXPECT_THROW(mjpegInputDescriptorFromJson(nlohmann::ordered_json::parse(R"({"type":"AXIS"})")),
               std::invalid_argument);
  EXPECT_EQ(MJPEGInputDescriptor(std::nullopt, MJPEGSourceType::RAW, std::nullopt).toString(),
            "MJPEGInputDescriptor[ip=null, type=RAW, credentials=null]");
}

}  // namespace
}  // namespace tavo::input
