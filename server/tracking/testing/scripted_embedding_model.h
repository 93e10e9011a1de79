#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tracking/embedding_model_worker.h"

namespace tavo::tracking::testing {

// An embedding model whose answer the test sets: a fixed vector, or an error. It can be held inside predict until
// the test releases it, records the thread names it ran on and how often it was closed.
class ScriptedEmbeddingModel final : public EmbeddingModel {
 public:
  explicit ScriptedEmbeddingModel(detection::embedding::Embedding answer) : answer_(std::move(answer)) {}

  // EmbeddingModel
  std::optional<detection::embedding::Embedding> getLastResult() const override;
  void close() override;
  detection::embedding::Embedding predict(const cv::Mat& crop) override;

  void setAnswer(detection::embedding::Embedding answer);
  // Every later predict throws std::runtime_error with this text (none: answer again).
  void failWith(std::optional<std::string> message);
  // Holds every predict until release(); waitUntilHeld() returns once one is waiting.
  void hold();
  void release();
  bool waitUntilHeld();
  void failClose(bool fail) { failClose_.store(fail); }

  int predictions() const;
  int closes() const;
  std::vector<std::string> threadNames() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  detection::embedding::Embedding answer_;
  std::optional<std::string> failure_;
  std::optional<detection::embedding::Embedding> last_;
  bool holding_ = false;
  int held_ = 0;
  int predictions_ = 0;
  int closes_ = 0;
  std::atomic<bool> failClose_{false};
  std::vector<std::string> threadNames_;
};

// A model factory for the services: hands out one shared model, or throws what the test chose; can hold the load
// until released, to script a slow load.
class ScriptedModelFactory {
 public:
  explicit ScriptedModelFactory(std::shared_ptr<ScriptedEmbeddingModel> model) : model_(std::move(model)) {}

  // The seam the services take. The factory must outlive them.
  EmbeddingModelFactory factory();
  void failWith(std::exception_ptr error);
  void holdLoad();
  void releaseLoad();
  int loads() const;

 private:
  std::shared_ptr<ScriptedEmbeddingModel> model_;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::exception_ptr failure_;
  bool holding_ = false;
  int loads_ = 0;
};

// The thread name of the caller as the system keeps it.
std::string systemThreadName();

}  // namespace tavo::tracking::testing
