#pragma once

namespace tavo::app {

// Seconds since the process was started by the operating system (so the start line includes the time before
// main), or since this function was first called where the system does not tell.
double secondsSinceProcessStart();

}  // namespace tavo::app
