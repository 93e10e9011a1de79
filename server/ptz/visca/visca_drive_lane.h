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

// The drive commands of one camera on their way to the wire. The callers of setMovement queue them here; one
// task on the executor at a time sends everything queued, in order, holding the client's command lock only to
// number and send each, and waits for the answers after the sends, outside the lock. So a zoom drive leaves
// right after its pan/tilt drive instead of after that drive's completion, and a drive queued while answers
// are awaited starts the next task at once. Held by its controller through a std::shared_ptr.
class ViscaDriveLane : public std::enable_shared_from_this<ViscaDriveLane> {
 public:
  // The waits of a drive: for the command lock, then for the camera's completion.
  static constexpr int kLockWaitMillis = 60;
  static constexpr int kReplyWaitMillis = 60;

  ViscaDriveLane(std::shared_ptr<ViscaClient> client, runtime::Executor& executor);

  // On the caller's thread: queues the commands and hands the sending to the executor unless a task is
  // sending already. Never touches the network.
  void offer(std::vector<std::shared_ptr<ViscaCommand>> commands);

 private:
  void drain();
  // Takes what is queued, or ends the sending turn when nothing is.
  std::vector<std::shared_ptr<ViscaCommand>> takeQueued();

  const std::shared_ptr<ViscaClient> client_;
  runtime::Executor& executor_;

  std::mutex mutex_;
  std::vector<std::shared_ptr<ViscaCommand>> queued_;
  bool sending_ = false;  // a task owns the sending turn
};

}  // namespace tavo::ptz::visca
