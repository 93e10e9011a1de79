#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/mutex.h"

namespace tavo::prediction {

// Hands each worker of a prediction service the detector it runs for a device. Called from the service's workers
// (and from getPredictors on any thread).
template <typename Detector>
class PredictorManager {
 public:
  using DetectorPtr = std::shared_ptr<Detector>;
  virtual ~PredictorManager() = default;

  // std::logic_error "Worker <id> not registered" for a worker the manager does not know.
  virtual DetectorPtr getPredictor(int workerId, std::int64_t deviceId) = 0;
  virtual std::vector<DetectorPtr> getPredictorsForControl(std::int64_t /*deviceId*/) { return {}; }
  virtual void onDestroyWorker(int workerId) = 0;
  virtual void onInitWorker(int workerId) = 0;
};

template <typename Detector>
using PredictorFactory = std::function<std::shared_ptr<Detector>()>;

inline std::logic_error workerNotRegistered(int workerId) {
  return std::logic_error("Worker " + std::to_string(workerId) + " not registered");
}

// A detector of its own for every worker, made when the worker starts and closed when it ends, so an idle
// service holds no model.
template <typename Detector>
class OnePredictorPerWorkerManager final : public PredictorManager<Detector> {
 public:
  using DetectorPtr = std::shared_ptr<Detector>;
  explicit OnePredictorPerWorkerManager(PredictorFactory<Detector> factory) : factory_(std::move(factory)) {}

  // PredictorManager
  DetectorPtr getPredictor(int workerId, std::int64_t /*deviceId*/) override {
    core::MutexLock lock(mutex_);
    auto found = workers_.find(workerId);
    if (found == workers_.end()) throw workerNotRegistered(workerId);
    return found->second;
  }
  void onDestroyWorker(int workerId) override {
    DetectorPtr detector;
    {
      core::MutexLock lock(mutex_);
      auto found = workers_.find(workerId);
      if (found == workers_.end()) throw workerNotRegistered(workerId);
      detector = std::move(found->second);
      workers_.erase(found);
    }
    detector->close();
  }
  void onInitWorker(int workerId) override {
    auto detector = factory_();  // may load a model: outside the lock
    core::MutexLock lock(mutex_);
    workers_[workerId] = std::move(detector);
  }

 private:
  PredictorFactory<Detector> factory_;
  core::Mutex mutex_;
  std::map<int, DetectorPtr> workers_ TAVO_GUARDED_BY(mutex_);
};

// A detector of its own for every device, shared by the workers and kept between a device's frames (detectors
// with state across frames); all are closed when the last worker ends.
template <typename Detector>
class OnePredictorPerDeviceManager final : public PredictorManager<Detector> {
 public:
  using DetectorPtr = std::shared_ptr<Detector>;
  explicit OnePredictorPerDeviceManager(PredictorFactory<Detector> factory) : factory_(std::move(factory)) {}

  // PredictorManager
  DetectorPtr getPredictor(int workerId, std::int64_t deviceId) override {
    core::MutexLock lock(mutex_);
    if (!workers_.contains(workerId)) throw workerNotRegistered(workerId);
    return deviceDetector(deviceId);
  }
  std::vector<DetectorPtr> getPredictorsForControl(std::int64_t deviceId) override {
    core::MutexLock lock(mutex_);
    return {deviceDetector(deviceId)};
  }
  void onDestroyWorker(int workerId) override {
    std::map<std::int64_t, DetectorPtr> closing;
    {
      core::MutexLock lock(mutex_);
      if (workers_.erase(workerId) == 0) throw workerNotRegistered(workerId);
      if (!workers_.empty()) return;
      closing.swap(devices_);
    }
    for (auto& [device, detector] : closing) detector->close();
  }
  void onInitWorker(int workerId) override {
    core::MutexLock lock(mutex_);
    workers_.insert(workerId);
  }

 private:
  DetectorPtr deviceDetector(std::int64_t deviceId) TAVO_REQUIRES(mutex_) {
    auto& detector = devices_[deviceId];
    if (!detector) {
      try {
        detector = factory_();
      } catch (...) {
        devices_.erase(deviceId);
        throw;
      }
    }
    return detector;
  }

  PredictorFactory<Detector> factory_;
  core::Mutex mutex_;
  std::set<int> workers_ TAVO_GUARDED_BY(mutex_);
  std::map<std::int64_t, DetectorPtr> devices_ TAVO_GUARDED_BY(mutex_);
};

}  // namespace tavo::prediction

