#pragma once

#include <gtest/gtest.h>

#include "components/controllers/http/http_controller_component.h"
#include "core/stopwatch.h"
#include "devices/testing/log_capture.h"
#include "runtime/scheduled_thread_pool.h"
#include "runtime/thread_pool.h"

namespace tavo::components::testing {

// An HTTP camera component's services: enabling on one pool and the controllers' tasks on another.
class HttpControllerFixture : public ::testing::Test {
 protected:
  runtime::ThreadPool worker{runtime::PoolOptions{.name = "worker", .threads = 2}};
  runtime::ScheduledThreadPool scheduler{runtime::PoolOptions{.name = "scheduler", .threads = 2}};
  core::Stopwatch clock;
  HttpControllerServices services{.worker = worker, .scheduler = scheduler, .stopwatch = clock};
  devices::testing::LogCapture log;
};

}  // namespace tavo::components::testing
