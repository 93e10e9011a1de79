#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ptz/visca/client/visca_client.h"
#include "runtime/executor.h"

namespace tavo::ptz::visca {

// "[a, b, ...]" of the commands' texts, for the lines that report a failed send.
std::string commandListText(const std::vector<std::shared_ptr<ViscaCommand>>& commands);

// The drive commands of one camera on their way to the wire, in the order they are offered. When nothing is
// queued and the camera's command lock is free, the caller sends its drives itself, so they leave without a
// hop; otherwise they queue, and one task on the executor at a time sends everything queued, waiting for the
// command lock as long as a drive may. Either way the command lock is held only to number and send each
// drive, and the answers are awaited after the sends on the executor, outside the lock: a zoom drive leaves
// right after its pan/tilt drive instead of after that drive's completion, and a drive offered while answers
// are awaited is sent at once. Held by its controller through a std::shared_ptr.
class ViscaDriveLane : public std::enable_shared_from_this<ViscaDriveLane> {
 public:
  // The waits of a drive: for the command lock, then for the camera's completion.
  static constexpr int kLockWaitMillis = 60;
  static constexpr int kReplyWaitMillis = 60;

  ViscaDriveLane(std::shared_ptr<ViscaClient> client, runtime::Executor& executor);

  // On the caller's thread: sends the commands or as many as go without waiting for the command lock, and
  // queues the rest for a task on the executor; queues them all behind what a task is sending already.
  void offer(std::vector<std::shared_ptr<ViscaCommand>> commands);

 private:
  // Sends without waiting for the command lock, in order, until one cannot go; returns how many were
  // handled (sent, or failed and logged).
  std::size_t sendWhileFree(const std::vector<std::shared_ptr<ViscaCommand>>& commands,
                            std::vector<ViscaClient::Dispatched>& sent);
  // Runs on the executor: sends what is queued, then awaits the answers of `sent` and its own.
  void drain(std::vector<ViscaClient::Dispatched> sent);
  // Takes what is queued, or ends the sending turn when nothing is.
  std::vector<std::shared_ptr<ViscaCommand>> takeQueued();

  const std::shared_ptr<ViscaClient> client_;
  runtime::Executor& executor_;

  std::mutex mutex_;
  std::vector<std::shared_ptr<ViscaCommand>> queued_;
  bool sending_ = false;  // a caller or a task owns the sending turn
};

}  // namespace tavo::ptz::visca
