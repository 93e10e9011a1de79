#pragma once

#include "core/thread_names.h"

namespace tavo::runtime {

using core::nameCurrentThread;
using core::shortThreadName;

}  // namespace tavo::runtime
