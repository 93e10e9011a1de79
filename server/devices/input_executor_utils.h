#pragma once

#include <memory>
#include <string>

#include "runtime/scheduled_thread_pool.h"

namespace tavo::devices {

// Makes and stops the executors of input components: two threads per component, named with the kind's prefix
// and a number from one count for the whole process ("input-video-ndi-1", then "input-video-dummy-2").
class InputExecutorUtils {
 public:
  static constexpr int kThreads = 2;

  static std::shared_ptr<runtime::ScheduledThreadPool> createInputExecutor(const std::string& threadNamePrefix);
  // Stops the executor, waiting at most 2000 ms for its threads; warns "Executor '<name>' did not terminate in
  // time, forcing shutdown" when they are still busy then.
  static void shutdownGracefully(runtime::ScheduledThreadPool& executor, const std::string& name);
};

}  // namespace tavo::devices
