#include "rest/devices/input_resource.h"

#include <atomic>
#include <future>

#include "devices/motion_image_writer.h"
#include "input/video_input.h"
#include "rest/errors.h"
#include "rest/parameters.h"

namespace tavo::rest {
namespace {

// The first frame of `frames`, or none when the stream ends or nothing comes within `wait`.
input::VideoFramePtr firstFrame(const runtime::Stream<input::VideoFramePtr>& frames, std::chrono::nanoseconds wait) {
  auto promise = std::make_shared<std::promise<input::VideoFramePtr>>();
  auto settled = std::make_shared<std::atomic<bool>>(false);
  auto settle = [promise, settled](input::VideoFramePtr frame) {
    if (!settled->exchange(true)) promise->set_value(std::move(frame));
  };
  auto result = promise->get_future();
  runtime::Observer<input::VideoFramePtr> observer;
  observer.onNext = [settle](const input::VideoFramePtr& frame) { settle(frame); };
  observer.onError = [settle](std::exception_ptr) { settle(nullptr); };
  observer.onComplete = [settle] { settle(nullptr); };
  auto subscription = frames.subscribe(std::move(observer));
  if (result.wait_for(wait) != std::future_status::ready) return nullptr;
  return result.get();
}

}  // namespace

http::Response InputResource::getVideoFeed(std::int64_t deviceId) {
  auto input = requireVideoInput(*requireDevice(deviceId));
  auto parts = input->getMjpegStreamer().getMjpegStream();

  // The bound is never reached: parts are skipped long before.
  auto feed = http::PushStream::create(kVideoContentType, kWaitingParts * 4);
  std::weak_ptr<http::PushStream> weakFeed = feed;
  runtime::Observer<devices::MjpegPart> observer;
  observer.onNext = [weakFeed](const devices::MjpegPart& part) {
    auto feed = weakFeed.lock();
    if (feed && feed->waiting() < kWaitingParts) feed->write(*part);
  };
  observer.onError = [weakFeed](std::exception_ptr) {
    if (auto feed = weakFeed.lock()) feed->close();
  };
  observer.onComplete = [weakFeed] {
    if (auto feed = weakFeed.lock()) feed->close();
  };
  auto subscription = std::make_shared<runtime::SubscriptionState>();
  parts.subscribeWith(subscription, std::move(observer));
  // The viewer leaving (or the server stopping) is what ends the subscription.
  feed->onEnd([subscription](http::StreamEnd) { subscription->cancel(); });
  return http::Response::streaming(std::move(feed)).withHeader("Cache-Control", "no-cache, private");
}

http::Response InputResource::captureHighRes(std::int64_t deviceId) {
  auto input = requireVideoInput(*requireDevice(deviceId));
  auto source = input->getInput();
  if (!source) throw BadRequestError("No input descriptor");
  auto video = std::dynamic_pointer_cast<input::VideoInput>(source);
  auto frames = video ? video->getStreamIfOpen() : std::nullopt;
  if (!frames) throw BadRequestError("Input is not open");
  // Raw frames of the source itself, before the component's crop, size limit and PTZ crop.
  auto frame = firstFrame(*frames, kCaptureWait);
  if (!frame) throw std::runtime_error("The input of device " + std::to_string(deviceId) + " delivered no frame");
  // Named: the bytes belong to the writer, and a temporary's would be gone before they are copied.
  devices::MotionImageWriter image(frame->frame(), false);
  const auto& jpeg = image.jpegData();
  return http::Response::text(200, std::string(jpeg.begin(), jpeg.end()), "image/jpeg");
}

void InputResource::registerRoutes(RestApi& api) {
  auto self = shared_from_this();
  api.get("/devices/{id}/input/video",
          [self](const http::Request& request) { return self->getVideoFeed(pathInt(request, "id")); });
  // Waits for the source's next frame.
  api.get(
      "/devices/{id}/input/capture",
      [self](const http::Request& request) { return self->captureHighRes(pathInt(request, "id")); },
      http::Blocking::Long);
}

}  // namespace tavo::rest
