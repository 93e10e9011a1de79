#pragma once

#include "core/thread.h"

namespace tavo::runtime {

// The named, joined thread lives in core so that core's own threads use it too.
using core::Thread;

}  // namespace tavo::runtime
