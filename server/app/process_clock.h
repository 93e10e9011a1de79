#pragma once

namespace tavo::app {

// Seconds since this program began to run (its static initialisation, just before main): the start line's figure.
double secondsSinceProcessStart();

}  // namespace tavo::app
