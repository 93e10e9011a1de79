#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/stopwatch.h"
#include "input/webcam/camera_capture.h"

namespace tavo::input::testing {

// What one fake camera at an index does. By default it opens, names its backend "FAKE" and delivers grey
// 640 x 360 frames; `read` replaces the frame script (its argument counts the reads from 1).
struct FakeCamera {
  bool opens = true;
  bool backendNameFails = false;
  std::string backendName = "FAKE";
  double width = 640;
  double height = 360;
  double fps = 30;
  // Each read spends this long on `clock` first, as a camera waits for its next frame.
  std::chrono::nanoseconds readTime{0};
  core::Stopwatch* clock = nullptr;
  std::function<bool(int read, cv::Mat& image)> read;
};

// A camera backend over fake cameras by index; it counts what was opened and released so tests can check that
// every capture is let go. Indexes without a camera do not open.
class FakeCameraBackend final : public CameraBackend {
 public:
  struct Counts {
    int created = 0;
    int opened = 0;
    int released = 0;
    int reads = 0;
    std::vector<int> openedIndexes;
    std::vector<int> lastParams;
  };

  void add(int index, FakeCamera camera) {
    std::lock_guard lock(state_->mutex);
    state_->cameras[index] = std::move(camera);
  }
  Counts counts() const {
    std::lock_guard lock(state_->mutex);
    return state_->counts;
  }

  // CameraBackend
  std::unique_ptr<CameraCapture> createCapture() override {
    std::lock_guard lock(state_->mutex);
    ++state_->counts.created;
    return std::make_unique<Capture>(state_);
  }

  static cv::Mat greyFrame(int width = 640, int height = 360) {
    return cv::Mat(height, width, CV_8UC3, cv::Scalar(90, 90, 90));
  }

 private:
  struct State {
    std::mutex mutex;
    std::map<int, FakeCamera> cameras;
    Counts counts;
  };

  class Capture final : public CameraCapture {
   public:
    explicit Capture(std::shared_ptr<State> state) : state_(std::move(state)) {}

    bool open(int index, int apiPreference, const std::vector<int>& params) override {
      std::lock_guard lock(state_->mutex);
      state_->counts.lastParams = params;
      auto found = state_->cameras.find(index);
      if (found == state_->cameras.end() || !found->second.opens) return false;
      camera_ = found->second;
      opened_ = true;
      ++state_->counts.opened;
      state_->counts.openedIndexes.push_back(index);
      return true;
    }
    bool isOpened() const override { return opened_; }
    std::string getBackendName() const override {
      if (!opened_) throw std::runtime_error("capture is not open");
      if (camera_.backendNameFails) throw std::runtime_error("backend name unknown");
      return camera_.backendName;
    }
    bool read(cv::Mat& image) override {
      if (!opened_) return false;
      if (camera_.clock && camera_.readTime.count() > 0) camera_.clock->sleep(camera_.readTime);
      int count = ++reads_;
      {
        std::lock_guard lock(state_->mutex);
        ++state_->counts.reads;
      }
      if (camera_.read) return camera_.read(count, image);
      greyFrame(static_cast<int>(camera_.width), static_cast<int>(camera_.height)).copyTo(image);
      return true;
    }
    double get(int property) const override {
      if (!opened_) return 0;
      switch (property) {
        case 3:
          return camera_.width;
        case 4:
          return camera_.height;
        case 5:
          return camera_.fps;
        default:
          return 0;
      }
    }
    void release() override {
      std::lock_guard lock(state_->mutex);
      if (released_) return;
      released_ = true;
      ++state_->counts.released;
      opened_ = false;
    }

   private:
    std::shared_ptr<State> state_;
    FakeCamera camera_;
    bool opened_ = false;
    bool released_ = false;
    int reads_ = 0;
  };

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tavo::input::testing
