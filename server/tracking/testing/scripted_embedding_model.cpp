#include "tracking/testing/scripted_embedding_model.h"

#include <pthread.h>

#include <chrono>
#include <stdexcept>

namespace tavo::tracking::testing {
namespace {

// Forwards to the shared model, so the service may own and close "its" model while the test keeps looking at it.
class ModelHandle final : public EmbeddingModel {
 public:
  explicit ModelHandle(std::shared_ptr<ScriptedEmbeddingModel> model) : model_(std::move(model)) {}
  std::optional<detection::embedding::Embedding> getLastResult() const override { return model_->getLastResult(); }
  void close() override { model_->close(); }
  detection::embedding::Embedding predict(const cv::Mat& crop) override { return model_->predict(crop); }

 private:
  std::shared_ptr<ScriptedEmbeddingModel> model_;
};

}  // namespace

std::optional<detection::embedding::Embedding> ScriptedEmbeddingModel::getLastResult() const {
  std::lock_guard lock(mutex_);
  return last_;
}

void ScriptedEmbeddingModel::close() {
  {
    std::lock_guard lock(mutex_);
    ++closes_;
  }
  if (failClose_.load()) throw std::runtime_error("close failed");
}

detection::embedding::Embedding ScriptedEmbeddingModel::predict(const cv::Mat&) {
  std::unique_lock lock(mutex_);
  ++predictions_;
  threadNames_.push_back(systemThreadName());
  if (holding_) {
    ++held_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !holding_; });
  }
  if (failure_) throw std::runtime_error(*failure_);
  last_ = answer_;
  return answer_;
}

void ScriptedEmbeddingModel::setAnswer(detection::embedding::Embedding answer) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
}

void ScriptedEmbeddingModel::failWith(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(message);
}

void ScriptedEmbeddingModel::hold() {
  std::lock_guard lock(mutex_);
  holding_ = true;
  held_ = 0;
}

void ScriptedEmbeddingModel::release() {
  std::lock_guard lock(mutex_);
  holding_ = false;
  changed_.notify_all();
}

bool ScriptedEmbeddingModel::waitUntilHeld() {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return held_ > 0; });
}

int ScriptedEmbeddingModel::predictions() const {
  std::lock_guard lock(mutex_);
  return predictions_;
}

int ScriptedEmbeddingModel::closes() const {
  std::lock_guard lock(mutex_);
  return closes_;
}

std::vector<std::string> ScriptedEmbeddingModel::threadNames() const {
  std::lock_guard lock(mutex_);
  return threadNames_;
}

EmbeddingModelFactory ScriptedModelFactory::factory() {
  return [this]() -> std::unique_ptr<EmbeddingModel> {
    std::unique_lock lock(mutex_);
    ++loads_;
    released_.wait(lock, [this] { return !holding_; });
    if (failure_) std::rethrow_exception(failure_);
    return std::make_unique<ModelHandle>(model_);
  };
}

void ScriptedModelFactory::failWith(std::exception_ptr error) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(error);
}

void ScriptedModelFactory::holdLoad() {
  std::lock_guard lock(mutex_);
  holding_ = true;
}

void ScriptedModelFactory::releaseLoad() {
  std::lock_guard lock(mutex_);
  holding_ = false;
  released_.notify_all();
}

int ScriptedModelFactory::loads() const {
  std::lock_guard lock(mutex_);
  return loads_;
}

std::string systemThreadName() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

}  // namespace tavo::tracking::testing
